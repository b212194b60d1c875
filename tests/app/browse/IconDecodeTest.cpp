#include "app/browse/IconImageCache.h"
#include "app/browse/BrowseStyle.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "app/browse/ShortcutIconView.h"
#include "app/browse/ShortcutTile.h"

#include "BrowseFixture.h"
#include "support/HostileImages.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

// Icons are decoded on a pool thread, never in a paint: what a cell draws meanwhile, what it
// draws when the icon arrives, decodes shared by content, writes and closing during a decode.
class IconDecodeTest : public BrowseFixture {
protected:
    static void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    static QByteArray solid(const QColor& colour)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        return encodedAs(image, "png");
    }
    std::unique_ptr<ShortcutCollectionView> open(ObjectContext& in)
    {
        auto view = std::make_unique<ShortcutCollectionView>(in, navigation, *defaults, services);
        view->resize(900, 640);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return view;
    }
    // The item's cell as the view draws it now: a paint that returns before the event loop turns
    // again, so no decode can arrive during it.
    static QImage drawnCell(const ShortcutCollectionView& view, const ShortcutItem* item)
    {
        const QRect cell = view.listView()->visualRect(view.indexOf(item));
        return view.listView()->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The cell as the tile painter draws the shortcut afresh.
    static QImage paintedCell(const ShortcutCollectionView& view, const ShortcutItem* item)
    {
        QWidget* viewport = view.listView()->viewport();
        const QRect cell = view.listView()->visualRect(view.indexOf(item));
        QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(viewport->palette().color(viewport->backgroundRole()));
        QPainter painter(&image);
        painter.setFont(viewport->font());
        const QColor accent = BrowseStyle::accent(viewport->palette());
        ShortcutTilePainter::paint(painter, view.delegate()->cardOrigin(cell) - cell.topLeft(),
                                   TileGeometry::forWidth(view.delegate()->tileWidth),
                                   TileModel::make(*item, false, false, false, accent), *item, *view.iconCache(), accent);
        return image;
    }
    // The colour in the middle of the tile's icon, in a picture of its cell.
    static QColor iconColour(const ShortcutCollectionView& view, const ShortcutItem* item, const QImage& cellImage)
    {
        const QRect cell = view.listView()->visualRect(view.indexOf(item));
        const TileGeometry g = TileGeometry::forWidth(view.delegate()->tileWidth);
        const QPointF middle = g.badgeRect(view.delegate()->cardOrigin(cell) - cell.topLeft()).center();
        return cellImage.pixelColor((middle * cellImage.devicePixelRatio()).toPoint());
    }
    static bool isRed(const QColor& c) { return c.red() > 220 && c.green() < 40 && c.blue() < 40; }
    static bool isGreen(const QColor& c) { return c.green() > 220 && c.red() < 40 && c.blue() < 40; }
};

TEST_F(IconDecodeTest, APaintDrawsTheCardWhileTheIconDecodesAndOnlyItsCellAgainWhenItArrives)
{
    ShortcutItem* item = addItem("Pictured", "#3478F6");
    addItem("Beside it", "#3478F6")->setLibraryOrder(1);
    context().save();
    auto view = open(context());
    IconImageCache& cache = *view->iconCache();
    item->setIconData(solid(Qt::red));

    const QImage pending = drawnCell(*view, item);
    EXPECT_EQ(cache.decodeCount(), 0);
    EXPECT_FALSE(isRed(iconColour(*view, item, pending))) << "the paint decoded the icon";

    PaintRecorder recorder;
    view->listView()->viewport()->installEventFilter(&recorder);
    QTRY_COMPARE(cache.decodeCount(), 1);
    settle();
    view->listView()->viewport()->removeEventFilter(&recorder);
    const QRegion cell(view->listView()->visualRect(view->indexOf(item)));
    ASSERT_FALSE(recorder.regions.isEmpty());
    for (const QRegion& painted : recorder.regions)
        EXPECT_TRUE((painted - cell).isEmpty()) << "painted outside the cell whose icon arrived";
    const QImage arrived = drawnCell(*view, item);
    EXPECT_TRUE(isRed(iconColour(*view, item, arrived)));
    EXPECT_EQ(arrived, paintedCell(*view, item));

    // The detail pane's icon too paints without it, and again once it arrives.
    ShortcutItem* other = addItem("Detailed", "#3478F6");
    other->setIconData(solid(Qt::green));
    ShortcutDetailView detail(context(), services);
    detail.resize(380, 700);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    detail.setItem(other);
    ShortcutIconView* icon = detail.iconView();
    const auto middleOfIcon = [&] {
        const QImage image = icon->grab().toImage();
        return image.pixelColor(image.rect().center());
    };
    EXPECT_FALSE(isGreen(middleOfIcon())) << "the paint decoded the icon";
    QTRY_VERIFY(isGreen(middleOfIcon()));
    EXPECT_GE(cache.decodeCount(), 2) << "the pane's icon came from the store's cache";
}

