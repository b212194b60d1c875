#include "integration/IconProcessing.h"
#include "platform/ImageDecoder.h"

#include "model/ColorHex.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <algorithm>
#include <cmath>

using IconProcessing::process;
using IconProcessing::squareCrop;

namespace {

constexpr auto premultiplied = QImage::Format_RGBA8888_Premultiplied;

QString hexOf(const QColor& c)
{
    return QString::asprintf("#%02X%02X%02X", c.red(), c.green(), c.blue());
}

QColor mix(const QColor& a, const QColor& b, double f)
{
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * f)),
                  int(std::lround(a.green() + (b.green() - a.green()) * f)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * f)));
}

// An icon tile: `top` across the upper 11 rows, `bottom` across the lower 11, and a vertical
// gradient between them. Drawn without antialiasing, so every pixel has a known colour.
QImage tile(const QColor& top, const QColor& bottom, int side = 128)
{
    QImage image(side, side, premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int edge = side * 11 / 128;
    for (int y = 0; y < side; ++y) {
        double f = y < edge ? 0 : y >= side - edge ? 1 : double(y - edge) / (side - 2 * edge - 1);
        painter.fillRect(0, y, side, 1, mix(top, bottom, f));
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

QImage decoded(const QByteArray& png)
{
    return QImage::fromData(png, "PNG").convertToFormat(premultiplied);
}

int alphaAt(const QImage& image, int x, int y) { return image.constScanLine(y)[4 * x + 3]; }

QColor pixelAt(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + 4 * x;
    return QColor(p[0], p[1], p[2], p[3]);
}

// The threshold between light and dark glyph colours for a tile drawn in these colours.
double thresholdFor(const QColor& top, const QColor& bottom)
{
    const int lowest = std::min({top.red(), top.green(), top.blue(), bottom.red(), bottom.green(), bottom.blue()});
    return std::clamp(lowest / 255.0 + 0.18, 0.6, 0.9);
}

void expectWellFormed(const IconProcessing::Result& result, const QString& what)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-F]{6}$"));
    EXPECT_TRUE(hex.match(result.topHex).hasMatch()) << what.toStdString() << " " << result.topHex.toStdString();
    EXPECT_TRUE(hex.match(result.bottomHex).hasMatch()) << what.toStdString() << " " << result.bottomHex.toStdString();
    const QImage glyph = decoded(result.glyphPNG);
    ASSERT_FALSE(glyph.isNull()) << what.toStdString();
    EXPECT_LE(glyph.width(), 128);
    EXPECT_LE(glyph.height(), 128);
    bool visible = false;
    for (int y = 0; y < glyph.height() && !visible; ++y)
        for (int x = 0; x < glyph.width() && !visible; ++x)
            visible = alphaAt(glyph, x, y) > 8;
    EXPECT_TRUE(visible) << what.toStdString() << ": the glyph has no visible pixel";
}

// A PNG file written chunk by chunk, for headers no image of ours would produce.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : body) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += body;
    QByteArray tail(4, '\0');
    qToBigEndian(crc, tail.data());
    return chunk + tail;
}

// A one-bit greyscale PNG of the given size, all rows zero, or only its first `rows` rows.
QByteArray bilevelPNG(quint32 width, quint32 height, quint32 rows)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 1; // bit depth
    header[9] = 0; // greyscale
    const qsizetype rowBytes = 1 + (width + 7) / 8;
    const QByteArray raw(rowBytes * rows, '\0');
    const QByteArray zlib = qCompress(raw).mid(4); // qCompress puts the length before the zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
        + pngChunk("IEND", {});
}

// A light-glyph icon: a white square of 41 × 41 pixels (columns and rows 44 to 84) on a tile.
QImage whiteGlyphIcon(const QColor& top, const QColor& bottom)
{
    QImage image = tile(top, bottom);
    QPainter(&image).fillRect(44, 44, 41, 41, Qt::white);
    return image;
}

} // namespace

