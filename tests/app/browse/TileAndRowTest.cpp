/*
 * Checks how one shortcut is turned into what a tile, row or icon shows, from the stored data to
 * the pixels. Some tests compare plain values: decoded icon sizes, geometry, the tile and row
 * models, and the words for a relative date. Others paint into an image in memory and read pixels
 * back, with colours chosen so that the part under test stands out. The painters take a model made
 * beforehand together with the item and the context's icon cache, so a test changes the item
 * first, then makes the model, then paints. Dates are measured from a moment passed in, which
 * keeps the results independent of the real time.
 */
#include "app/browse/IconImageCache.h"
#include "app/browse/RelativeDate.h"
#include "app/browse/ShortcutIconView.h"
#include "app/browse/ShortcutRow.h"
#include "app/browse/ShortcutTile.h"

#include "BrowseFixture.h"
#include "support/HostileImages.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

class TileAndRowTest : public BrowseFixture {};

TEST_F(TileAndRowTest, GlyphFallsBackToASymbolWhenThereIsNoDecodableIcon)
{
    ShortcutItem* item = addItem("Plain");
    EXPECT_EQ(ShortcutGlyph::fallbackSymbol(*item), "square.2.layers.3d.fill");
    // The item still has no icon; being missing is enough to change the symbol.
    item->setIsMissing(true);
    EXPECT_EQ(ShortcutGlyph::fallbackSymbol(*item), "questionmark");

    // No bytes: nothing to decode, the fallback is drawn at once.
    IconImageCache& cache = IconImageCache::of(context());
    const IconImageCache::Icon none = cache.icon(*item, 20, 1);
    EXPECT_TRUE(none.image.isNull());
    EXPECT_FALSE(none.pending);
    // Bytes that are present but unreadable end as a null image too, the same result a caller sees
    // for an item without an icon.
    EXPECT_TRUE(IconImageCache::decode(QByteArray("not an image at all"), 20).isNull());
}