TEST_F(IconDecodeTest, ShortcutsSharingOneIconsBytesDecodeItOnceForEveryWindow)
{
    const QByteArray png = solid(Qt::red);
    QList<ShortcutItem*> items;
    for (int i = 0; i < 40; ++i) {
        ShortcutItem* item = addItem(QStringLiteral("Item %1").arg(i));
        item->setLibraryOrder(i);
        // Each its own copy of the bytes, as each record loads its own.
        item->setIconData(QByteArray(png.constData(), png.size()));
        items << item;
    }
    context().save();
    auto first = open(context());
    auto second = open(context());
    IconImageCache& cache = *first->iconCache();
    QTRY_COMPARE(cache.decodeCount(), 1);
    settle();
    EXPECT_EQ(second->iconCache(), &cache);
    int drawn = 0;
    for (const ShortcutCollectionView* view : {first.get(), second.get()})
        for (ShortcutItem* item : std::as_const(items)) {
            const QRect cell = view->listView()->visualRect(view->indexOf(item));
            if (!view->listView()->viewport()->rect().contains(cell))
                continue;
            ++drawn;
            EXPECT_TRUE(isRed(iconColour(*view, item, drawnCell(*view, item)))) << item->name().toStdString();
        }
    EXPECT_GT(drawn, 20);
    EXPECT_EQ(cache.decodeCount(), 1);
}

// Icon writes while decodes run end as written one at a time: the last icon written is drawn.
TEST_F(IconDecodeTest, AnIconWrittenWhileItsDecodeRunsEndsDrawnAsTheLastOneWritten)
{
    ShortcutItem* item = addItem("Changing", "#3478F6");
    context().save();
    auto view = open(context());
    IconImageCache& cache = *view->iconCache();
    item->setIconData(solid(Qt::red));
    drawnCell(*view, item);
    item->setIconData(solid(Qt::green));
    drawnCell(*view, item);
    QTRY_COMPARE(cache.decodeCount(), 2);
    settle();
    const QImage last = drawnCell(*view, item);
    EXPECT_TRUE(isGreen(iconColour(*view, item, last)));
    EXPECT_EQ(last, paintedCell(*view, item));
    // The first icon again: its decode is kept by its bytes, so it is drawn at once.
    item->setIconData(solid(Qt::red));
    EXPECT_TRUE(isRed(iconColour(*view, item, drawnCell(*view, item))));
    EXPECT_EQ(cache.decodeCount(), 2);
}

TEST_F(IconDecodeTest, AWindowOrTheStoreGoingWhileDecodesRun)
{
    ShortcutItem* item = addItem("Pictured", "#3478F6");
    item->setIconData(solid(Qt::red));
    context().save();
    // The window closes before its decode returns: the decode is kept for the store's next window.
    open(context()).reset();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    settle();
    auto view = open(context());
    EXPECT_TRUE(isRed(iconColour(*view, item, drawnCell(*view, item))));
    EXPECT_EQ(view->iconCache()->decodeCount(), 1);
    view.reset();

    // The store closes with its window while decodes run: their results go nowhere.
    auto other = std::make_unique<TestStore>();
    for (int i = 0; i < 20; ++i) {
        auto* shortcut = other->context().insert(std::make_unique<ShortcutItem>(QStringLiteral("other-%1").arg(i), QStringLiteral("Other")));
        shortcut->setIconData(solid(QColor(i * 10, 0, 0)));
    }
    other->context().save();
    auto otherView = open(other->context());
    int pending = 0;
    for (ShortcutItem* shortcut : otherView->model()->items())
        pending += IconImageCache::of(other->context()).icon(*shortcut, 20, 1).pending;
    EXPECT_GT(pending, 0);
    otherView.reset();
    other.reset();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    settle();
    // The first store's cache is untouched by them.
    EXPECT_EQ(IconImageCache::of(context()).decodeCount(), 1);
}