TEST(IconProcessingTest, BytesThatAreNoUsableImageGiveNoResult)
{
    const QByteArray png = pngOf(whiteGlyphIcon(QColor(200, 40, 60), QColor(90, 20, 160)));
    QImage transparent(128, 128, premultiplied);
    transparent.fill(Qt::transparent);
    QImage onePixel(1, 1, premultiplied);
    onePixel.fill(QColor(10, 120, 200));
    QImage clearPixel(1, 1, premultiplied);
    clearPixel.fill(Qt::transparent);
    QImage cutOutTop = whiteGlyphIcon(QColor(200, 40, 60), QColor(90, 20, 160));
    {
        QPainter painter(&cutOutTop);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(0, 0, 128, 8, Qt::transparent);
    }
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not an image at all")},
        {"PNG signature only", png.left(8)},
        {"PNG header only", png.left(33)},
        {"SVG", QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='128' height='128'>"
                           "<rect width='128' height='128' fill='red'/><circle cx='64' cy='64' r='20' fill='white'/></svg>")},
        {"transparent", pngOf(transparent)},
        {"one opaque pixel", pngOf(onePixel)},
        {"one transparent pixel", pngOf(clearPixel)},
        {"flat tile", pngOf(tile(QColor(30, 160, 90), QColor(30, 160, 90)))},
        {"gradient without glyph", pngOf(tile(QColor(240, 120, 30), QColor(160, 30, 90)))},
        {"top band cut out", pngOf(cutOutTop)},
        {"claims 20000 x 20000, holds one row", bilevelPNG(20000, 20000, 1)},
        {"claims 2^31-1 x 2^31-1", bilevelPNG(0x7FFFFFFF, 0x7FFFFFFF, 0)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(process(c.bytes).has_value()) << c.what;
}

TEST(IconProcessingTest, LightGlyphOnGradientGivesEdgeColoursAndWhiteGlyph)
{
    const struct {
        QColor top, bottom;
    } tiles[] = {
        {QColor(200, 40, 60), QColor(90, 20, 160)},  // saturated: threshold held at 0.6
        {QColor(20, 110, 230), QColor(10, 60, 140)}, // blue gradient
        {QColor(190, 200, 210), QColor(185, 195, 205)}, // pale: threshold held at 0.9
        {QColor(0, 0, 0), QColor(40, 40, 40)},       // black
    };
    for (const auto& c : tiles) {
        SCOPED_TRACE(hexOf(c.top).toStdString() + " " + hexOf(c.bottom).toStdString());
        auto result = process(pngOf(whiteGlyphIcon(c.top, c.bottom)));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->topHex, hexOf(c.top));
        EXPECT_EQ(result->bottomHex, hexOf(c.bottom));
        const QImage glyph = decoded(result->glyphPNG);
        ASSERT_EQ(glyph.size(), QSize(41, 41)); // the white square, cropped exactly (odd extent)
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                ASSERT_EQ(pixelAt(glyph, x, y), QColor(255, 255, 255, 255)) << x << "," << y;
    }
}

TEST(IconProcessingTest, LightGlyphOpacityFollowsLightness)
{
    const QColor top(200, 40, 60), bottom(90, 20, 160);
    ASSERT_EQ(thresholdFor(top, bottom), 0.6); // 153 / 255
    // With the threshold at 0.6 a grey L keeps the opacity 255 × (L/255 − 0.6) / 0.4 = 2.5 × (L − 153).
    const struct {
        int grey;
        int opacity;
    } columns[] = {
        {255, 255}, {251, 245}, {205, 130}, {173, 50}, {157, 10}, {155, 5},
        {154, 0}, // 2.5 / 255 is too faint to keep
        {153, 0}, // exactly the threshold: a dark colour, gone in light mode
        {120, 0}, // dark
    };
    QImage icon = tile(top, bottom);
    {
        // Rows 44...84, columns 44...84: one column of each grey at the left, white beyond.
        QPainter painter(&icon);
        painter.fillRect(44, 44, 41, 41, Qt::white);
        for (int i = 0; i < int(std::size(columns)); ++i)
            painter.fillRect(44 + i, 44, 1, 41, QColor(columns[i].grey, columns[i].grey, columns[i].grey));
    }
    auto result = process(pngOf(icon));
    ASSERT_TRUE(result.has_value());
    const QImage glyph = decoded(result->glyphPNG);
    ASSERT_EQ(glyph.size(), QSize(41, 41));
    for (int i = 0; i < int(std::size(columns)); ++i) {
        const int v = columns[i].opacity;
        for (int y : {0, 20, 40})
            EXPECT_EQ(pixelAt(glyph, i, y), QColor(v, v, v, v)) << "grey " << columns[i].grey; // white, premultiplied
    }
    EXPECT_EQ(pixelAt(glyph, 40, 40), QColor(255, 255, 255, 255));
}

