/*
 * Separates an icon's glyph from its background and gives the glyph as a PNG together with the
 * background's top and bottom colours. The image is decoded, brought to sRGB and scaled to a fixed
 * canvas; a gradient between two sampled bands then stands for the background, and visible pixels
 * far enough from it are the glyph. The glyph is redrawn on a transparent canvas, cropped and
 * encoded. A stage that fails or finds nothing ends the whole analysis with no result.
 */
#include "integration/IconProcessing.h"

#include "model/ColorHex.h"
#include "platform/ImageDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace IconProcessing {

namespace {

// Bytes lie in the order red, green, blue, alpha on every platform, so the pixel code can index
// them directly.
constexpr QImage::Format canvasFormat = QImage::Format_RGBA8888_Premultiplied;

// Sources too large to decode at their own size are decoded at most this big, by decoders that
// can scale while reading; four times the canvas keeps the final smooth scaling sharp.
constexpr int maxDecodedSide = 4 * canvasSide;

// Pixels of an image whose colour space says it is not sRGB are converted to sRGB.
QImage toSRGB(QImage image)
{
    // An image without a valid colour space is taken to be sRGB already.
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    // The colour transform is sure to handle plain 32-bit pixels, whatever the decoder gave.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

struct Pixel {
    double r, g, b; // un-premultiplied colour, each in 0...1
    // The smallest channel tells how close a colour is to white: white gives 1, pure yellow 0.
    double floor() const { return std::min({r, g, b}); }
};

// A visible pixel's colour; only called for alpha above 32.
Pixel colourOf(const uchar* p)
{
    // Premultiplied channels are divided by alpha, not by 255: red 64 at alpha 128 gives 0.5.
    const double a = p[3];
    return {p[0] / a, p[1] / a, p[2] / a};
}

// The limit also keeps colourOf from dividing by zero.
bool isVisible(const uchar* p) { return p[3] > 32; }

struct Band {
    double r = 0, g = 0, b = 0;
    int count = 0;
};

// Mean colour of the visible pixels in rows firstRow...firstRow+3, columns 60...68.
Band sampleBand(const QImage& canvas, int firstRow)
{
    // At most 36 pixels count, 4 rows of 9. With none visible the colour stays black and `count`
    // 0, which the caller must check.
    Band band;
    for (int y = firstRow; y <= firstRow + 3; ++y) {
        const uchar* line = canvas.constScanLine(y);
        for (int x = 60; x <= 68; ++x) {
            const uchar* p = line + 4 * x;
            if (!isVisible(p))
                continue;
            const Pixel c = colourOf(p);
            band.r += c.r;
            band.g += c.g;
            band.b += c.b;
            ++band.count;
        }
    }
    if (band.count > 0) {
        band.r /= band.count;
        band.g /= band.count;
        band.b /= band.count;
    }
    return band;
}

enum PixelClass : uchar { notVisible = 0, background = 1, lightGlyph = 2, darkGlyph = 3 };

std::optional<Result> analyse(const QByteArray& imageBytes)
{
    ImageDecoder::Limits limits;
    limits.scaleTo = QSize(maxDecodedSide, maxDecodedSide);
    std::optional<QImage> decoded = ImageDecoder::decode(imageBytes, limits);
    if (!decoded)
        return std::nullopt;
    QImage source = toSRGB(std::move(*decoded));
    if (source.isNull())
        return std::nullopt;
    // Scaled in premultiplied form, so transparent pixels lend no colour to their neighbours.
    source = source.convertToFormat(canvasFormat);
    if (source.isNull())
        return std::nullopt;
    QImage canvas = source.scaled(canvasSide, canvasSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(canvasFormat);
    if (canvas.isNull() || canvas.width() != canvasSide || canvas.height() != canvasSide)
        return std::nullopt;

    // Rows 3 to 6 and 121 to 124 lie equally far from the edges of a canvas whose last row is 127.
    const Band top = sampleBand(canvas, 3);
    const Band bottom = sampleBand(canvas, 121);
    if (top.count == 0 || bottom.count == 0)
        return std::nullopt;

    const double lowest = std::min({top.r, top.g, top.b, bottom.r, bottom.g, bottom.b});
    // The limit between dark and light glyph pixels follows the darkest background channel: 0.1
    // gives 0.6, 0.5 gives 0.68 and 0.8 gives 0.9. As it stays below 1, the division by 1 - t
    // further down is sound.
    const double t = std::clamp(lowest + 0.18, 0.6, 0.9);

    std::vector<uchar> classes(canvasSide * canvasSide, notVisible);
    int visibleTotal = 0;
    int darkTotal = 0;
    bool hasGlyph = false;
    for (int y = 0; y < canvasSide; ++y) {
        // Runs from 0 at the top row to 1 at row 127, so the expected colour moves evenly from the
        // top band's to the bottom band's.
        const double f = y / 127.0;
        const double er = top.r + (bottom.r - top.r) * f;
        const double eg = top.g + (bottom.g - top.g) * f;
        const double eb = top.b + (bottom.b - top.b) * f;
        const uchar* line = canvas.constScanLine(y);
        for (int x = 0; x < canvasSide; ++x) {
            const uchar* p = line + 4 * x;
            if (!isVisible(p))
                continue;
            ++visibleTotal;
            const Pixel c = colourOf(p);
            const double distance = std::sqrt((c.r - er) * (c.r - er) + (c.g - eg) * (c.g - eg) + (c.b - eb) * (c.b - eb));
            uchar& cls = classes[y * canvasSide + x];
            // A pixel 0.08 off in each channel is about 0.139 away and still background; 0.1 off
            // in each gives 0.173 and is glyph.
            if (distance < 0.14) {
                cls = background;
                continue;
            }
            hasGlyph = true;
            if (c.floor() <= t) {
                cls = darkGlyph;
                ++darkTotal;
            } else {
                cls = lightGlyph;
            }
        }
    }
    if (!hasGlyph)
        return std::nullopt;
    // More than 2 % dark pixels keep the glyph in its own colours: of 16384 visible pixels, 328
    // are enough. visibleTotal is not zero here, since both bands had visible pixels.
    const bool darkMode = double(darkTotal) / double(visibleTotal) > 0.02;

    QImage output(canvasSide, canvasSide, canvasFormat);
    if (output.isNull())
        return std::nullopt;
    // A new QImage holds undefined pixels, and those skipped below must be transparent.
    output.fill(0);
    output.setColorSpace(QColorSpace(QColorSpace::SRgb));
    for (int y = 0; y < canvasSide; ++y) {
        const uchar* in = canvas.constScanLine(y);
        uchar* out = output.scanLine(y);
        for (int x = 0; x < canvasSide; ++x) {
            const uchar cls = classes[y * canvasSide + x];
            if (cls != lightGlyph && cls != darkGlyph)
                continue;
            const uchar* p = in + 4 * x;
            uchar* q = out + 4 * x;
            if (darkMode) {
                std::copy(p, p + 4, q);
                continue;
            }
            const double a = p[3] / 255.0;
            const double s = (colourOf(p).floor() - t) / (1 - t);
            // Pixels fade in from the limit t to pure white: with t 0.6, an opaque pixel whose
            // smallest channel is 0.8 gets an opacity of about 0.5.
            const double opacity = s >= 1 ? a : s >= 0 ? a * s : 0;
            if (opacity <= 0.01)
                continue;
            const uchar v = uchar(std::round(opacity * 255));
            // Four equal bytes are white at that opacity in premultiplied form.
            std::fill(q, q + 4, v);
        }
    }

    // squareCrop ignores alpha up to 8, so a glyph nowhere stronger than that gives no result.
    std::optional<QImage> glyph = squareCrop(output);
    if (!glyph)
        return std::nullopt;
    std::optional<QByteArray> png = encodePNG(*glyph);
    if (!png)
        return std::nullopt;
    return Result{*png, hexString(top.r, top.g, top.b), hexString(bottom.r, bottom.g, bottom.b)};
}

} // namespace

std::optional<Result> process(const QByteArray& imageBytes)
{
    try {
        // Running out of memory counts as no result, so one image cannot end a whole batch.
        return analyse(imageBytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<QImage> squareCrop(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage canvas = image.convertToFormat(canvasFormat);
    if (canvas.isNull())
        return std::nullopt;
    const int w = canvas.width();
    const int h = canvas.height();
    // The bounds start inside out, so the first pixel found sets all four; x1 still at -1 means
    // that none was.
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const uchar* line = canvas.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (line[4 * x + 3] > 8) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0)
        return std::nullopt;
    const int bw = x1 - x0 + 1;
    const int bh = y1 - y0 + 1;
    const int side = bh <= bw ? bw : bh;
    // The square is centred on the visible box but kept inside the image. In a 64 by 64 image,
    // columns 10 to 19 and rows 4 to 43 give a side of 40; left would be -6 and becomes 0, top is
    // 3.
    const int left = std::max(0, (x0 + x1) / 2 - side / 2);
    const int top = std::max(0, (y0 + y1) / 2 - side / 2);
    QImage cropped = canvas.copy(left, top, std::min(side, w - left), std::min(side, h - top));
    if (cropped.isNull())
        return std::nullopt;
    return cropped;
}

std::optional<QByteArray> encodePNG(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    // A middle zlib level: for glyph-sized images as small as the default and faster to write.
    writer.setQuality(50);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace IconProcessing
