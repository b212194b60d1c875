// The one decoder of image bytes from outside: raster formats only, bounds checked from the
// header before decoding, scaled decoding where the format allows.

#include "platform/ImageDecoder.h"

#include "support/HostileImages.h"
#include "support/OutsideFileKinds.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {

// Rows above height / 2 are red and the rest blue: at a height of 30 the split is at row 15. Tests
// then sample one point in each half, so an image that is flipped, blank or cropped does not pass
// for the right one.
QImage twoColours(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(20, 40, 220));
    return image;
}

TEST(ImageDecoder, TheTiffPluginIsInstalled)
{
    // The Shortcuts app hands some icons over only as TIFF; without Qt's TIFF plugin
    // (qt6-image-formats-plugins, installed by scripts/setup.sh) they never decode.
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("tiff"))
        << "Qt has no TIFF reader: install qt6-image-formats-plugins (scripts/setup.sh)";
    // Writing matters as well as reading, because the tests below make their own TIFF input
    // through Qt.
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("tiff"));
}

TEST(ImageDecoder, RasterFormatsAreDecodedByTheirFirstBytes)
{
    const QImage source = twoColours(40, 30);
    for (const char* format : {"png", "jpeg", "tiff", "bmp"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encodedAs(source, format);
        ASSERT_FALSE(bytes.isEmpty()) << "Qt cannot write " << format;
        // The answer is Qt's own name for the format, so a JPEG must come back as "jpeg" and not
        // "jpg".
        EXPECT_EQ(ImageDecoder::formatOf(bytes), QByteArray(format));
        const std::optional<QImage> image = ImageDecoder::decode(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), source.size());
        // JPEG is lossy; the two halves stay far apart.
        const QColor top = image->pixelColor(20, 5), bottom = image->pixelColor(20, 25);
        // The samples at rows 5 and 25 each lie ten rows from the split at 15. The top was painted
        // with red 200 and blue 40, the bottom with red 20 and blue 220, so limits of 150 and 100
        // leave room for JPEG's loss and still tell the halves apart.
        EXPECT_GT(top.red(), 150);
        EXPECT_LT(top.blue(), 100);
        EXPECT_GT(bottom.blue(), 150);
        EXPECT_LT(bottom.red(), 100);
    }
    // Qt writes no GIF: one red pixel, by hand.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                         "\x00\x02\x02\x44\x01\x00;",
                         35);
    EXPECT_EQ(ImageDecoder::formatOf(gif), "gif");
    const std::optional<QImage> pixel = ImageDecoder::decode(gif);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_EQ(pixel->pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(ImageDecoder, VectorAndUnknownFormatsAreRefused)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.png");
    ASSERT_TRUE(twoColours(128, 128).save(secret));
    const QByteArray svg = svgDrawingFile(secret);
    // The danger is real: decoded by guessing, the SVG draws the local file.
    const QImage guessed = QImage::fromData(svg);
    ASSERT_FALSE(guessed.isNull()) << "the SVG plugin is not installed: the refusal below proves nothing";
    // The point (64, 10) is in the top half of the 128-pixel-high secret.png, and this is exactly
    // the red twoColours paints there.
    EXPECT_EQ(guessed.pixelColor(64, 10), QColor(200, 30, 40));

    const QByteArray xpm = "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"SVG naming a local file", svg},
        {"SVG after an XML declaration", "<?xml version='1.0'?>\n" + svg},
        {"SVG after white space", "  \n" + svg},
        {"XPM", xpm},
        {"text", "not an image at all"},
        {"nothing", {}},
    };
    // Both entry points must agree on each input: no format name and no image. The prefixed SVGs
    // are listed because a check for a leading svg tag alone would let them by, and the empty
    // array must be refused like the rest.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ImageDecoder::formatOf(c.bytes).isEmpty());
        EXPECT_FALSE(ImageDecoder::decode(c.bytes).has_value());
    }
    // A format's first bytes alone do not make an image.
    EXPECT_FALSE(ImageDecoder::decode(QByteArray("\x89PNG\r\n\x1a\n", 8)).has_value());
}

