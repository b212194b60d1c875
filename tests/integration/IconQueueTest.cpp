/*
 * Drives the icon queue of LibrarySyncController against a fake host, from queueing through
 * fetching and analysis to the icons stored on the items. Most tests start from a library that is
 * already synced but has no icons, queue some or all of it, and wait until the icon task has
 * settled. Where timing matters, the host is held so that a request stays pending while the test
 * changes items, priorities or the sync state, and is then released. Expected phases and counts
 * follow from batches of eight, with a smaller last batch when the queue runs dry.
 */
#include "SyncTestFixture.h"

#include "integration/LibraryMerge.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>

namespace {

using Phase = LibrarySyncController::Phase;

// Adds a ready-made starting state to the sync fixture. A test calls syncedController first, since
// it fills the host's library and the store that item() and itemsWithIcons() look into.
class IconQueue : public SyncTestFixture {
protected:
    // A synced library of `count` shortcuts, all of which have icons to give.
    std::unique_ptr<LibrarySyncController> syncedController(int count)
    {
        shortcuts = numberedShortcuts(count);
        host->setLibrary(shortcuts);
        giveIcons(shortcuts);
        auto controller = makeController();
        controller->setIconFetchBlocked(true); // the sync itself queues nothing
        EXPECT_TRUE(syncToEnd(*controller));
        controller->setIconFetchBlocked(false);
        // The sync has already sent the host requests of its own. Resetting here lets a test read
        // arrived() == 1 as its first icon request.
        host->resetArrived();
        return controller;
    }
    QList<FakeShortcut> shortcuts;
};

// Twenty icons make batches of 8, 8 and 4, so progress is reported as 8, 16 and 20 of 20 before
// the phase returns to idle.
TEST_F(IconQueue, FetchesInRoundsOfEightWithProgress)
{
    auto controller = syncedController(20);
    QList<Phase> phases;
    QList<int> iconsAtBatchEnd;
    // Both lists grow in the same handler, so entry n of one belongs to entry n of the other. This
    // shows that a batch's icons are already on the items when its progress is announced.
    QObject::connect(controller.get(), &LibrarySyncController::phaseChanged, [&] {
        phases << controller->phase();
        iconsAtBatchEnd << itemsWithIcons();
    });
    controller->queueMissingIcons();
    EXPECT_EQ(controller->iconsTotal(), 20);
    EXPECT_EQ(controller->phase(), Phase::idle()); // progress shows from the first batch end

    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(phases, (QList<Phase>{Phase::icons(8, 20), Phase::icons(16, 20), Phase::icons(20, 20), Phase::idle()}));
    EXPECT_EQ(iconsAtBatchEnd, (QList<int>{8, 16, 20, 20})); // written batch by batch
    // Both counters start over once the queue is empty, so a later run does not add to the
    // finished one's total.
    EXPECT_EQ(controller->iconsCompleted(), 0);
    EXPECT_EQ(controller->iconsTotal(), 0);
    EXPECT_FALSE(store.context().hasChanges());
    ShortcutItem* first = item(QStringLiteral("ID-00"));
    EXPECT_EQ(first->iconData(), std::optional<QByteArray>("png:ID-00"));
    EXPECT_EQ(first->iconTopHex(), QStringLiteral("#112233"));

    // Nothing is left to queue.
    controller->queueMissingIcons();
    EXPECT_FALSE(controller->isIconTaskRunning());
}

// One sandbox refusal stops all icon fetching, and the block is stored in the defaults so that a
// new controller starts with it. Only refetchAllIcons lifts it here.
TEST_F(IconQueue, RefusalBlocksAcrossLaunchesUntilTheRetry)
{
    auto controller = syncedController(12);
    // ID-02 is third in the first batch, so two icons have been fetched before the refusal. That
    // is what makes the later check for zero stored icons meaningful.
    host->setIcon(QStringLiteral("ID-02"), {std::nullopt, ShortcutsEventsBridge::sandboxRefusedError});
    QSignalSpy blocked(controller.get(), &LibrarySyncController::iconFetchBlockedChanged);
    controller->queueMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return controller->isIconTaskRunning(); }));
    // Fills the priority list before the refusal, so that the check for an empty list afterwards
    // proves it was cleared along with the queue.
    controller->prioritizeIcon(*item(QStringLiteral("ID-09")));
    controller->prioritizeIcon(*item(QStringLiteral("ID-10")));
    ASSERT_TRUE(iconsSettled(*controller));

    EXPECT_TRUE(controller->iconFetchBlocked());
    EXPECT_EQ(blocked.count(), 1);
    EXPECT_TRUE(defaults->boolValue(LibrarySyncController::iconFetchBlockedKey));
    EXPECT_EQ(itemsWithIcons(), 0); // the batch's earlier icons are dropped
    EXPECT_TRUE(controller->iconQueue().isEmpty());
    EXPECT_TRUE(controller->priorityIdentifiers().isEmpty());
    EXPECT_EQ(controller->iconsCompleted(), 0);
    EXPECT_EQ(controller->iconsTotal(), 0);
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_FALSE(controller->lastError());

    // The next launch is still blocked; neither queueing nor a full sync fetches icons.
    auto relaunched = makeController();
    EXPECT_TRUE(relaunched->iconFetchBlocked());
    // Taken before queueing and syncing, so that an unchanged count shows no icon request was made
    // while blocked.
    int requests = int(host->iconRequests().size());
    relaunched->queueMissingIcons();
    ASSERT_TRUE(syncToEnd(*relaunched));
    EXPECT_FALSE(relaunched->isIconTaskRunning());
    EXPECT_EQ(host->iconRequests().size(), requests);

    // The retry lifts the block and queues every present, linked item, icons or not.
    host->setIcon(QStringLiteral("ID-02"), {QByteArray("png:again"), 0});
    item(QStringLiteral("ID-05"))->setIconData(QByteArray("old"));
    item(QStringLiteral("ID-06"))->setIsMissing(true);
    store.context().insert(std::make_unique<ShortcutItem>(placeholderIdentifier(QStringLiteral("Loose")), QStringLiteral("Loose")));
    relaunched->refetchAllIcons();
    EXPECT_FALSE(relaunched->iconFetchBlocked());
    EXPECT_FALSE(defaults->boolValue(LibrarySyncController::iconFetchBlockedKey, true));
    // Of the 12 synced items, ID-06 is now missing and drops out, which leaves 11. The placeholder
    // "Loose" is not linked and adds nothing, while ID-05 counts although it has an icon.
    EXPECT_EQ(relaunched->iconsTotal(), 11);
    ASSERT_TRUE(iconsSettled(*relaunched));
    EXPECT_EQ(item(QStringLiteral("ID-05"))->iconData(), std::optional<QByteArray>("png:ID-05"));
    EXPECT_FALSE(item(QStringLiteral("ID-06"))->hasIconData());
}

