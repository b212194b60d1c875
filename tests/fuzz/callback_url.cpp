// Feeds arbitrary bytes to the reader of callback URLs: it must never crash, and what it accepts
// must keep its texts bounded.

#include "integration/CallbackURL.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    auto callback = CallbackURL::parse(url);
    if (callback) {
        const qsizetype bound = CallbackURL::maximumTextLength + 1;
        if (callback->shortcutName.size() > bound) std::abort();
        if (callback->output && callback->output->size() > bound) std::abort();
        if (callback->error && callback->error->size() > bound) std::abort();
        if (callback->output && callback->error) std::abort();
    }
    (void)CallbackURL::removingPercentEncoding(url);
    return 0;
}
