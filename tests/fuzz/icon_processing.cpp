// Feeds arbitrary bytes to the icon analysis: it must give a result or none, never crash,
// and every result must be well formed.

#include "integration/IconProcessing.h"
#include "platform/ImageDecoder.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fromRawData wraps the input without copying it, so bytes and what shares its data may be
    // used only until this call returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto result = IconProcessing::process(bytes)) {
        auto wellFormed = [](const QString& hex) {
            // The length is checked before any indexing: hex[0] on an empty string, or the loop up
            // to index 6, would read past the end. "#FF3B30" passes and "#ff3b30" fails.
            if (hex.size() != 7 || hex[0] != QLatin1Char('#'))
                return false;
            for (qsizetype i = 1; i < 7; ++i)
                if (!((hex[i] >= QLatin1Char('0') && hex[i] <= QLatin1Char('9'))
                      || (hex[i] >= QLatin1Char('A') && hex[i] <= QLatin1Char('F'))))
                    return false;
            return true;
        };
        const QImage glyph = QImage::fromData(result->glyphPNG, "PNG");
        if (!wellFormed(result->topHex) || !wellFormed(result->bottomHex) || glyph.isNull()
            || glyph.width() > IconProcessing::canvasSide || glyph.height() > IconProcessing::canvasSide)
            std::abort();
    }
    // Cropping gets its own run, so that it also sees images for which process gave no result.
    if (auto image = ImageDecoder::decode(bytes))
        (void)IconProcessing::squareCrop(*image);
    return 0;
}
