/*
 * Checks the images and icons SymbolCatalogue makes for symbol names: listed names have their own
 * glyph, unknown ones share a fallback, and size, tint, fill and threads are honoured. The tests
 * compare whole images or measure alpha through two helpers, one weighing pixels by opacity and
 * one counting pixels with any alpha. The name list feeds both the glyph test and the thread test,
 * so changing it affects both.
 */
#include "platform/SymbolCatalogue.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QFuture>

namespace {

// Summed coverage (alpha) in units of whole pixels.
int coveredPixels(const QImage& image)
{
    // Alpha is summed before the single division, so faint edge pixels add up: alphas of 128 and
    // 127 together count as one pixel.
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return int(sum / 255);
}

// A pixel of alpha 1 counts as much as an opaque one, so this shows that something was drawn, not
// how heavily.
int touchedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++n;
    return n;
}

// Every symbol name the program's views and icon tiles ask for.
const QStringList kProgramSymbols = {
    "airplane", "appletvremote.gen4.fill", "applewatch", "arrow.right.doc.on.clipboard",
    "arrow.triangle.2.circlepath", "arrow.up.arrow.down", "arrow.up.forward.app", "arrow.up.left",
    "bell", "bolt", "book", "briefcase", "calendar", "camera", "camera.fill", "car", "cart",
    "character.bubble.fill", "checkmark", "checkmark.circle", "checkmark.circle.fill", "circle.fill",
    "clock", "clock.arrow.circlepath", "cloud", "creditcard", "doc.on.doc", "doc.text", "drop",
    "ellipsis.circle", "envelope", "exclamationmark.triangle.fill", "figure.run", "flag", "flame",
    "folder", "folder.badge.gearshape", "folder.badge.plus", "folder.fill", "gamecontroller",
    "gearshape", "gift", "globe", "hammer", "heart", "heart.fill", "house", "iphone", "leaf",
    "lightbulb", "list.bullet", "location", "map", "message", "mic", "minus.circle.fill", "moon",
    "music.note", "network", "pencil", "person", "person.2", "phone", "phone.fill", "photo",
    "play.fill", "plus", "plus.circle.fill", "plus.magnifyingglass", "plus.square.on.square",
    "questionmark", "questionmark.circle", "questionmark.folder", "rectangle.split.3x1", "ruler.fill",
    "safari.fill", "sidebar.trailing", "sparkles", "square.2.layers.3d.fill", "square.grid.2x2",
    "star", "star.fill", "star.slash", "sun.max", "tag", "tag.fill", "tag.slash", "terminal",
    "text.cursor", "trash", "tray", "tv", "video", "wand.and.stars", "wrench", "xmark",
};

TEST(SymbolCatalogue, EveryProgramSymbolHasItsOwnDrawnGlyph)
{
    // Drawn at the same size and colour as the glyphs below, so a difference can only come from
    // the shape.
    const QImage fallback = SymbolCatalogue::image("no.such.symbol", QSize(32, 32), Qt::black);
    for (const QString& name : kProgramSymbols) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(SymbolCatalogue::contains(name));
        const QImage img = SymbolCatalogue::image(name, QSize(32, 32), Qt::black);
        ASSERT_EQ(img.size(), QSize(32, 32));
        EXPECT_GT(coveredPixels(img), 20);
        EXPECT_NE(img, fallback);
    }
    // Catches the opposite mistake to the loop: a catalogue name that the list lacks. A new symbol
    // must go into both.
    EXPECT_EQ(SymbolCatalogue::names().size(), kProgramSymbols.size() + 3); // + chevrons, search
}

TEST(SymbolCatalogue, UnknownNamesDrawTheFallbackGlyph)
{
    EXPECT_FALSE(SymbolCatalogue::contains("no.such.symbol"));
    EXPECT_FALSE(SymbolCatalogue::contains(""));
    const QImage a = SymbolCatalogue::image("no.such.symbol", QSize(24, 24), Qt::red);
    const QImage b = SymbolCatalogue::image("", QSize(24, 24), Qt::red);
    EXPECT_GT(touchedPixels(a), 20);
    EXPECT_EQ(a, b);
}

