#pragma once

// Image bytes that no decoder of outside data may accept, for the tests of every path by which
// such bytes become an image, and the encoded forms of a plain image.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

// An SVG that draws the image file at `path` over its whole area: a decoder that takes it reads
// a local file that the bytes only name.
inline QByteArray svgDrawingFile(const QString& path, int side = 128)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                          "width='%1' height='%1'><image x='0' y='0' width='%1' height='%1' xlink:href='%2'/></svg>")
        .arg(side)
        .arg(path.toHtmlEscaped())
        .toUtf8();
}

// The image in the given format ("png", "jpeg", "tiff", "bmp", "gif"); empty when Qt cannot write it.
inline QByteArray encodedAs(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return {};
    return bytes;
}

// A PNG whose header says it is `width` × `height` pixels, followed by no pixels at all: a
// decoder that does not check the header's size first allocates for all of them.
inline QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    const auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    const auto bigEndian = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
    };
    // 8-bit RGBA, no interlace.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", {});
}
