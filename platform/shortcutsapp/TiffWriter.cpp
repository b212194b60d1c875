/*
 * Builds a complete TIFF file in one byte array, front to back: header, pixel strip, directory,
 * and last the one array too large for its directory entry. Nothing is patched afterwards, so each
 * offset is computed from the image size before the bytes it points to are written, and the order
 * of the appends must match that arithmetic.
 */
#include "platform/shortcutsapp/TiffWriter.h"

#include <QtEndian>

namespace {
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

enum : quint16 { Short = 3, Long = 4 };

void entry(QByteArray& out, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    // A single 16-bit value sits in the first two bytes of the four-byte value field, with zeros
    // behind it. Four of them do not fit, so for bits per sample the field holds an offset.
    if (type == Short && count == 1) {
        put16(out, quint16(value));
        put16(out, 0);
    } else {
        put32(out, value);
    }
}
} // namespace

QByteArray encodeTiff(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const quint32 width = quint32(image.width());
    const quint32 height = quint32(image.height());
    const quint32 pixelBytes = width * height * 4;

    QByteArray out;
    out.append("II", 2);
    put16(out, 42);
    const quint32 pixelsAt = 8;
    const quint32 ifdAt = pixelsAt + pixelBytes + (pixelBytes & 1);
    put32(out, ifdAt);
    // Just the bytes of the width are taken from each scan line, so padding at a line's end would
    // stay out of the strip.
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), int(width * 4));
    if (pixelBytes & 1)
        out.append('\0');

    const quint16 entries = 11;
    // For a 2 by 3 image: 24 pixel bytes, directory at 32, this array at 32 + 2 + 132 + 4 = 170.
    const quint32 bitsAt = ifdAt + 2 + entries * 12 + 4;
    put16(out, entries);
    // TIFF wants the entries in ascending tag order, and their number must equal `entries`, which
    // also places the bits array.
    entry(out, 256, Long, 1, width);       // image width
    entry(out, 257, Long, 1, height);      // image length
    entry(out, 258, Short, 4, bitsAt);     // bits per sample: 8, 8, 8, 8
    entry(out, 259, Short, 1, 1);          // no compression
    entry(out, 262, Short, 1, 2);          // RGB
    entry(out, 273, Long, 1, pixelsAt);    // strip offset
    entry(out, 277, Short, 1, 4);          // samples per pixel
    entry(out, 278, Long, 1, height);      // rows per strip
    entry(out, 279, Long, 1, pixelBytes);  // strip byte count
    entry(out, 284, Short, 1, 1);          // chunky
    entry(out, 338, Short, 1, 2);          // unassociated alpha
    put32(out, 0);                         // no further directory
    for (int i = 0; i < 4; ++i)
        put16(out, 8);
    return out;
}