TEST(ImageDecoder, BoundsAreCheckedFromTheHeaderBeforeDecoding)
{
    // Billions of pixels claimed by a few dozen bytes: refused by the header's size alone.
    for (const auto& [w, h] : {std::pair<quint32, quint32>{100000, 100000}, {4097, 16}, {16, 4097}, {65535, 65535}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const QByteArray claim = pngClaimingSize(w, h);
        QBuffer buffer;
        buffer.setData(claim);
        // Qt can read the claimed size, so the refusals below answer to the size and not to a
        // header that fails to parse.
        EXPECT_EQ(QImageReader(&buffer, "png").size(), QSize(int(w), int(h))); // what the header claims
        ImageDecoder::Limits scaling;
        // Asking for a small result must not lift the bound on the source. At 4097 by 16 the image
        // has only 65,552 pixels, so there it is the long side that counts, not the area.
        scaling.scaleTo = QSize(64, 64);
        EXPECT_FALSE(ImageDecoder::decode(claim).has_value());
        EXPECT_FALSE(ImageDecoder::decode(claim, scaling).has_value());
    }

    const QByteArray png = encodedAs(twoColours(300, 200), "png");
    ImageDecoder::Limits limits;
    // The side limit is inclusive: an image 300 wide fails at 299 and passes at 300.
    limits.maxSide = 299;
    EXPECT_FALSE(ImageDecoder::decode(png, limits).has_value());
    limits.maxSide = 300;
    EXPECT_TRUE(ImageDecoder::decode(png, limits).has_value());
    // The byte limit is inclusive too. maxSide stays at 300, which this image has just passed, so
    // only the byte count can decide these two results.
    limits.maxBytes = png.size() - 1;
    EXPECT_FALSE(ImageDecoder::decode(png, limits).has_value());
    limits.maxBytes = png.size();
    EXPECT_TRUE(ImageDecoder::decode(png, limits).has_value());
}

TEST(ImageDecoder, ImagesLargerThanADecodeAtFullSizeAreScaledWhileReadingOrRefused)
{
    ImageDecoder::Limits limits;
    // The limit is 10,000 pixels and the image below has 400 * 200 = 80,000, so decoding it at
    // full size is out of the question for every format.
    limits.maxFullSizePixels = 100 * 100;
    const QImage large = twoColours(400, 200);
    for (const char* format : {"png", "jpeg", "bmp", "tiff"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encodedAs(large, format);
        // A default QSize is invalid and stands for no scaling. It has to be set again each round,
        // since the previous round left 50 by 50 behind.
        limits.scaleTo = QSize();
        EXPECT_FALSE(ImageDecoder::decode(bytes, limits).has_value()); // no scaling asked for
        limits.scaleTo = QSize(50, 50);
        const std::optional<QImage> scaled = ImageDecoder::decode(bytes, limits);
        // BMP and TIFF stay refused even with a target size; only PNG and JPEG are expected to
        // come out scaled.
        const bool scales = QByteArray(format) == "png" || QByteArray(format) == "jpeg";
        ASSERT_EQ(scaled.has_value(), scales);
        if (scales) {
            // The target is a box to fit into, with proportions kept: 400 by 200 shrinks by 8 to
            // 50 by 25. The colours now meet near row 12, well away from the sampled rows 2 and
            // 22.
            EXPECT_EQ(scaled->size(), QSize(50, 25));
            EXPECT_GT(scaled->pixelColor(25, 2).red(), 150);
            EXPECT_GT(scaled->pixelColor(25, 22).blue(), 150);
        }
    }
}

class ImageDecoderFiles : public ::testing::TestWithParam<OutsideFileCase> {};

TEST_P(ImageDecoderFiles, OnlyRegularFilesWithinTheBoundAreDecoded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("icon.png");
    const QByteArray png = encodedAs(twoColours(20, 20), "png");
    ImageDecoder::Limits limits;
    // placeOutsideFile gets the same bound as decodeFile, so the file it places and the limit
    // being tested cannot drift apart.
    limits.maxBytes = 64 * 1024;
    QString skip;
    if (!placeOutsideFile(GetParam().kind, path, png, limits.maxBytes, &skip))
        GTEST_SKIP() << skip.toStdString();
    const std::optional<QImage> image = ImageDecoder::decodeFile(path, limits);
    // A file of no folder in particular: a link is followed wherever it goes.
    const bool decodes = GetParam().kind == OutsideFileKind::Regular || GetParam().kind == OutsideFileKind::Link
        || GetParam().kind == OutsideFileKind::LinkOutside;
    // This has to be an ASSERT, because the size check after it reads through the optional.
    ASSERT_EQ(image.has_value(), decodes);
    if (decodes)
        EXPECT_EQ(image->size(), QSize(20, 20));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(EveryKind, ImageDecoderFiles, ::testing::ValuesIn(outsideFileKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
