#pragma once

// Analysis of shortcut icons: a coloured tile with a glyph on it becomes the glyph alone
// (PNG with transparency, cropped to a square) and the tile's colours at its top and bottom edges.
//
// Everything here is a pure function of its arguments, keeps no state and uses QImage only,
// so it may run on any thread, any number of calls at once.

#include "model/IconProcessingResult.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace IconProcessing {

// Side of the square canvas every icon is analysed on, whatever the size of its source.
inline constexpr int canvasSide = 128;

// The largest source, in pixels, that process() analyses. Above maxFullSizePixels it must be in
// a format whose decoder scales while reading (PNG, JPEG); the bitmap then holds at most 512 × 512.
inline constexpr qint64 maxSourcePixels = qint64(4096) * 4096;
// The largest image, in pixels, decoded at its own size (4 MB of pixels), so that several icons
// analysed at once stay small. Larger ones are refused before anything is allocated for them.
inline constexpr qint64 maxFullSizePixels = qint64(1024) * 1024;

// The glyph and both background colours of an icon image (the formats of decodeImage), or none when
// the bytes are not such an image or the image cannot be analysed (no tile at the top or bottom,
// no glyph on it).
std::optional<Result> process(const QByteArray& imageBytes);

// The pixels of the image inside a square around its visible pixels (alpha byte above 8),
// shifted inward or cut where the square would leave the image, in premultiplied RGBA.
// None when no pixel is visible or the image cannot be converted.
std::optional<QImage> squareCrop(const QImage& image);

// Image bytes decoded at their own size, or none when they are not an image of a format read
// here (PNG, JPEG, GIF, BMP, and WebP or TIFF where Qt has them) or hold more than
// maxFullSizePixels.
std::optional<QImage> decodeImage(const QByteArray& imageBytes);

// The image as PNG bytes, or none when it cannot be encoded.
std::optional<QByteArray> encodePNG(const QImage& image);

} // namespace IconProcessing