// An unavailable target, an absent image and an image that cannot be analysed each use up their
// turn. Progress therefore reaches 4 of 4 with a single icon stored, and unlike a sandbox refusal
// none of them sets the block.
TEST_F(IconQueue, FailuresStillCountAsAttempted)
{
    auto controller = syncedController(4);
    host->setIcon(QStringLiteral("ID-00"), {std::nullopt, ShortcutsEventsBridge::targetUnavailableError});
    host->setIcon(QStringLiteral("ID-01"), {std::nullopt, 0});           // no image
    host->setIcon(QStringLiteral("ID-02"), {QByteArray("broken"), 0});  // analysis gives nothing
    QList<Phase> phases;
    QObject::connect(controller.get(), &LibrarySyncController::phaseChanged, [&] { phases << controller->phase(); });
    controller->queueMissingIcons();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(phases.first(), Phase::icons(4, 4));
    EXPECT_FALSE(controller->iconFetchBlocked());
    EXPECT_EQ(itemsWithIcons(), 1);
    EXPECT_TRUE(item(QStringLiteral("ID-03"))->hasIconData());

    // Those still without icon are queued again next time.
    controller->queueMissingIcons();
    // Read before the test waits again, while all three identifiers are still in the queue. ID-03
    // has its icon and is left out.
    EXPECT_EQ(controller->iconQueue(), (QStringList{QStringLiteral("ID-00"), QStringLiteral("ID-01"), QStringLiteral("ID-02")}));
    ASSERT_TRUE(iconsSettled(*controller));
}

// Prioritised identifiers are kept in a list beside the queue, in the order they were asked for.
// The host is held so that ID-00 has already left the queue and the rest are still waiting.
TEST_F(IconQueue, VisibleItemsGoFirstWithoutReorderingTheQueue)
{
    auto controller = syncedController(12);
    host->hold();
    controller->queueMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 1; })); // ID-00 is being fetched

    ShortcutItem* nine = item(QStringLiteral("ID-09"));
    controller->prioritizeIcon(*nine);
    controller->prioritizeIcon(*nine); // already prioritised
    controller->prioritizeIcon(*item(QStringLiteral("ID-00"))); // no longer queued
    controller->prioritizeIcon(*item(QStringLiteral("ID-04")));
    EXPECT_EQ(controller->priorityIdentifiers(), (QStringList{QStringLiteral("ID-09"), QStringLiteral("ID-04")}));
    EXPECT_EQ(controller->iconQueue().first(), QStringLiteral("ID-01")); // the queue keeps its order
    host->releaseAll();
    ASSERT_TRUE(iconsSettled(*controller));

    QStringList order = host->iconRequests();
    EXPECT_EQ(order.mid(0, 5), (QStringList{QStringLiteral("ID-00"), QStringLiteral("ID-09"), QStringLiteral("ID-04"),
                                            QStringLiteral("ID-01"), QStringLiteral("ID-02")}));
    // Twelve requests for twelve items: ID-09 and ID-04 are not fetched a second time when the
    // queue reaches their old places.
    EXPECT_EQ(order.size(), 12);
}