TEST_F(TileAndRowTest, StoredIconsAreDecodedAsRasterImagesWithinTheBoundsOnly)
{
    QTemporaryDir dir;
    // The picture the SVG case names really exists and is readable, so a null result there cannot
    // come from a broken reference.
    const QString secret = dir.filePath("secret.png");
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(secret));
    const struct {
        const char* name;
        QByteArray bytes;
        bool decodes;
    } cases[] = {
        {"PNG", encodedAs(red, "png"), true},
        {"JPEG", encodedAs(red, "jpeg"), true},
        {"TIFF", encodedAs(red, "tiff"), true},
        {"SVG naming a local file", svgDrawingFile(secret), false},
        {"a header claiming 100000 x 100000 pixels", pngClaimingSize(100000, 100000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage icon = IconImageCache::decode(c.bytes, 64);
        // Stops here on a mismatch, because the checks below read a pixel and need an image that
        // is not null.
        ASSERT_EQ(!icon.isNull(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(icon.size(), QSize(64, 64));
            // A threshold instead of exactly 255, since JPEG is lossy and may shift the red
            // slightly.
            EXPECT_GT(QColor(icon.pixel(32, 32)).red(), 240);
        }
    }
}

// Decoded once for the size drawn, already that size, so a paint copies it unscaled.
TEST_F(TileAndRowTest, IconsAreDecodedToTheSideDrawnWithTheirAspectKept)
{
    // Twice as wide as high, so the width is the side that must meet the requested one and the
    // height follows. For side 31 the exact height would be 15.5 and 15 is expected; for side 240
    // the picture is enlarged from 160 x 80 to 240 x 120.
    QImage wide(160, 80, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const struct {
        int side;
        QSize size;
    } cases[] = {{20, QSize(20, 10)}, {31, QSize(31, 15)}, {160, QSize(160, 80)}, {240, QSize(240, 120)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const QImage icon = IconImageCache::decode(encodedAs(wide, "png"), c.side);
        EXPECT_EQ(icon.size(), c.size);
        EXPECT_EQ(icon.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST_F(TileAndRowTest, IconGeometryOfBothStyles)
{
    // The standalone style takes its sizes from the square's side: the radius is 0.24 of it and
    // the glyph 0.64, so 32 gives 7.68 and 20.48, and 76 gives 18.24 and 48.64. The glyph stays
    // centred, and the symbol is padded by 0.08 of the glyph's width, not of the square's.
    const auto standalone = ShortcutIconView::geometry(QRectF(0, 0, 32, 32), ShortcutIconView::Style::standalone);
    EXPECT_DOUBLE_EQ(standalone.cornerRadius, 7.68);
    EXPECT_DOUBLE_EQ(standalone.glyph.width(), 20.48);
    EXPECT_EQ(standalone.glyph.center(), QPointF(16, 16));
    EXPECT_DOUBLE_EQ(ShortcutGlyph::symbolPadding(standalone.glyph.width()), 0.08 * 20.48);
    const auto large = ShortcutIconView::geometry(QRectF(0, 0, 76, 76), ShortcutIconView::Style::standalone);
    EXPECT_DOUBLE_EQ(large.cornerRadius, 18.24);
    EXPECT_DOUBLE_EQ(large.glyph.width(), 48.64);
    // A badge has no surround: the glyph fills the whole rectangle and there is no corner to
    // round.
    const auto badge = ShortcutIconView::geometry(QRectF(0, 0, 20, 20), ShortcutIconView::Style::badge);
    EXPECT_EQ(badge.glyph, QRectF(0, 0, 20, 20));
    EXPECT_EQ(badge.cornerRadius, 0);
}

TEST_F(TileAndRowTest, BadgesDrawNoBackgroundAndStandaloneIconsTheirGradient)
{
    ShortcutItem* item = addItem("Red", "#FF0000");
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before pixels
        // are read or the image is filled again.
        QPainter p(&image);
        ShortcutIconView::paint(p, QRectF(0, 0, 40, 40), *item, ShortcutIconView::Style::badge, IconImageCache::of(context()));
    }
    // The corner of a badge stays clear; the white symbol sits in the middle.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        ShortcutIconView::paint(p, QRectF(0, 0, 40, 40), *item, ShortcutIconView::Style::standalone, IconImageCache::of(context()));
    }
    // Row 2 lies above the symbol: in a 40 pixel square the glyph is 25.6 high and starts about 7
    // pixels down, so this pixel shows the background alone. Column 20 is halfway across, clear of
    // the rounded corners.
    const QColor edge = image.pixelColor(20, 2);
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 60);
    // Rounded corners: the very corner pixel is outside the square's shape.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST_F(TileAndRowTest, TileGeometryScalesWithItsWidth)
{
    // At width 100 a measure reads directly as its share of the width in per cent, for example
    // 14.2 for the badge. The height is compared with a tolerance because 68.49 is a rounded
    // figure.
    const TileGeometry g = TileGeometry::forWidth(100);
    EXPECT_NEAR(g.height, 68.49, 0.01);
    EXPECT_DOUBLE_EQ(g.cornerRadius, 14.5);
    EXPECT_DOUBLE_EQ(g.badge, 14.2);
    EXPECT_DOUBLE_EQ(g.paddingSides, 11.3);
    EXPECT_DOUBLE_EQ(g.paddingTop, 9);
    EXPECT_DOUBLE_EQ(g.paddingBottom, 10);
    EXPECT_DOUBLE_EQ(g.nameFont, 9.7);
    EXPECT_DOUBLE_EQ(g.runCircle, 14.5);
    EXPECT_DOUBLE_EQ(g.cornerSymbol, 7.5);
    EXPECT_DOUBLE_EQ(g.playShift, 0.6);
    EXPECT_DOUBLE_EQ(g.dot, 4);
}

TEST_F(TileAndRowTest, TileCornerPrecedence)
{
    ShortcutItem* item = addItem("Star");
    item->setIsFavorite(true);
    // The item is a favourite in all four cases, so the star shows just when nothing outranks it:
    // running beats hovering, and hovering beats the star. With both flags set the corner is the
    // spinner, not the run button.
    struct Case { bool hovering, running; TileModel::Corner corner; };
    for (const Case& c : {Case{false, false, TileModel::Corner::star}, Case{true, false, TileModel::Corner::runButton},
                          Case{true, true, TileModel::Corner::spinner}, Case{false, true, TileModel::Corner::spinner}})
        EXPECT_EQ(TileModel::make(*item, false, c.hovering, c.running, Qt::blue).corner, c.corner)
            << c.hovering << c.running;
    item->setIsFavorite(false);
    EXPECT_EQ(TileModel::make(*item, false, false, false, Qt::blue).corner, TileModel::Corner::none);
    item->setIsMissing(true);
    // Being missing fades the tile but does not take the run button away under the pointer.
    const TileModel missing = TileModel::make(*item, false, true, false, Qt::blue);
    EXPECT_EQ(missing.corner, TileModel::Corner::runButton);
    EXPECT_DOUBLE_EQ(missing.opacity, 0.55);
    EXPECT_EQ(TileModel::runHelp("Star"), "Run Star");
}

// A missing tile is faded as one picture: its selection ring as much as its card.
TEST_F(TileAndRowTest, SelectedMissingTileIsFadedAsAWhole)
{
    // Red card and blue accent, so the colour of a pixel tells the selection ring from the card.
    ShortcutItem* item = addItem("Gone", "#FF0000");
    const TileGeometry g = TileGeometry::forWidth(160);
    const QColor accent(0, 0, 255);
    const auto drawn = [&](bool missing) {
        // Must come before TileModel::make, which reads the opacity's cause from the item.
        item->setIsMissing(missing);
        QImage image(200, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        ShortcutTilePainter::paint(p, QPointF(10.5, 10), g, TileModel::make(*item, true, false, false, accent), *item,
                                   IconImageCache::of(context()), accent);
        // The painter has to let go of the image before it is returned.
        p.end();
        return image;
    };
    const QImage present = drawn(false);
    const QImage missing = drawn(true);
    // On the ring (left edge, halfway down) and in the card's middle.
    for (const QPoint at : {QPoint(11, 10 + int(g.height / 2)), QPoint(10 + int(g.width / 2), 10 + int(g.height / 2))}) {
        EXPECT_EQ(qAlpha(present.pixel(at)), 255) << at.x();
        // 0.55 of 255 is about 140. Were ring and card faded one by one, the places where they
        // overlap would come out denser: 1 - 0.45 x 0.45 is about 0.80, or 203, well outside the
        // tolerance of 3.
        EXPECT_NEAR(qAlpha(missing.pixel(at)), 0.55 * 255, 3) << at.x();
    }
    // The ring keeps its colour, only fainter.
    const QColor ring = QColor::fromRgba(missing.pixel(11, 10 + int(g.height / 2))).toRgb();
    EXPECT_GT(ring.blue(), ring.red());
}

TEST_F(TileAndRowTest, TileDotsAndPlayColour)
{
    ShortcutItem* item = addItem("Tagged", "");
    // Seven tags for five dots, so the limit is exercised, and the first tag carries a colour that
    // cannot be parsed.
    for (int i = 0; i < 7; ++i)
        item->addTag(addTag(QStringLiteral("Tag %1").arg(i), i == 0 ? QString("nonsense") : QString("#00FF00")));
    const TileModel tile = TileModel::make(*item, true, false, false, QColor(Qt::blue));
    ASSERT_EQ(tile.dots.size(), 5);
    EXPECT_EQ(tile.dots[0], QColor(Qt::blue)); // unreadable tag colour: the accent
    EXPECT_EQ(tile.dots[1], QColor(0, 255, 0));
    EXPECT_EQ(tile.playColor, toColor(RGB{0.45, 0.45, 0.5}));
    EXPECT_TRUE(tile.selected);
    EXPECT_TRUE(TileModel::make(*addItem("Bare"), false, false, false, Qt::blue).dots.isEmpty());
}

TEST_F(TileAndRowTest, RowSubtitleFolderAndChips)
{
    ShortcutItem* item = addItem("Row");
    item->setActionCount(1);
    EXPECT_EQ(RowModel::make(*item, false, Qt::blue).subtitleParts, QStringList{"1 actions"});
    item->setActionCount(5);
    // Sets the folder name that is shown as long as the item is in no library folder; once Work is
    // set below, it takes the place of Home.
    item->setNativeFolderName("Home");
    EXPECT_EQ(RowModel::make(*item, false, Qt::blue).subtitleParts, (QStringList{"5 actions", "·", "Home"}));
    LibraryFolder* work = addFolder("Work");
    item->setFolder(work);
    EXPECT_EQ(RowModel::make(*item, false, Qt::blue).subtitleParts, (QStringList{"5 actions", "·", "Work"}));
    // A subtitle of its own replaces the action count as the first part.
    item->setSubtitle("Does things");
    EXPECT_EQ(RowModel::make(*item, false, Qt::blue).subtitleParts.first(), "Does things");

    // Added in reverse so that the order of the chips proves sorting by name. Six tags give four
    // chips, a to d; e and f are dropped.
    for (const char* name : {"f", "e", "d", "c", "b", "a"})
        item->addTag(addTag(name));
    const RowModel row = RowModel::make(*item, true, Qt::blue);
    ASSERT_EQ(row.chips.size(), 4);
    EXPECT_EQ(row.chips[0].name, "a");
    EXPECT_EQ(row.chips[3].name, "d");
    EXPECT_TRUE(row.running);
    // The item has no last run, which leaves the text unset instead of empty.
    EXPECT_FALSE(row.lastRunText.has_value());
}

TEST_F(TileAndRowTest, RowMarksAndLastRun)
{
    ShortcutItem* item = addItem("Marked");
    item->setIsFavorite(true);
    item->setIsMissing(true);
    // Just after midnight, so the last run lies on the day before.
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(1, 0), Qt::LocalTime);
    // Three hours before 01:00 is 22:00 on the 14th, and the text still counts hours and does not
    // say yesterday.
    item->setLastRunAt(now.addSecs(-3 * 3600));
    RowModel row = RowModel::make(*item, false, Qt::blue, now);
    EXPECT_TRUE(row.favorite);
    EXPECT_TRUE(row.missing);
    EXPECT_EQ(row.lastRunText, QString("3 hours ago"));
    item->setLastRunAt(now.addDays(-3));
    EXPECT_EQ(RowModel::make(*item, false, Qt::blue, now).lastRunText, QString("3 days ago"));
}

TEST(RelativeDateTest, NamedAndCountedDistances)
{
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime).toUTC();
    // Offsets from now, negative for the past. Counts are cut down to whole units: 125 seconds is
    // 2 minutes, 30 days is 4 weeks, 800 days is 2 years. A single day, week, month or year gets a
    // name such as yesterday or next month, while a single minute or hour stays a number.
    struct Case { qint64 seconds; const char* text; };
    for (const Case& c : {Case{-10, "now"}, Case{-60, "1 minute ago"}, Case{-125, "2 minutes ago"},
                          Case{-3 * 3600, "3 hours ago"}, Case{-86400, "yesterday"}, Case{-3 * 86400, "3 days ago"},
                          Case{-8 * 86400, "last week"}, Case{-21 * 86400, "3 weeks ago"}, Case{-30 * 86400, "4 weeks ago"},
                          Case{-40 * 86400, "last month"}, Case{-100 * 86400, "3 months ago"},
                          Case{-400 * 86400, "last year"}, Case{-800 * 86400, "2 years ago"}, Case{2 * 86400, "in 2 days"},
                          Case{3600, "in 1 hour"}, Case{40 * 86400, "next month"}})
        EXPECT_EQ(RelativeDate::text(now.addSecs(c.seconds), now), QString::fromUtf8(c.text)) << c.seconds;
}

// The words follow the time between the two moments, not the calendar days they fall on, so
// they read the same at every hour: just after midnight and just before it.
TEST(RelativeDateTest, MidnightBetweenChangesNothing)
{
    // Times of day close to midnight make calendar days and elapsed time disagree. From 00:30 on
    // the 15th, 47 hours back is 01:30 on the 13th, two dates earlier, yet under two full days and
    // so yesterday; 49 hours back is three dates earlier and reads 2 days ago.
    struct Case { QTime localNow; qint64 seconds; const char* text; };
    for (const Case& c : {Case{QTime(0, 30), -3 * 3600, "3 hours ago"}, Case{QTime(0, 30), -23 * 3600, "23 hours ago"},
                          Case{QTime(0, 30), -47 * 3600, "yesterday"}, Case{QTime(0, 30), -49 * 3600, "2 days ago"},
                          Case{QTime(0, 30), -6 * 86400 - 23 * 3600, "6 days ago"},
                          Case{QTime(23, 30), 3 * 3600, "in 3 hours"}, Case{QTime(23, 30), 47 * 3600, "tomorrow"},
                          Case{QTime(23, 59), -2 * 3600, "2 hours ago"}}) {
        const QDateTime now = QDateTime(QDate(2026, 6, 15), c.localNow, Qt::LocalTime);
        EXPECT_EQ(RelativeDate::text(now.addSecs(c.seconds), now), QString::fromUtf8(c.text))
            << c.localNow.toString().toStdString() << " " << c.seconds;
    }
}

// Cards of new colours blend into the outline kept for their size, and look as the outline
// filled with their gradient and stroked with the faint edge.
TEST_F(TileAndRowTest, CardsOfNewColoursReuseTheirSizesOutline)
{
    // The outline count below needs a size not drawn before in this process. Another test painting
    // a tile of this width at the same pixel ratio could leave its outline behind, and the
    // expected increase of one would not come.
    const TileGeometry g = TileGeometry::forWidth(143.7);
    const QPointF origin(10.5, 6.5);
    const QColor accent(0, 0, 255);
    // Paints a tile through the painter under test and hands back the model's gradient too, so
    // that the reference picture is drawn from the very same colours.
    const auto tile = [&](qreal dpr, const QString& top, const QString& bottom) {
        ShortcutItem* item = addItem(top + bottom);
        item->setIconTopHex(top);
        item->setIconBottomHex(bottom);
        // The image is sized in device pixels, 360 x 240 at ratio 2, while the ratio set on it
        // lets the painter go on using the same logical coordinates.
        QImage image((QSizeF(180, 120) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const TileModel model = TileModel::make(*item, false, false, false, accent);
        ShortcutTilePainter::paint(p, origin, g, model, *item, IconImageCache::of(context()), accent);
        return std::pair(image, model.gradient);
    };
    // The reference: the card drawn directly from its shape, without any kept outline.
    const auto outlined = [&](qreal dpr, const IconGradient& colours) {
        QImage image((QSizeF(180, 120) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = g.card(origin);
        QLinearGradient fill(card.topLeft(), card.bottomLeft());
        fill.setColorAt(0, toColor(colours.top));
        fill.setColorAt(1, toColor(colours.bottom));
        p.fillPath(g.cardShape(origin), fill);
        p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.08)), 0.5));
        // Half of the 0.5 wide pen falls on either side of its path, so moving the path in by 0.25
        // keeps the stroke inside the card. The radius shrinks by the same amount to stay parallel
        // to the card's edge.
        p.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), g.cornerRadius - 0.25, g.cornerRadius - 0.25);
        return image;
    };
    // Gives the largest difference in any one channel over the area, so a single wrong pixel is
    // enough to fail and cannot be averaged away. The bounds are inclusive, as QRect's bottom and
    // right are.
    const auto near = [](const QImage& a, const QImage& b, const QRect& area) {
        int worst = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        return worst;
    };
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        // The counters run on across tiles and tests, so the checks compare with their values from
        // before this round.
        const int outlines = ShortcutTilePainter::cardOutlinesDrawn();
        const int cards = ShortcutTilePainter::cardsDrawn();
        for (const auto& [top, bottom] : {std::pair("#FF0000", "#0000FF"), std::pair("#10A050", "#F0E020"), std::pair("#000000", "#FFFFFF")}) {
            SCOPED_TRACE(top);
            const auto [drawn, colours] = tile(dpr, top, bottom);
            // The badge's corner of the card holds the symbol; the rest is the card alone, the
            // name's lines aside.
            const QRect card = g.card(origin).toAlignedRect();
            // Multiplied by the ratio because pixel() addresses device pixels, whereas the
            // geometry is in logical ones. This strip runs across the card from its top edge down
            // to the top of the badge.
            const QRect above(QPoint(card.left(), card.top()) * dpr, QPoint(card.right(), int(g.badgeRect(origin).top())) * dpr);
            // Starts 2 units right of the badge to stay clear of its symbol and ends at the bottom
            // of the corner mark's rectangle, above the name. The corner itself is empty, as the
            // item is neither favourite, hovered nor running.
            const QRect rightSide(QPoint(int(g.badgeRect(origin).right()) + 2, card.top()) * dpr,
                                  QPoint(card.right(), int(g.cornerRect(origin).bottom())) * dpr);
            const QImage expected = outlined(dpr, colours);
            // Up to 2 of 255 is allowed for rounding when the colours are blended into the kept
            // outline.
            EXPECT_LE(near(drawn, expected, above), 2);
            EXPECT_LE(near(drawn, expected, rightSide), 2);
        }
        // Three colour pairs mean three new cards but one outline. The second ratio adds one
        // outline again, so outlines are kept per ratio as well as per size.
        EXPECT_EQ(ShortcutTilePainter::cardsDrawn(), cards + 3);
        EXPECT_EQ(ShortcutTilePainter::cardOutlinesDrawn(), outlines + 1);
    }
}

// A tile's name is drawn as written, markup and all: kept as static text, it is never rich text.
TEST_F(TileAndRowTest, TileNamesAreDrawnAsPlainText)
{
    const TileGeometry g = TileGeometry::forWidth(156);
    const QColor accent(0, 0, 255);
    QFont font;
    // The name's width is measured with this font further down, so size and weight have to match
    // what the painter uses for the name.
    font.setPixelSize(std::max(1, int(std::round(g.nameFont))));
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    for (const QString& name : {QStringLiteral("<b>Wide</b>"), QStringLiteral("a &lt; b"), QStringLiteral("Plain")}) {
        SCOPED_TRACE(name.toStdString());
        ShortcutItem* item = addItem(name, "#000000");
        // Card and background are both black, which leaves the white name as the bright part of
        // the rows scanned below. The card's faint white edge stays far under the threshold of
        // 128.
        item->setIconTopHex(QStringLiteral("#000000"));
        item->setIconBottomHex(QStringLiteral("#000000"));
        QImage image(180, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            p.setFont(font);
            ShortcutTilePainter::paint(p, QPointF(0, 0), g, TileModel::make(*item, false, false, false, accent), *item,
                                       IconImageCache::of(context()), accent);
        }
        // The white ink below the badge, left to right.
        int left = image.width(), right = -1;
        // Scans from just under the badge to just above the card's bottom edge. The empty origin
        // is the same (0, 0) the tile was painted at.
        for (int y = int(g.badgeRect({}).bottom()) + 4; y < int(g.height) - 2; ++y)
            for (int x = 0; x < int(g.width); ++x)
                if (qGray(image.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // With no ink found, left is still the image width and right is -1, so this fails before a
        // meaningless width is compared.
        ASSERT_GE(right, left);
        // Read as markup, the first name would shrink to the width of Wide and the second to that
        // of a < b, far more than 3 pixels off. The tolerance covers the gap between a text's
        // advance and its visible ink.
        EXPECT_NEAR(right - left + 1, metrics.horizontalAdvance(name), 3);
    }
}