TEST(IconProcessingTest, DarkGlyphKeepsItsColoursAboveTwoPercent)
{
    const QColor top(240, 200, 60), bottom(230, 150, 40);
    // A tile 125 columns wide: 16,000 visible pixels, so 320 dark pixels are exactly 2 %.
    auto icon = [&](int darkPixels) {
        QImage image = tile(top, bottom);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(125, 0, 3, 128, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(30, 30, 21, 21, Qt::white); // light part: columns and rows 30...50
        // Dark part from column 60, row 40: rows of 16 pixels, then the rest in one more row.
        painter.fillRect(60, 40, 16, darkPixels / 16, QColor(20, 30, 40));
        if (darkPixels % 16)
            painter.fillRect(60, 40 + darkPixels / 16, darkPixels % 16, 1, QColor(20, 30, 40));
        return image;
    };

    // Exactly 2 %: light mode; the dark part vanishes, the white square alone is left.
    auto light = process(pngOf(icon(320)));
    ASSERT_TRUE(light.has_value());
    const QImage lightGlyph = decoded(light->glyphPNG);
    EXPECT_EQ(lightGlyph.size(), QSize(21, 21));
    EXPECT_EQ(pixelAt(lightGlyph, 10, 10), QColor(255, 255, 255, 255));

    // One pixel more: dark mode; both parts keep their own colours.
    auto dark = process(pngOf(icon(321)));
    ASSERT_TRUE(dark.has_value());
    EXPECT_EQ(dark->topHex, hexOf(top));
    EXPECT_EQ(dark->bottomHex, hexOf(bottom));
    const QImage darkGlyph = decoded(dark->glyphPNG);
    // The glyph spans columns 30...75 (46 wide) and rows 30...60; the even extent starts one early.
    ASSERT_EQ(darkGlyph.size(), QSize(46, 46));
    const int left = (30 + 75) / 2 - 23, topRow = (30 + 60) / 2 - 23;
    EXPECT_EQ(pixelAt(darkGlyph, 40 - left, 45 - topRow), QColor(255, 255, 255, 255));
    EXPECT_EQ(pixelAt(darkGlyph, 65 - left, 45 - topRow), QColor(20, 30, 40, 255));
    EXPECT_EQ(alphaAt(darkGlyph, 55 - left, 45 - topRow), 0); // the tile between them is gone
}

TEST(IconProcessingTest, SourcesOfOtherSizesAreScaledToTheCanvas)
{
    const QColor top(30, 90, 200), bottom(120, 20, 150);
    // 256 × 128: a glyph 82 wide and 41 high becomes a square of about 41.
    QImage wide(256, 128, premultiplied);
    {
        const QImage base = tile(top, bottom);
        QPainter painter(&wide);
        painter.drawImage(QRect(0, 0, 256, 128), base);
        painter.fillRect(88, 44, 82, 41, Qt::white);
    }
    // 16 × 16: a 4 × 4 glyph becomes 32 × 32 and gains soft edges up to half a source pixel
    // (4 canvas pixels) wide on each side. 2500 × 2500, too large to decode whole, is scaled
    // while reading: an 801-pixel glyph becomes 41.
    QImage small = tile(top, bottom, 16);
    QPainter(&small).fillRect(6, 6, 4, 4, Qt::white);
    QImage large = tile(top, bottom, 2500);
    QPainter(&large).fillRect(859, 859, 801, 801, Qt::white);

    const struct {
        const char* what;
        QImage image;
        int minSide, maxSide;
    } cases[] = {{"256 x 128", wide, 40, 43}, {"16 x 16", small, 32, 40}, {"2500 x 2500", large, 40, 43}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = process(pngOf(c.image));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->topHex, hexOf(top));
        EXPECT_EQ(result->bottomHex, hexOf(bottom));
        const QImage glyph = decoded(result->glyphPNG);
        EXPECT_EQ(glyph.width(), glyph.height());
        EXPECT_GE(glyph.width(), c.minSide);
        EXPECT_LE(glyph.width(), c.maxSide);
    }
}

