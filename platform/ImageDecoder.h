#pragma once

// The one way bytes from outside the program become an image: downloaded artwork, icons the
// Shortcuts app hands over, stored icons, icon files of intents and of apps, the stand-in's
// icons. Raster formats only, told by their first bytes and never by a file name or a guess:
// PNG, JPEG, GIF, BMP, and WebP and TIFF where Qt has their plugins. SVG and every other format
// that can name files or costs what its author likes to render is refused. The byte size and
// the size the header gives are checked before any pixel is decoded; an image too large to
// decode whole is decoded scaled down while reading, where its format can, or not at all.
//
// Pure functions of their arguments: any thread, any number of calls at once.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace ImageDecoder {

// The most bytes an image from outside may hold (an icon or artwork, never a photograph).
inline constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

struct Limits {
    qint64 maxBytes = kMaxImageBytes;
    int maxSide = 4096;                            // either side, as the header gives it
    qint64 maxFullSizePixels = qint64(1024) * 1024; // decoded at its own size up to this (4 MB of pixels)
    // When valid, a larger image is decoded scaled down to fit inside this, where its format
    // scales while reading; when not, such an image is refused.
    QSize scaleTo;
};

// "png", "jpeg", "gif", "bmp", "webp" or "tiff" by the first bytes; empty for anything else.
QByteArray formatOf(const QByteArray& bytes);

// The image, or none when the bytes are not an accepted format, exceed a bound, or do not decode.
std::optional<QImage> decode(const QByteArray& bytes, const Limits& limits = {});

// The image in the regular file at `path` (platform/BoundedFile, within limits.maxBytes).
std::optional<QImage> decodeFile(const QString& path, const Limits& limits = {});

} // namespace ImageDecoder