TEST_F(IconQueue, PrioritizingIgnoresItemsThatNeedNothing)
{
    auto controller = syncedController(3);
    host->hold();
    controller->enqueueIcons({QStringLiteral("ID-00"), QStringLiteral("ID-01")});
    ShortcutItem* withIcon = item(QStringLiteral("ID-01"));
    withIcon->setIconData(QByteArray("icon"));
    controller->prioritizeIcon(*withIcon);
    controller->prioritizeIcon(*item(QStringLiteral("ID-02"))); // not queued
    ShortcutItem placeholder(placeholderIdentifier(QStringLiteral("P")), QStringLiteral("P"));
    controller->prioritizeIcon(placeholder);
    EXPECT_TRUE(controller->priorityIdentifiers().isEmpty());
    // A prioritised identifier that left the queue before its turn is dropped silently.
    controller->prioritizeIcon(*item(QStringLiteral("ID-00")));
    // The test takes identifiers itself, without waiting in between, so the icon task has not
    // emptied the queue. ID-00 comes from the priority list and must not come again from the
    // queue. ID-01 still follows, because having an icon only kept it from being prioritised.
    EXPECT_EQ(controller->nextIconIdentifier(), std::optional<QString>(QStringLiteral("ID-00")));
    EXPECT_EQ(controller->nextIconIdentifier(), std::optional<QString>(QStringLiteral("ID-01")));
    EXPECT_EQ(controller->nextIconIdentifier(), std::nullopt);
}

// Identifiers are compared with the queue as it stood before the call, not with each other. The
// first call thus adds all three entries, and the second, finding both identifiers queued, adds
// none.
TEST_F(IconQueue, EnqueueTakesOnlyWhatIsNotQueuedYet)
{
    auto controller = syncedController(3);
    host->hold();
    controller->enqueueIcons({QStringLiteral("ID-00"), QStringLiteral("ID-01"), QStringLiteral("ID-01")});
    EXPECT_EQ(controller->iconsTotal(), 3); // given twice, counted twice
    controller->enqueueIcons({QStringLiteral("ID-00"), QStringLiteral("ID-01")});
    EXPECT_EQ(controller->iconsTotal(), 3);
    host->releaseAll();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(host->iconRequests().count(QStringLiteral("ID-01")), 2);
}

// Icons are matched to items by identifier when they are written, not when they are requested.
// ID-00 is deleted and ID-01 becomes ID-99 in the meantime, so only ID-02 gets an icon, and the
// relinked item must not receive the one meant for its old identifier.
TEST_F(IconQueue, ItemDeletedOrRelinkedWhileItsIconIsFetched)
{
    auto controller = syncedController(3);
    host->hold();
    controller->queueMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 1; }));
    store.context().remove(item(QStringLiteral("ID-00")));
    item(QStringLiteral("ID-01"))->setIdentifier(QStringLiteral("ID-99"));
    host->releaseAll();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(itemsWithIcons(), 1);
    EXPECT_FALSE(item(QStringLiteral("ID-99"))->hasIconData());
    EXPECT_TRUE(item(QStringLiteral("ID-02"))->hasIconData());
}

TEST_F(IconQueue, OnlyTheFirstOfTwoItemsSharingAnIdentifierGetsTheIcon)
{
    auto controller = syncedController(1);
    // The context owns the twin, and the returned pointer is only used to look at it later.
    auto* twin = store.context().insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-00"), QStringLiteral("Twin")));
    controller->enqueueIcons({QStringLiteral("ID-00")});
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_TRUE(store.context().fetch<ShortcutItem>().first()->hasIconData());
    EXPECT_FALSE(twin->hasIconData());
}