TEST(IconProcessingTest, ColoursAreReadInSRGB)
{
    // A tile whose pixels are in linear light: 64/255 linear is about 137/255 in sRGB.
    auto toSRGB = [](int linear) {
        double c = linear / 255.0;
        double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return s * 255;
    };
    const QColor top(64, 20, 180), bottom(10, 128, 40);
    QImage icon = whiteGlyphIcon(top, bottom);
    icon.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    const QByteArray png = pngOf(icon);
    ASSERT_TRUE(QImage::fromData(png).colorSpace() == QColorSpace(QColorSpace::SRgbLinear));

    auto result = process(png);
    ASSERT_TRUE(result.has_value());
    const RGB topRead = rgbComponents(result->topHex), bottomRead = rgbComponents(result->bottomHex);
    const struct {
        double read;
        int linear;
    } channels[] = {{topRead.red, top.red()},     {topRead.green, top.green()},     {topRead.blue, top.blue()},
                    {bottomRead.red, bottom.red()}, {bottomRead.green, bottom.green()}, {bottomRead.blue, bottom.blue()}};
    for (const auto& ch : channels)
        EXPECT_NEAR(ch.read * 255, toSRGB(ch.linear), 1.5) << ch.linear;

    // Wide-gamut and other profiles convert without failing.
    for (auto named : {QColorSpace::DisplayP3, QColorSpace::AdobeRgb, QColorSpace::ProPhotoRgb}) {
        QImage other = whiteGlyphIcon(QColor(128, 128, 128), QColor(100, 100, 100));
        other.setColorSpace(QColorSpace(named));
        auto converted = process(pngOf(other));
        ASSERT_TRUE(converted.has_value()) << named;
        expectWellFormed(*converted, QStringLiteral("named colour space"));
        const RGB grey = rgbComponents(converted->topHex);
        EXPECT_NEAR(grey.red, grey.green, 2 / 255.0) << named; // grey stays grey
        EXPECT_NEAR(grey.green, grey.blue, 2 / 255.0) << named;
    }
}

TEST(IconProcessingTest, DamagedAndHugeImagesNeverCrash)
{
    const QByteArray png = pngOf(whiteGlyphIcon(QColor(200, 40, 60), QColor(90, 20, 160)));
    for (qsizetype length = 0; length < png.size(); length += 7) {
        auto result = process(png.left(length));
        if (result)
            expectWellFormed(*result, QStringLiteral("truncated at %1").arg(length));
    }
    QByteArray flipped = png;
    for (qsizetype i = 40; i < flipped.size(); i += 97) {
        flipped[i] = char(flipped[i] ^ 0x5A);
        if (auto result = process(flipped))
            expectWellFormed(*result, QStringLiteral("damaged at %1").arg(i));
    }
    // A complete, valid 20000 × 20000 image: too large to analyse, refused before decoding.
    const QByteArray huge = bilevelPNG(20000, 20000, 20000);
    EXPECT_FALSE(process(huge).has_value());
    EXPECT_FALSE(ImageDecoder::decode(huge).has_value());

    // Beyond what is decoded whole, in a format whose decoder cannot scale while reading: refused.
    // The same image as PNG is scaled while reading and analysed.
    QImage big = tile(QColor(20, 110, 230), QColor(10, 60, 140), 1100);
    QPainter(&big).fillRect(400, 400, 300, 300, Qt::white);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP"));
    EXPECT_FALSE(process(bmp).has_value());
    EXPECT_FALSE(ImageDecoder::decode(bmp).has_value());
    auto scaled = process(pngOf(big));
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->topHex, hexOf(QColor(20, 110, 230)));
    EXPECT_FALSE(ImageDecoder::decode(pngOf(big)).has_value()); // not at its own size
}