TEST(SymbolCatalogue, FillSuffixAndFilledFlagChooseTheFilledVariant)
{
    const QImage outline = SymbolCatalogue::image("star", QSize(48, 48), Qt::black);
    const QImage filledName = SymbolCatalogue::image("star.fill", QSize(48, 48), Qt::black);
    const QImage filledFlag = SymbolCatalogue::image("star", QSize(48, 48), Qt::black, true);
    EXPECT_EQ(filledName, filledFlag);
    // Integer arithmetic rounds the bound down: an outline covering 301 pixels asks for more than
    // 451.
    EXPECT_GT(coveredPixels(filledName), coveredPixels(outline) * 3 / 2);
    // A glyph without a filled variant draws its outline when asked for the filled one.
    EXPECT_EQ(SymbolCatalogue::image("figure.run", QSize(48, 48), Qt::black, true),
              SymbolCatalogue::image("figure.run", QSize(48, 48), Qt::black));
}

TEST(SymbolCatalogue, EveryDrawnPixelCarriesTheTint)
{
    const QColor tint(255, 59, 102);
    const QImage img = SymbolCatalogue::image("heart.fill", QSize(40, 40), tint).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Only opaque pixels are compared exactly, since premultiplied alpha can round the
            // colour of edge pixels.
            if (qAlpha(p) == 255) {
                ++opaque;
                EXPECT_EQ(p, tint.rgba());
            }
        }
    // Without this an empty image would pass, as the loop would compare nothing.
    EXPECT_GT(opaque, 200);

    QColor half = tint;
    half.setAlphaF(0.5f);
    const QImage faded = SymbolCatalogue::image("heart.fill", QSize(40, 40), half);
    // Half of 255 is 127.5, so 126 to 130 is accepted at the middle of the heart.
    EXPECT_NEAR(qAlpha(faded.pixel(20, 20)), 128, 2);
}

TEST(SymbolCatalogue, GlyphIsFittedAndCentredInANonSquareSize)
{
    const QImage img = SymbolCatalogue::image("circle.fill", QSize(60, 20), Qt::black);
    ASSERT_EQ(img.size(), QSize(60, 20));
    // The glyph fits the shorter side, so it stays within about columns 20 to 39. Columns 2 and 57
    // are mirror images and must both be clear.
    EXPECT_EQ(qAlpha(img.pixel(2, 10)), 0);
    EXPECT_EQ(qAlpha(img.pixel(57, 10)), 0);
    EXPECT_GT(qAlpha(img.pixel(30, 10)), 0);
    EXPECT_TRUE(SymbolCatalogue::image("star", QSize(0, 10), Qt::black).isNull());
    // At four bytes a pixel this image would take 40 GB; a null image is expected instead.
    EXPECT_TRUE(SymbolCatalogue::image("star", QSize(100000, 100000), Qt::black).isNull());
}

TEST(SymbolCatalogue, IconDrawsAtTheAskedSizeAndFadesWhenDisabled)
{
    const QIcon icon = SymbolCatalogue::icon("folder.fill", Qt::blue);
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(32, 32)).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.size(), QSize(32, 32));
    // QImage equality also compares the pixel format, hence the conversion.
    EXPECT_EQ(normal, SymbolCatalogue::image("folder.fill", QSize(32, 32), Qt::blue).convertToFormat(normal.format()));
    EXPECT_GT(qAlpha(normal.pixel(16, 18)), qAlpha(disabled.pixel(16, 18)));
    EXPECT_FALSE(SymbolCatalogue::icon("tag").pixmap(QSize(16, 16)).isNull());
}

TEST(SymbolCatalogue, DrawsTheSameGlyphsFromOtherThreads)
{
    QList<QFuture<QImage>> futures;
    for (int i = 0; i < 8; ++i)
        futures.append(QtConcurrent::run([i] {
            // Indices run from 0 to 49 in steps of 7, so the list needs at least 50 names. Sizes
            // run from 33 to 40.
            return SymbolCatalogue::image(kProgramSymbols[i * 7], QSize(33 + i, 33 + i), Qt::darkGreen);
        }));
    // result() waits for its own task only, so the comparison image may be drawn here while later
    // tasks are still drawing.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(futures[i].result(),
                  SymbolCatalogue::image(kProgramSymbols[i * 7], QSize(33 + i, 33 + i), Qt::darkGreen));
}

} // namespace