// With nine icons, eight fill the first batch and the ninth is a batch of its own. That second
// batch ends during the sync, so it must neither show 9 of 9 nor set the phase to idle.
TEST_F(IconQueue, FullSyncKeepsShowingSyncingWhileIconsArrive)
{
    auto controller = syncedController(9);
    QList<Phase> phases;
    QObject::connect(controller.get(), &LibrarySyncController::phaseChanged, [&] { phases << controller->phase(); });
    host->hold();
    controller->queueMissingIcons();
    // Waiting for each arrival before releasing keeps the gate in step: one release lets exactly
    // one request through, and the ninth stays held.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(waitUntil([&] { return host->arrived() == i + 1; }));
        host->releaseOne();
    }
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::icons(8, 9); }));
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 9; })); // the last icon waits at the gate

    // The library request queues behind that icon, so the icon batch ends while syncing.
    controller->setIconFetchBlocked(true); // keeps the sync's own queueing out of this test
    bool synced = false;
    controller->sync([&] { synced = true; });
    EXPECT_EQ(controller->phase(), Phase::syncing());
    host->releaseOne();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(controller->phase(), Phase::syncing());
    EXPECT_EQ(itemsWithIcons(), 9);

    host->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return synced; }));
    EXPECT_EQ(phases, (QList<Phase>{Phase::icons(8, 9), Phase::syncing(), Phase::idle()}));
}

TEST_F(IconQueue, SyncDuringIconsShowsIconProgressAgainAfterItsMerge)
{
    auto controller = syncedController(12);
    QList<Phase> phases;
    QObject::connect(controller.get(), &LibrarySyncController::phaseChanged, [&] { phases << controller->phase(); });
    host->hold();
    controller->queueMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 1; }));
    // Blocking does not stop the icon task that is already running; its twelve icons still arrive,
    // as the phases at the end show.
    controller->setIconFetchBlocked(true);
    bool synced = false;
    controller->sync([&] { synced = true; });
    // The library request queues behind the first icon and the second icon behind it; the gate
    // holds that second icon until the sync has merged, so the first batch ends after the sync
    // however slowly the merge's slices come.
    host->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 2; }));
    host->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return synced; }));
    host->releaseAll();
    ASSERT_TRUE(iconsSettled(*controller));
    // The sync's end shows idle although icons are still being fetched. Icon progress appears only
    // with the next batch end, at 8 of 12.
    EXPECT_EQ(phases, (QList<Phase>{Phase::syncing(), Phase::idle(), Phase::icons(8, 12), Phase::icons(12, 12), Phase::idle()}));
}

// The task is cancelled before the test first waits, so no identifier has been taken and all
// twelve stay queued. The total still returns to 0.
TEST_F(IconQueue, CancelledTaskFinishesAfterItsBatch)
{
    auto controller = syncedController(12);
    controller->queueMissingIcons();
    controller->cancelIconTask();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(controller->iconsTotal(), 0);
    EXPECT_EQ(controller->iconQueue().size(), 12); // left for the next run
}

// A failed fetch from the store leaves no items to queue, so no task starts. A failed save does
// not undo the icons or report an error through the wait; the changes stay in the context.
TEST_F(IconQueue, FailedFetchesAndSavesAreDropped)
{
    auto controller = syncedController(2);
    store.context().setFetchFailure(QStringLiteral("no fetch"));
    controller->queueMissingIcons();
    EXPECT_FALSE(controller->isIconTaskRunning());
    controller->refetchAllIcons();
    EXPECT_FALSE(controller->isIconTaskRunning());
    store.context().setFetchFailure(std::nullopt);

    store.context().failNextSaves(2);
    controller->queueMissingIcons();
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(itemsWithIcons(), 2);          // applied in the context
    EXPECT_TRUE(store.context().hasChanges()); // still pending for a later save
}

} // namespace

namespace {

// Destroys the controller while the analysis callback is still working, which must neither crash
// nor store an icon. The setup repeats syncedController without resetting the arrival count, which
// is not used here.
TEST_F(IconQueue, ControllerGoneWhileAnIconIsAnalysed)
{
    shortcuts = numberedShortcuts(2);
    host->setLibrary(shortcuts);
    giveIcons(shortcuts);
    auto controller = makeController();
    controller->setIconFetchBlocked(true);
    ASSERT_TRUE(syncToEnd(*controller));
    controller->setIconFetchBlocked(false);
    // Atomic because the callback sets it while the test's own thread is polling it.
    std::atomic<bool> analysing{false};
    controller->setIconAnalysis([&](const QByteArray& bytes) -> std::optional<IconProcessing::Result> {
        analysing = true;
        // Long enough for the test to see the flag and destroy the controller mid-analysis. The
        // 400 ms wait afterwards outlasts it, so the callback has finished before the test checks
        // the items.
        QThread::msleep(200);
        return IconProcessing::Result{bytes, {}, {}};
    });
    controller->queueMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return analysing.load(); }));
    controller.reset();
    QTest::qWait(400); // the analysis ends with nobody left to take its result
    EXPECT_EQ(itemsWithIcons(), 0);
}

} // namespace