TEST(IconProcessingTest, OtherRasterFormatsAreRead)
{
    const QColor top(20, 110, 230), bottom(10, 60, 140);
    const QImage icon = whiteGlyphIcon(top, bottom).convertToFormat(QImage::Format_RGB32);
    // BMP is lossless; JPEG may move a flat colour by a step or two.
    const struct {
        const char* format;
        int tolerance;
    } formats[] = {{"BMP", 0}, {"JPEG", 3}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(icon.save(&buffer, f.format, 100));
        auto result = process(bytes);
        ASSERT_TRUE(result.has_value());
        const RGB topRead = rgbComponents(result->topHex), bottomRead = rgbComponents(result->bottomHex);
        EXPECT_NEAR(topRead.red * 255, top.red(), f.tolerance + 0.01);
        EXPECT_NEAR(topRead.green * 255, top.green(), f.tolerance + 0.01);
        EXPECT_NEAR(topRead.blue * 255, top.blue(), f.tolerance + 0.01);
        EXPECT_NEAR(bottomRead.red * 255, bottom.red(), f.tolerance + 0.01);
        EXPECT_NEAR(bottomRead.green * 255, bottom.green(), f.tolerance + 0.01);
        EXPECT_NEAR(bottomRead.blue * 255, bottom.blue(), f.tolerance + 0.01);
        EXPECT_NEAR(decoded(result->glyphPNG).width(), 41, f.tolerance);
    }
}

TEST(IconProcessingTest, ResultsAreTheSameOnManyThreadsAtOnce)
{
    QList<QByteArray> inputs;
    for (int i = 0; i < 64; ++i)
        inputs << pngOf(whiteGlyphIcon(QColor(4 * i, 200 - i, 60), QColor(90, 20 + i, 160)));
    QList<std::optional<IconProcessing::Result>> serial;
    for (const QByteArray& bytes : inputs)
        serial << process(bytes);
    const QList<std::optional<IconProcessing::Result>> parallel =
        QtConcurrent::blockingMapped(inputs, [](const QByteArray& bytes) { return process(bytes); });
    ASSERT_EQ(parallel.size(), serial.size());
    for (int i = 0; i < serial.size(); ++i) {
        ASSERT_TRUE(serial[i].has_value()) << i;
        EXPECT_EQ(parallel[i], serial[i]) << i;
    }
}

