/*
 * Turns bytes into an image in steps that go from cheap to costly: byte count, signature, header
 * dimensions, pixel count, and then the pixels. Each step can end with no image, so a caller has
 * one kind of failure to handle. decodeFile puts a bounded read in front of the same path.
 */
#include "platform/ImageDecoder.h"

#include "platform/BoundedFile.h"

#include <QBuffer>
#include <QImageReader>

#include <new>

namespace ImageDecoder {

QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("BM"))
        return "bmp";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    // The length is given because the signature holds a zero byte, at which a plain literal would
    // end.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    return {};
}

std::optional<QImage> decode(const QByteArray& bytes, const Limits& limits)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes)
        return std::nullopt;
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty())
        return std::nullopt;
    try {
        QBuffer buffer;
        buffer.setData(bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The format is the one the first bytes named: the reader never picks another.
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty() || size.width() > limits.maxSide || size.height() > limits.maxSide)
            return std::nullopt;
        if (qint64(size.width()) * size.height() > limits.maxFullSizePixels) {
            if (!limits.scaleTo.isValid() || limits.scaleTo.isEmpty() || !reader.supportsOption(QImageIOHandler::ScaledSize))
                return std::nullopt;
            // The box is first cut to the image's own size, so this never enlarges. 4096 by 257
            // into 8 by 8 comes to 8 by 0, which is raised to 8 by 1.
            const QSize scaled = size.scaled(limits.scaleTo.boundedTo(size), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            // A large box can still ask for too many pixels.
            if (qint64(scaled.width()) * scaled.height() > limits.maxFullSizePixels)
                return std::nullopt;
            reader.setScaledSize(scaled);
        }
        QImage image;
        if (!reader.read(&image) || image.isNull())
            return std::nullopt;
        return image;
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as an image that does not decode.
        return std::nullopt;
    }
}

std::optional<QImage> decodeFile(const QString& path, const Limits& limits)
{
    const RegularFileRead file = readRegularFile(path, limits.maxBytes);
    if (!file.ok())
        return std::nullopt;
    return decode(file.bytes, limits);
}

} // namespace ImageDecoder
