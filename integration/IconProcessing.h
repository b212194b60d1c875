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

// The glyph and both background colours of an icon image, or none when the bytes are not an
// image that platform/ImageDecoder accepts (one larger than it decodes whole is decoded scaled
// down while reading) or the image cannot be analysed (no tile at the top or bottom, no glyph
// on it).
std::optional<Result> process(const QByteArray& imageBytes);

// The pixels of the image inside a square around its visible pixels (alpha byte above 8),
// shifted inward or cut where the square would leave the image, in premultiplied RGBA.
// None when no pixel is visible or the image cannot be converted.
std::optional<QImage> squareCrop(const QImage& image);

// The image as PNG bytes, or none when it cannot be encoded.
std::optional<QByteArray> encodePNG(const QImage& image);

} // namespace IconProcessing