TEST(IconProcessingTest, SquareCropCentresASquareOnTheVisiblePixels)
{
    const struct {
        QRect filled;  // the visible pixels
        QRect expected; // the region returned
    } cases[] = {
        {QRect(QPoint(10, 10), QPoint(50, 50)), QRect(10, 10, 41, 41)},     // odd extent: exact
        {QRect(QPoint(10, 10), QPoint(49, 49)), QRect(9, 9, 40, 40)},       // even extent: one early
        {QRect(QPoint(0, 10), QPoint(7, 50)), QRect(0, 10, 41, 41)},        // shifted inward
        {QRect(QPoint(120, 10), QPoint(127, 50)), QRect(103, 10, 25, 41)},  // cut at the right edge
        {QRect(QPoint(10, 120), QPoint(50, 127)), QRect(10, 103, 41, 25)},  // cut at the bottom edge
        {QRect(QPoint(64, 64), QPoint(64, 64)), QRect(64, 64, 1, 1)},        // one pixel
        {QRect(QPoint(0, 0), QPoint(127, 127)), QRect(0, 0, 128, 128)},     // everything
    };
    for (const auto& c : cases) {
        QImage image(128, 128, premultiplied);
        image.fill(Qt::transparent);
        // Faint pixels around the box do not count; each visible pixel has its own colour.
        QPainter(&image).fillRect(image.rect(), QColor(0, 0, 0, 8));
        for (int y = c.filled.top(); y <= c.filled.bottom(); ++y)
            for (int x = c.filled.left(); x <= c.filled.right(); ++x)
                image.setPixelColor(x, y, QColor(x, y, 100, 9 + (x + y) % 200));
        auto cropped = squareCrop(image);
        ASSERT_TRUE(cropped.has_value()) << c.filled.x() << "," << c.filled.y();
        EXPECT_EQ(cropped->size(), c.expected.size()) << c.filled.x() << "," << c.filled.y();
        EXPECT_EQ(*cropped, image.copy(c.expected)) << c.filled.x() << "," << c.filled.y();
    }

    QImage clear(40, 30, premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_FALSE(squareCrop(clear).has_value());
    QImage faint(40, 30, QImage::Format_ARGB32);
    faint.fill(QColor(255, 0, 0, 8));
    EXPECT_FALSE(squareCrop(faint).has_value());
    EXPECT_FALSE(squareCrop(QImage()).has_value());

    // Other formats are cropped the same way and come back premultiplied RGBA.
    QImage indexed(20, 10, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)});
    indexed.fill(0);
    indexed.setPixel(3, 4, 1);
    auto red = squareCrop(indexed);
    ASSERT_TRUE(red.has_value());
    EXPECT_EQ(red->size(), QSize(1, 1));
    EXPECT_EQ(red->format(), premultiplied);
    EXPECT_EQ(pixelAt(*red, 0, 0), QColor(255, 0, 0, 255));
}

TEST(IconProcessingTest, RealIconFilesGiveSoundResults)
{
    // Icons of the installed icon themes: drawn by no one here, in many sizes and styles.
    QStringList paths;
    QDirIterator it(QStringLiteral("/usr/share/icons"), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    if (paths.isEmpty())
        GTEST_SKIP() << "no icon theme installed";
    paths.sort();
    const qsizetype step = std::max<qsizetype>(1, paths.size() / 120);

    const QColor top(0, 150, 136), bottom(63, 81, 181);
    int sampled = 0, onTile = 0;
    for (qsizetype i = 0; i < paths.size(); i += step) {
        QFile file(paths[i]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        auto source = ImageDecoder::decode(bytes);
        if (!source)
            continue;
        ++sampled;
        SCOPED_TRACE(paths[i].toStdString());

        // The file itself: a glyph on transparency usually gives none, anything else a sound result.
        if (auto result = process(bytes))
            expectWellFormed(*result, paths[i]);

        // The crop keeps inside the image and still holds visible pixels.
        if (auto cropped = squareCrop(*source)) {
            EXPECT_LE(cropped->width(), source->width());
            EXPECT_LE(cropped->height(), source->height());
            EXPECT_GT(cropped->width() * cropped->height(), 0);
        }

        // Drawn as the glyph of a tile: the tile's colours come back and the glyph stays within
        // the 64 × 64 square it was drawn into.
        QImage icon = tile(top, bottom);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(32, 32, 64, 64), *source);
        }
        if (auto result = process(pngOf(icon))) {
            ++onTile;
            EXPECT_EQ(result->topHex, hexOf(top));
            EXPECT_EQ(result->bottomHex, hexOf(bottom));
            expectWellFormed(*result, paths[i]);
            // Drawn well inside the canvas, the square around it is never cut at an edge.
            const QImage glyph = decoded(result->glyphPNG);
            EXPECT_EQ(glyph.width(), glyph.height());
            EXPECT_LE(glyph.width(), 64);
        }
    }
    EXPECT_GE(sampled, 50);
    // Nearly every icon stands out from the tile somewhere; a few pale or tiny ones may not.
    EXPECT_GE(onTile, sampled * 3 / 4);
}
