/*
 * Checks when the clock behind the spinners ticks and which widgets keep it going. One test works
 * on a clock of its own; the others drive a footer, toolbar, detail view or collection view
 * through the fixture's services, setting a sync status or a running shortcut, then ask the shared
 * clock whether it ticks. Those tests have that clock in common, so each ends with its spinners
 * stopped, and SetUp refuses to start while it still ticks. The last test also records paint
 * events to see how far a tick's repaint reaches.
 */
#include "app/Preferences.h"
#include "app/browse/CollectionToolbar.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "app/browse/SpinnerClock.h"
#include "app/browse/StatusFooter.h"

#include "BrowseFixture.h"

#include <QTest>

// Every spinner turns with one clock, which ticks only while something on screen spins.
class SpinnerTest : public BrowseFixture {
protected:
    SpinnerClock& clock = SpinnerClock::shared();
    void SetUp() override { ASSERT_FALSE(clock.isTicking()) << "a spinner of an earlier test still turns"; }
};

TEST(SpinnerClockTest, TicksWhileAnyClientSpinsAndForgetsDestroyedOnes)
{
    SpinnerClock clock;
    EXPECT_FALSE(clock.isTicking());
    QObject a, b;
    clock.setSpinning(&a, true);
    // Registering a twice counts once: the single call with false further down removes it, which
    // leaves c as the one client until its block ends.
    clock.setSpinning(&a, true);
    EXPECT_TRUE(clock.isTicking());
    {
        QObject c;
        clock.setSpinning(&c, true);
        clock.setSpinning(&a, false);
        EXPECT_TRUE(clock.isTicking());
    }
    // c's destruction was its last client's.
    EXPECT_FALSE(clock.isTicking());
    clock.setSpinning(&b, true);
    const int before = clock.step();
    // Waits for a changed step, not a larger one, which also holds if the count starts over.
    QTRY_VERIFY_WITH_TIMEOUT(clock.step() != before, 2000);
    EXPECT_EQ(clock.phase(), qreal(clock.step()) / SpinnerClock::steps);
    clock.setSpinning(&b, false);
    EXPECT_FALSE(clock.isTicking());
}

TEST_F(SpinnerTest, TheFooterSpinsOnlyWhileSyncingAndShown)
{
    QWidget window;
    // Made before the window is shown, so it appears and hides with its parent, which also deletes
    // it.
    auto* footer = new StatusFooter(context(), services, &window);
    window.resize(600, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* spinner = footer->findChild<QWidget*>(QStringLiteral("footerSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(clock.isTicking());

    services.setStatus({LibrarySyncController::Phase::syncing(), {}, {}, false});
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(clock.isSpinning(spinner));
    EXPECT_TRUE(clock.isTicking());
    // A hidden window's footer wakes nobody, though the sync goes on.
    window.hide();
    EXPECT_FALSE(clock.isTicking());
    // The status is still syncing, so showing the window restarts the clock without another
    // setStatus.
    window.show();
    EXPECT_TRUE(clock.isTicking());
    services.setStatus({});
    EXPECT_FALSE(clock.isTicking());
}

TEST_F(SpinnerTest, TheSyncButtonSpinsWhileSyncing)
{
    CollectionToolbar toolbar(context(), navigation, *defaults, services, {});
    EXPECT_FALSE(clock.isTicking());
    // The icons phase leaves the clock still, unlike the syncing phase set next.
    services.setStatus({LibrarySyncController::Phase::icons(1, 3), {}, {}, false});
    EXPECT_FALSE(clock.isTicking());
    services.setStatus({LibrarySyncController::Phase::syncing(), {}, {}, false});
    // The toolbar is never shown here and still counts as spinning. It is itself the client, where
    // the footer's client is its child spinner.
    EXPECT_TRUE(clock.isSpinning(&toolbar));
    services.setStatus({});
    EXPECT_FALSE(clock.isTicking());
}

TEST_F(SpinnerTest, TheRunButtonSpinsWhileItsShortcutRuns)
{
    ShortcutItem* item = addItem("Runner");
    ShortcutItem* other = addItem("Other");
    context().save();
    ShortcutDetailView view(context(), services);
    view.setItem(item);
    EXPECT_FALSE(clock.isTicking());
    services.setRunning(other->identifier(), true);
    EXPECT_FALSE(clock.isTicking());
    services.setRunning(item->identifier(), true);
    EXPECT_TRUE(clock.isSpinning(&view));
    // Showing nothing, it has nothing to turn.
    view.setItem(nullptr);
    EXPECT_FALSE(clock.isTicking());
    // The shortcut is still marked running, so showing it again resumes the spin without another
    // setRunning.
    view.setItem(item);
    EXPECT_TRUE(clock.isTicking());
    services.setRunning(item->identifier(), false);
    EXPECT_FALSE(clock.isTicking());
}

TEST_F(SpinnerTest, ATickRepaintsOnlyTheRunningTilesAndRows)
{
    QList<ShortcutItem*> items;
    for (int i = 0; i < 12; ++i)
        items << addItem(QStringLiteral("Item %1").arg(i));
    context().save();
    for (ViewMode mode : {ViewMode::grid, ViewMode::list}) {
        SCOPED_TRACE(mode == ViewMode::grid ? "grid" : "list");
        Preferences::setViewMode(*defaults, mode);
        ShortcutCollectionView view(context(), navigation, *defaults, services);
        view.resize(900, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QWidget* viewport = view.listView()->viewport();
        EXPECT_FALSE(clock.isTicking());

        services.setRunning(items[1]->identifier(), true);
        services.setRunning(items[6]->identifier(), true);
        EXPECT_TRUE(clock.isSpinning(&view));
        // Lets the repaints caused by setRunning happen before the recorder is installed;
        // otherwise they would be taken for the tick's.
        QApplication::processEvents();
        PaintRecorder recorder;
        viewport->installEventFilter(&recorder);
        emit clock.ticked();
        QApplication::processEvents();
        viewport->removeEventFilter(&recorder);
        // Two separate cells, not the rectangle around both, so a repaint of the cells between
        // them fails too.
        const QRegion running = QRegion(view.listView()->visualRect(view.indexOf(items[1])))
            + QRegion(view.listView()->visualRect(view.indexOf(items[6])));
        ASSERT_FALSE(recorder.regions.isEmpty());
        for (const QRegion& painted : recorder.regions) {
            EXPECT_TRUE((painted - running).isEmpty()) << "painted outside the running cells";
        }

        services.setRunning(items[1]->identifier(), false);
        services.setRunning(items[6]->identifier(), false);
        EXPECT_FALSE(clock.isTicking());
    }
}
