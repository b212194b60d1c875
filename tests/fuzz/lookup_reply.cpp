// Feeds arbitrary bytes to the reading of app store lookup replies and of database dates: an
// artwork address is only ever a web address, and a date is only ever a valid one.

#include "integration/AppIconProvider.h"
#include "integration/ShortcutsDatabase.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url = AppIconProvider::artworkUrl(bytes);
    if (!url.isEmpty()) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) std::abort();
        if (url.host().isEmpty()) std::abort();
    }
    if (const auto date = ShortcutsDatabase::parseDate(QString::fromUtf8(bytes)); date && !date->isValid())
        std::abort();
    return 0;
}
