/*
 * Checks how a launch brings the icons of a store up to format 4: the step to 2 analyses colours,
 * the step to 3 crops the images, and the step to 4 swaps the top and bottom colours. The format
 * number in the user defaults decides where a launch begins, so tests set it to choose their
 * starting point. Image work goes into a queue that the test empties by hand, which lets it change
 * items between the start of a chunk and the arrival of its results. One set of upgrades does its
 * launch work once, so a later launch is played by building a new set on the same store.
 */
#include "integration/IconFormatUpgrades.h"

#include "integration/IconProcessing.h"
#include "platform/ImageDecoder.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTest>

#include <deque>

namespace {

// A tile in two flat halves with a white square glyph on it, as PNG; a margin leaves a
// transparent border around the tile.
QByteArray iconPNG(const QColor& top, const QColor& bottom, int glyphInset = 44, int margin = 0)
{
    // With the default inset of 44 the glyph is 40 pixels wide, 128 less twice 44. A margin of 16
    // leaves a tile of 96 pixels in two halves of 48.
    const int side = 128;
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // image is saved.
        QPainter painter(&image);
        const int tile = side - 2 * margin;
        painter.fillRect(margin, margin, tile, tile / 2, top);
        painter.fillRect(margin, margin + tile / 2, tile, tile - tile / 2, bottom);
        painter.fillRect(glyphInset, glyphInset, side - 2 * glyphInset, side - 2 * glyphInset, Qt::white);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Image work that waits until the test lets it run, so a test can change items meanwhile.
class ManualBackground {
public:
    // The returned function refers to this object, which therefore has to outlive the upgrades
    // that use it.
    IconFormatUpgrades::Background function()
    {
        return [this](std::function<void()> work, std::function<void()> apply) { m_pending.push_back({work, apply}); };
    }
    bool idle() const { return m_pending.empty(); }
    int started() const { return m_started; }
    void step()
    {
        ASSERT_FALSE(m_pending.empty());
        // The pair is copied and taken off the queue before it runs, because applying one chunk
        // may queue the next.
        auto [work, apply] = m_pending.front();
        m_pending.pop_front();
        ++m_started;
        work();
        apply();
    }
    // Also runs what is queued along the way, so on return the whole chain of chunks is done.
    void drain()
    {
        while (!m_pending.empty()) step();
    }

private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_pending;
    int m_started = 0;
};

// The order of the members matters: makeUpgrades() runs while the fixture is being built and uses
// the context, the defaults and the background, so these stand before upgrades.
class IconUpgrades : public ::testing::Test {
protected:
    TestStore store;
    ObjectContext& ctx = store.context();
    QTemporaryDir defaultsDir;
    UserDefaults defaults{defaultsDir.path() + "/defaults.ini"};
    ManualBackground background;
    std::unique_ptr<IconFormatUpgrades> upgrades = makeUpgrades();

    const QByteArray redBlue = iconPNG(QColor(200, 30, 30), QColor(30, 30, 200));
    // The margin of 16 gives this icon a transparent border, while redBlue fills its square to the
    // edge.
    const QByteArray greenGrey = iconPNG(QColor(20, 160, 60), QColor(90, 90, 90), 30, 16);

    std::unique_ptr<IconFormatUpgrades> makeUpgrades()
    {
        auto u = std::make_unique<IconFormatUpgrades>(&ctx, &defaults);
        u->setBackground(background.function());
        return u;
    }
    // A second launch: a new set of upgrades on the same store and defaults.
    void relaunch() { upgrades = makeUpgrades(); }

    // Writes the number straight into the defaults; format() reads it back through the upgrades,
    // as a launch would.
    void setFormat(int format) { defaults.setValue(IconFormatUpgrades::iconFormatVersionKey, format); }
    int format() const { return upgrades->storedFormat(); }

    // Left without colours, the item is one that the step to format 2 selects for analysis. It is
    // saved here, so later unsaved changes come from the upgrades or from the test itself. The
    // context owns the returned item.
    ShortcutItem* item(const QString& identifier, std::optional<QByteArray> icon, const QString& top = {},
                       const QString& bottom = {})
    {
        auto* i = ctx.insert(std::make_unique<ShortcutItem>(identifier, identifier));
        i->setIconData(icon);
        i->setIconTopHex(top);
        i->setIconBottomHex(bottom);
        ctx.save();
        return i;
    }

    void launch()
    {
        bool done = false;
        upgrades->runLaunchUpgrades([&] { done = true; });
        background.drain();
        ASSERT_TRUE(done);
    }

    // The expected colours come from the same processing that the upgrades use, so these tests
    // check which item gets which result, not the analysis itself.
    static IconProcessing::Result analysed(const QByteArray& bytes)
    {
        auto result = IconProcessing::process(bytes);
        EXPECT_TRUE(result.has_value());
        return result.value_or(IconProcessing::Result{});
    }
};

// Counts the property changes made to stored objects while the action runs. The connection is
// undone before returning because its callback refers to the local count.
int changes(ObjectContext& ctx, const std::function<void()>& action)
{
    int count = 0;
    auto c = QObject::connect(&ctx, &ObjectContext::objectChanged, [&] { ++count; });
    action();
    QObject::disconnect(c);
    return count;
}

} // namespace

TEST_F(IconUpgrades, AStoreAtTheCurrentFormatIsLeftAlone)
{
    setFormat(5);
    item("A", redBlue);
    item("B", redBlue, "#111111", "#222222");
    // Item A has an icon without colours and would be analysed at a lower format, so no change at
    // all means the number alone decided.
    EXPECT_EQ(changes(ctx, [&] { launch(); }), 0);
    EXPECT_EQ(background.started(), 0);
    EXPECT_EQ(format(), 5) << "nothing lowers the number";
}

TEST_F(IconUpgrades, AnEmptyStoreStoresEachFormatInTurn)
{
    // With no items there is no image work, and each step stores its number at once. The empty
    // callback is allowed.
    upgrades->upgradeIconFormatTo2({});
    EXPECT_EQ(format(), 2);
    upgrades->upgradeIconFormatTo3({});
    EXPECT_EQ(format(), 3);
    upgrades->upgradeIconFormatTo4();
    EXPECT_EQ(format(), 4);
    EXPECT_FALSE(defaults.contains(IconFormatUpgrades::coloursSwappedKey));
    EXPECT_EQ(background.started(), 0);
}

TEST_F(IconUpgrades, AtFormat3OnlyTheColoursAreSwapped)
{
    // The steps to 2 and 3 count as done, which leaves only the swap.
    setFormat(3);
    ShortcutItem* coloured = item("A", redBlue, "#0000C8", "#C81E1E");
    ShortcutItem* plain = item("B", redBlue);
    launch();
    EXPECT_EQ(coloured->iconTopHex(), "#C81E1E");
    EXPECT_EQ(coloured->iconBottomHex(), "#0000C8");
    EXPECT_EQ(coloured->iconData(), redBlue) << "no crop at format 3";
    // Two empty colours stay empty when swapped.
    EXPECT_TRUE(plain->iconTopHex().isEmpty());
    EXPECT_EQ(format(), 4);
    // The context is opened anew, so the colours below are read from what was saved, not from
    // memory.
    store.reopen();
    EXPECT_EQ(store.context().fetch<ShortcutItem>().first()->iconTopHex(), "#C81E1E") << "saved";
}

TEST_F(IconUpgrades, ALaunchBelowFormat2AnalysesCropsAndSwapsOnlyOldColours)
{
    ShortcutItem* fresh = item("FRESH", redBlue);
    // The stored colours are the wrong way round: #14A03C is the green 20, 160, 60 of the tile's
    // top half, and #5A5A5A the grey 90, 90, 90 of its bottom. The swap puts them right.
    ShortcutItem* old = item("OLD", greenGrey, "#5A5A5A", "#14A03C");
    launch();
    const IconProcessing::Result expected = analysed(redBlue);
    EXPECT_EQ(fresh->iconTopHex(), expected.topHex) << "colours analysed this launch are not swapped";
    EXPECT_EQ(fresh->iconBottomHex(), expected.bottomHex);
    EXPECT_EQ(old->iconTopHex(), "#14A03C");
    EXPECT_EQ(old->iconBottomHex(), "#5A5A5A");
    // The crop is expected to start from the original bytes, so the result can be compared with a
    // crop made here.
    const auto oldCropped = IconFormatUpgrades::squareCropIcons({{"OLD", greenGrey}});
    ASSERT_EQ(oldCropped.size(), 1);
    EXPECT_EQ(old->iconData(), oldCropped.first().second);
    EXPECT_EQ(format(), 4);
}

TEST_F(IconUpgrades, SelectedItemsGoInChunksOf50AndTheNumberIsStoredAfterTheLast)
{
    // 120 items make chunks of 50, 50 and 20, hence the three steps below.
    for (int i = 0; i < 120; ++i) item(QStringLiteral("ID-%1").arg(i), redBlue);
    int saves = 0;
    auto c = QObject::connect(&ctx, &ObjectContext::objectChanged, [&](StoredObject*, int p) {
        // Counts the items that receive a top colour, one change for each: 100 after two chunks.
        if (p == ShortcutItem::IconTopHex) ++saves;
    });
    upgrades->upgradeIconFormatTo2({});
    for (int chunk = 0; chunk < 2; ++chunk) {
        background.step();
        EXPECT_FALSE(ctx.hasChanges()) << "each chunk is saved";
        EXPECT_LT(format(), 2);
    }
    EXPECT_EQ(saves, 100);
    background.step();
    EXPECT_TRUE(background.idle());
    EXPECT_EQ(background.started(), 3);
    EXPECT_EQ(format(), 2);
    QObject::disconnect(c);
}

TEST_F(IconUpgrades, AnAppIconGetsColoursAndACropButKeepsItsImage)
{
    ShortcutItem* app = item("APP", redBlue);
    // Marks the icon as taken from an application. The analysis must leave both the image and this
    // mark as they are.
    app->setIconAppBundleID("com.example.app");
    ctx.save();
    upgrades->upgradeIconFormatTo2({});
    background.drain();
    EXPECT_EQ(app->iconData(), redBlue);
    EXPECT_EQ(app->iconAppBundleID(), "com.example.app");
    EXPECT_EQ(app->iconTopHex(), analysed(redBlue).topHex);
    upgrades->upgradeIconFormatTo3({});
    background.drain();
    EXPECT_EQ(app->iconData(), IconFormatUpgrades::squareCropIcons({{"APP", redBlue}}).first().second);
}

TEST_F(IconUpgrades, OnlyTheFirstOfTwoItemsSharingAnIdentifierReceivesResults)
{
    // Results are matched to items by identifier. The two images differ, so a result given to the
    // wrong item would show in the colour.
    ShortcutItem* first = item("SAME", redBlue);
    ShortcutItem* second = item("SAME", iconPNG(QColor(20, 160, 60), QColor(90, 90, 90)));
    upgrades->upgradeIconFormatTo2({});
    background.drain();
    EXPECT_EQ(first->iconTopHex(), analysed(redBlue).topHex) << "its own result, not the other's";
    EXPECT_TRUE(second->iconTopHex().isEmpty());
}

TEST_F(IconUpgrades, AnIconChangedWhileItsChunkIsAnalysedKeepsTheNewIcon)
{
    const QByteArray appIcon = iconPNG(Qt::yellow, Qt::yellow, 10);
    for (int target : {2, 3}) {
        SCOPED_TRACE(target);
        // Starting one below the target makes the step under test the next one due.
        setFormat(target - 1);
        defaults.setValue(IconFormatUpgrades::coloursSwappedKey, true);
        ShortcutItem* changed = item(QStringLiteral("CHANGED-%1").arg(target), redBlue);
        const QByteArray keptIcon = target == 2 ? redBlue : greenGrey; // analysable; croppable
        ShortcutItem* kept = item(QStringLiteral("KEPT-%1").arg(target), keptIcon);
        if (target == 2) upgrades->upgradeIconFormatTo2({});
        else upgrades->upgradeIconFormatTo3({});
        // The database pass puts an app icon in place meanwhile.
        changed->setIconData(appIcon);
        changed->setIconAppBundleID("com.example.app");
        // The queued work still holds the old image. When its result arrives, the item has another
        // icon, so the result must be dropped.
        background.drain();
        EXPECT_EQ(changed->iconData(), appIcon);
        EXPECT_TRUE(changed->iconTopHex().isEmpty());
        if (target == 2) {
            EXPECT_EQ(kept->iconTopHex(), analysed(keptIcon).topHex) << "the unchanged item is upgraded";
        } else {
            EXPECT_EQ(kept->iconData(), IconFormatUpgrades::squareCropIcons({{"K", keptIcon}}).first().second);
        }
        // An item that was skipped because its icon changed does not hold back the format number.
        EXPECT_EQ(format(), target);
        // Clears the store for the next round. The fetched list is separate from the store, so
        // removing items while going through it does no harm.
        for (ShortcutItem* i : ctx.fetch<ShortcutItem>()) ctx.remove(i);
        ctx.save();
    }
}

TEST_F(IconUpgrades, AFailedFetchRecordsNoFormat)
{
    // Each start puts another step first in line for the failing fetch: the analysis at 0, the
    // crop at 2 and the swap at 3.
    for (int start : {0, 2, 3}) {
        SCOPED_TRACE(start);
        // Without a new set of upgrades, the second and third rounds would do nothing, and the
        // number would stay the same for the wrong reason.
        relaunch();
        setFormat(start);
        defaults.remove(IconFormatUpgrades::coloursSwappedKey);
        ctx.setFetchFailure(QStringLiteral("no fetch"));
        launch();
        EXPECT_EQ(format(), start);
        ctx.setFetchFailure(std::nullopt);
    }
    launch();
    EXPECT_EQ(format(), 3) << "this process ran its upgrades already";
    relaunch();
    launch();
    EXPECT_EQ(format(), 4) << "a later launch retries";
}

TEST_F(IconUpgrades, AFailedChunkSaveRecordsNoFormatAndTheNextLaunchRetries)
{
    ShortcutItem* icon = item("A", redBlue);
    setFormat(1);
    defaults.setValue(IconFormatUpgrades::coloursSwappedKey, true);
    ctx.failNextSaves(2); // the chunk's save and the retry at the end
    upgrades->upgradeIconFormatTo2({});
    background.drain();
    EXPECT_EQ(format(), 1);
    // The colours are in memory but not on disk. Recording format 2 now would keep a later launch
    // from analysing the item again.
    EXPECT_TRUE(ctx.hasChanges());

    ctx.failNextSaves(1); // the chunk's save only: the retry at the end stores it
    // Emptied again, so that the item is selected for a second analysis.
    icon->setIconTopHex(QString());
    upgrades->upgradeIconFormatTo2({});
    background.drain();
    EXPECT_EQ(format(), 2);
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(IconUpgrades, TheColourSwapNeverRunsTwiceOnTheSameColours)
{
    ShortcutItem* old = item("OLD", greenGrey, "#5A5A5A", "#14A03C");
    setFormat(3);

    // The swap cannot be saved: the colours go back, so a later save stores the old order.
    ctx.failNextSaves(1);
    upgrades->upgradeIconFormatTo4();
    EXPECT_EQ(format(), 3);
    EXPECT_EQ(old->iconTopHex(), "#5A5A5A");
    // This save succeeds and stores whatever the context now holds, which has to be the old order
    // for the next launch to swap.
    ctx.save();

    relaunch();
    launch();
    EXPECT_EQ(old->iconTopHex(), "#14A03C");
    EXPECT_EQ(format(), 4);
    relaunch();
    launch();
    EXPECT_EQ(old->iconTopHex(), "#14A03C");
}

// The process may die at any moment of the swap. Whatever had reached the disk by then, the
// next launch ends with the colours swapped exactly once.
struct SwapCrashCase {
    const char* label;
    // Whether the swap's save had committed when the process died.
    bool storeSaved;
};

void PrintTo(const SwapCrashCase& c, std::ostream* os)
{
    *os << c.label;
}

class ColourSwapCrash : public IconUpgrades, public ::testing::WithParamInterface<SwapCrashCase> {};

TEST_P(ColourSwapCrash, TheNextLaunchEndsWithTheColoursSwappedOnce)
{
    item("OLD", greenGrey, "#5A5A5A", "#14A03C");
    setFormat(3);
    // Writes the defaults to their file, so the bytes read below are those from just before the
    // swap.
    defaults.sync();
    QFile before(defaults.filePath());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray defaultsBefore = before.readAll();
    if (!GetParam().storeSaved)
        ctx.failNextSaves(1);
    upgrades->upgradeIconFormatTo4();

    // The crash: the store keeps what its last save committed; the user defaults lose whatever
    // they were given since the swap began (the next launch reads them as they were before).
    upgrades.reset();
    // A separate file, because the fixture's defaults object is still alive and may write to its
    // own.
    QFile after(defaultsDir.filePath(QStringLiteral("after-the-crash.ini")));
    ASSERT_TRUE(after.open(QIODevice::WriteOnly));
    after.write(defaultsBefore);
    after.close();
    // These defaults still say format 3 even when the swap was saved, so the next launch can learn
    // only from the store that the swap has been done.
    UserDefaults nextDefaults(after.fileName());
    ObjectContext& next = store.reopen();
    IconFormatUpgrades nextLaunch(&next, &nextDefaults);
    nextLaunch.setBackground(background.function());
    bool done = false;
    nextLaunch.runLaunchUpgrades([&] { done = true; });
    background.drain();
    ASSERT_TRUE(done);

    const QList<ShortcutItem*> items = next.fetch<ShortcutItem>();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->iconTopHex(), "#14A03C");
    EXPECT_EQ(items.first()->iconBottomHex(), "#5A5A5A");
    EXPECT_EQ(nextLaunch.storedFormat(), 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourSwapCrash,
                         ::testing::Values(SwapCrashCase{"beforeTheSwapIsSaved", false},
                                           SwapCrashCase{"afterTheSwapIsSaved", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(IconUpgrades, ALaunchEndingBeforeFormat4DoesNotSwapTheNewColoursNextTime)
{
    ShortcutItem* fresh = item("FRESH", redBlue);
    ShortcutItem* old = item("OLD", greenGrey, "#5A5A5A", "#14A03C");
    // Runs only the first step, which gives FRESH its colours while OLD still waits for its swap.
    upgrades->upgradeIconFormatTo2({});
    background.drain();
    ASSERT_EQ(format(), 2);
    // The application quits here.
    relaunch();
    launch();
    // FRESH was analysed in the earlier launch, and its colours were right from the start;
    // swapping them with those of OLD would reverse them.
    EXPECT_EQ(fresh->iconTopHex(), analysed(redBlue).topHex);
    EXPECT_EQ(old->iconTopHex(), "#14A03C");
    EXPECT_EQ(format(), 4);
}

TEST_F(IconUpgrades, TheLaunchUpgradesRunOncePerProcess)
{
    item("A", redBlue);
    int done = 0;
    upgrades->runLaunchUpgrades([&] { ++done; });
    // The second call starts no work of its own, but its callback has to wait for the same end as
    // the first.
    upgrades->runLaunchUpgrades([&] { ++done; }); // a second window while they run
    EXPECT_EQ(done, 0);
    background.drain();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(background.started(), 2) << "one chunk for format 2, one for format 3";
    // Back at 0 every step would be due, yet the same set of upgrades calls back at once and
    // queues nothing.
    setFormat(0);
    upgrades->runLaunchUpgrades([&] { ++done; });
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(background.idle()) << "not again in this process";
}

TEST_F(IconUpgrades, TheImageWorkRunsOffTheMainThread)
{
    // Takes the manual queue out, so the upgrades use their own background. Its results arrive
    // through the event loop, which is why the test waits instead of draining.
    upgrades->setBackground({});
    ShortcutItem* icon = item("A", redBlue);
    bool done = false;
    upgrades->runLaunchUpgrades([&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(icon->iconTopHex(), analysed(redBlue).topHex);
    EXPECT_EQ(format(), 4);
}

TEST(IconUpgradeWork, PairsThatYieldNothingAreLeftOutInOrder)
{
    const QByteArray a = iconPNG(Qt::red, Qt::blue);
    const QByteArray b = iconPNG(Qt::darkGreen, Qt::darkGray, 30);
    // The unusable pair stands in the middle, so B must move up to index 1 and still carry its own
    // identifier.
    const IconFormatUpgrades::IconPairs pairs{{"A", a}, {"BAD", "not an image"}, {"B", b}};
    const auto processed = IconFormatUpgrades::processShortcutIcons(pairs);
    ASSERT_EQ(processed.size(), 2);
    EXPECT_EQ(processed[0].first, "A");
    EXPECT_EQ(processed[0].second, *IconProcessing::process(a));
    EXPECT_EQ(processed[1].first, "B");
    const auto cropped = IconFormatUpgrades::squareCropIcons(pairs);
    ASSERT_EQ(cropped.size(), 2);
    EXPECT_EQ(cropped[1].first, "B");
    auto image = ImageDecoder::decode(cropped[1].second);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), image->height());
}
