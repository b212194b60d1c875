/*
 * Runs a LibrarySyncController against a scripted host and checks what reaches the store, the
 * saved defaults and the controller's own state. A sync asks the host for the library, merges the
 * answer into the store in slices, records summary and date, goes idle, runs the optional database
 * pass and then starts the icon task. The FullSync tests interrupt or fail that chain at different
 * points, holding the host or a completion callback to freeze it where needed. The last two tests
 * need neither host nor store and exercise the setters and the values read at construction.
 */
#include "SyncTestFixture.h"

#include <QSignalSpy>

namespace {

using Phase = LibrarySyncController::Phase;

class FullSync : public SyncTestFixture {};

TEST_F(FullSync, FillsTheLibraryAndRecordsSummaryAndDate)
{
    host->setLibrary({{QStringLiteral("A1"), QStringLiteral("Morning Report"), QStringLiteral("Daily"), true, 4, QStringLiteral("Work")},
                      {QStringLiteral("B2"), QStringLiteral("Backup"), {}, false, 2, {}}});
    auto controller = makeController();
    // Both spies must exist before the sync starts, since they count only the signals emitted
    // after their creation.
    QSignalSpy summaries(controller.get(), &LibrarySyncController::lastSummaryChanged);
    QSignalSpy phases(controller.get(), &LibrarySyncController::phaseChanged);

    // ASSERT stops the test here on a timeout, because the checks below dereference the item, the
    // summary and the date.
    ASSERT_TRUE(syncToEnd(*controller));

    ShortcutItem* morning = item(QStringLiteral("A1"));
    ASSERT_TRUE(morning);
    EXPECT_EQ(morning->name(), QStringLiteral("Morning Report"));
    EXPECT_EQ(morning->subtitle(), QStringLiteral("Daily"));
    EXPECT_EQ(morning->nativeFolderName(), QStringLiteral("Work"));
    EXPECT_TRUE(morning->acceptsInput());
    EXPECT_EQ(morning->colorHex(), QStringLiteral("#FF8000"));
    ASSERT_TRUE(item(QStringLiteral("B2")));
    EXPECT_FALSE(store.context().hasChanges()); // merged and saved

    ASSERT_TRUE(controller->lastSummary());
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("2 shortcuts \u00B7 2 new"));
    EXPECT_EQ(summaries.count(), 1);
    ASSERT_TRUE(controller->lastSyncDate());
    EXPECT_EQ(defaults->value(LibrarySyncController::lastSyncDateKey).toDateTime(), *controller->lastSyncDate());
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(controller->phase(), Phase::idle());
    // A lower bound, so additional phase changes during the sync don't break the test.
    EXPECT_GE(phases.count(), 2); // syncing, then idle

    // A second launch reads the date back.
    auto relaunched = makeController();
    EXPECT_EQ(relaunched->lastSyncDate(), controller->lastSyncDate());
}

TEST_F(FullSync, FailedRequestSetsTheErrorAndKeepsTheRest)
{
    host->setLibrary(numberedShortcuts(2));
    auto controller = makeController();
    ASSERT_TRUE(syncToEnd(*controller));
    auto date = controller->lastSyncDate();
    QString summary = controller->lastSummary()->summaryText();
    // The first sync has left a date, a summary and two items to protect. Growing the library to
    // five at the same time makes an unwanted merge visible: the store would then hold 5 items
    // instead of 2.
    host->setLibraryError(ShortcutsEventsBridge::notPermittedError);
    host->setLibrary(numberedShortcuts(5));
    // Created after the successful sync, so its count covers the failed one alone.
    QSignalSpy summaries(controller.get(), &LibrarySyncController::lastSummaryChanged);

    ASSERT_TRUE(syncToEnd(*controller));

    EXPECT_EQ(controller->lastError(),
              std::optional<QString>(BridgeError::script(ShortcutsEventsBridge::notPermittedError, {}).description()));
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(controller->lastSyncDate(), date);
    EXPECT_EQ(defaults->value(LibrarySyncController::lastSyncDateKey).toDateTime(), *date);
    EXPECT_EQ(controller->lastSummary()->summaryText(), summary);
    EXPECT_EQ(summaries.count(), 0);
    EXPECT_EQ(store.context().fetch<ShortcutItem>().size(), 2);
}

TEST_F(FullSync, FailedSaveSetsTheErrorAndSkipsTheRest)
{
    host->setLibrary(numberedShortcuts(3));
    // With icons on offer, an idle icon task at the end means the step was skipped, not that there
    // was nothing to fetch.
    giveIcons(numberedShortcuts(3));
    auto controller = makeController();
    bool passRan = false;
    controller->setDatabasePass([&](std::function<void()> done) {
        passRan = true;
        done();
    });
    // Only one save is set to fail, and that is enough to end the sync: neither the pass nor the
    // icon task runs after it.
    store.context().failNextSaves(1, QStringLiteral("Disk full"));

    ASSERT_TRUE(syncToEnd(*controller));

    EXPECT_EQ(controller->lastError(), std::optional<QString>(QStringLiteral("Disk full")));
    EXPECT_FALSE(controller->lastSummary());
    EXPECT_FALSE(controller->lastSyncDate());
    EXPECT_FALSE(defaults->contains(LibrarySyncController::lastSyncDateKey));
    EXPECT_FALSE(passRan);
    EXPECT_FALSE(controller->isIconTaskRunning());
    EXPECT_EQ(controller->phase(), Phase::idle());
}

TEST_F(FullSync, RequestWhileSyncingChangesNothing)
{
    host->setLibrary(numberedShortcuts(1));
    auto controller = makeController();
    controller->setLastError(QStringLiteral("Earlier failure"));
    // The unanswered request keeps the first sync in its syncing phase until releaseAll(), so the
    // second call is certain to overlap it.
    host->hold();
    bool firstDone = false;
    controller->sync([&] { firstDone = true; });
    EXPECT_EQ(controller->phase(), Phase::syncing());
    EXPECT_FALSE(controller->lastError()); // a new sync closes the alert

    // Set after the first sync has cleared the earlier error. If the second call got as far as
    // starting, it would clear this one too.
    controller->setLastError(QStringLiteral("Shown meanwhile"));
    bool secondDone = false;
    controller->sync([&] { secondDone = true; });
    EXPECT_TRUE(secondDone); // returned at once
    EXPECT_EQ(controller->lastError(), std::optional<QString>(QStringLiteral("Shown meanwhile")));

    host->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    // One library script for two calls shows that the second never reached the host.
    EXPECT_EQ(host->scripts().count(ShortcutsEventsBridge::libraryScript()), 1);
}

TEST_F(FullSync, DatabasePassRunsIdleAndAnotherSyncMayStartMeanwhile)
{
    host->setLibrary(numberedShortcuts(2));
    giveIcons(numberedShortcuts(2));
    auto controller = makeController();
    // Completions are kept instead of called, so the test decides when each pass ends and in which
    // order.
    QList<std::function<void()>> pendingPasses;
    controller->setDatabasePass([&](std::function<void()> done) {
        EXPECT_EQ(controller->phase(), Phase::idle());
        EXPECT_TRUE(controller->lastSummary()); // the merge is recorded before the pass
        pendingPasses << std::move(done);
    });
    bool firstDone = false;
    controller->sync([&] { firstDone = true; });
    ASSERT_TRUE(waitUntil([&] { return pendingPasses.size() == 1; }));
    EXPECT_FALSE(controller->isIconTaskRunning()); // icons wait for the pass
    EXPECT_FALSE(firstDone);

    // A sync requested during the pass starts at once.
    bool secondDone = false;
    // The phase is already idle during a pass, so this call isn't turned away like one made while
    // syncing.
    controller->sync([&] { secondDone = true; });
    EXPECT_EQ(controller->phase(), Phase::syncing());
    ASSERT_TRUE(waitUntil([&] { return pendingPasses.size() == 2; }));

    // Takes the oldest completion off the list and calls it. That finishes the first sync and
    // starts the icons, while the second sync still waits for its own completion.
    pendingPasses.takeFirst()();
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(secondDone);
    EXPECT_TRUE(controller->isIconTaskRunning());
    pendingPasses.takeFirst()();
    EXPECT_TRUE(secondDone);
    ASSERT_TRUE(iconsSettled(*controller));
    EXPECT_EQ(itemsWithIcons(), 2);
}

TEST_F(FullSync, EmptyLibraryMarksEverythingMissing)
{
    host->setLibrary(numberedShortcuts(3));
    auto controller = makeController();
    ASSERT_TRUE(syncToEnd(*controller));
    // An empty answer without an error counts as a valid library: the three stored items are
    // reported missing and the sync succeeds.
    host->setLibrary({});
    ASSERT_TRUE(syncToEnd(*controller));
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("0 shortcuts \u00B7 3 missing"));
}

TEST_F(FullSync, ItemDeletedWhileTheLibraryIsFetched)
{
    host->setLibrary(numberedShortcuts(3));
    auto controller = makeController();
    ASSERT_TRUE(syncToEnd(*controller));
    // The first sync also reached the host, so the counter is reset for the wait below to see the
    // new request alone.
    host->resetArrived();
    host->hold();
    bool done = false;
    controller->sync([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return host->arrived() == 1; }));
    // Deleted after the request has arrived but before the answer. The merge then meets three
    // shortcuts with two items stored, hence 3 shortcuts and 1 new, so it must not rely on items
    // looked up before the request.
    store.context().remove(item(QStringLiteral("ID-01")));
    store.context().save();
    host->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("3 shortcuts \u00B7 1 new"));
}

// The merge runs a slice per event-loop turn: views redraw while it runs, each slice is saved,
// and the sync's outcome is that of the whole merge.
TEST_F(FullSync, TheMergeLetsTheEventLoopTurnBetweenSlices)
{
    host->setLibrary(numberedShortcuts(4));
    auto controller = makeController();
    // A zero budget is used up after a single shortcut, so four shortcuts take four slices and the
    // store grows by one per turn.
    controller->setMergeSliceBudget(std::chrono::nanoseconds(0));
    QList<qsizetype> storedAtEachTurn;
    QObject::connect(&store.context(), &ObjectContext::changesCoalesced, controller.get(),
                     [&] { storedAtEachTurn << store.context().fetch<ShortcutItem>().size(); });

    ASSERT_TRUE(syncToEnd(*controller));
    ASSERT_TRUE(waitUntil([&] { return storedAtEachTurn.size() == 4; })); // the last slice's turn follows the end

    EXPECT_EQ(storedAtEachTurn, (QList<qsizetype>{1, 2, 3, 4})) << "one shortcut merged per turn";
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("4 shortcuts \u00B7 4 new"));
    EXPECT_FALSE(store.context().hasChanges());
}

TEST(SyncControllerState, NotifiesOnlyOnChangesExceptForSummaries)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    LibrarySyncController controller(nullptr, nullptr, &defaults);
    QSignalSpy phases(&controller, &LibrarySyncController::phaseChanged);
    QSignalSpy errors(&controller, &LibrarySyncController::lastErrorChanged);
    QSignalSpy summaries(&controller, &LibrarySyncController::lastSummaryChanged);
    QSignalSpy blocked(&controller, &LibrarySyncController::iconFetchBlockedChanged);

    // The controller starts idle, so this is no change. Of the three calls below, the first and
    // last count: phases compare by their numbers too, and 1 of 2 differs from 2 of 2.
    controller.setPhase(Phase::idle());
    controller.setPhase(Phase::icons(1, 2));
    controller.setPhase(Phase::icons(1, 2));
    controller.setPhase(Phase::icons(2, 2));
    EXPECT_EQ(phases.count(), 2);

    controller.setLastError(std::nullopt);
    controller.setLastError(QStringLiteral("x"));
    controller.setLastError(QStringLiteral("x"));
    EXPECT_EQ(errors.count(), 1);

    // Equal summaries still signal each time, so two identical results give two notifications.
    controller.setLastSummary(SyncSummary{});
    controller.setLastSummary(SyncSummary{});
    EXPECT_EQ(summaries.count(), 2);

    controller.setIconFetchBlocked(false);
    EXPECT_EQ(blocked.count(), 0);
    EXPECT_TRUE(defaults.contains(LibrarySyncController::iconFetchBlockedKey)); // stored all the same
}

TEST(SyncControllerState, ReadsItsBookkeepingAtCreation)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    {
        // The inner scope ends this controller before the defaults are edited; the values are read
        // at construction, so a new one is needed to see them.
        LibrarySyncController controller(nullptr, nullptr, &defaults);
        EXPECT_FALSE(controller.lastSyncDate());
        EXPECT_FALSE(controller.iconFetchBlocked());
    }
    // Text that doesn't convert to a date must read as no date at all, not as an invalid one.
    defaults.setValue(LibrarySyncController::lastSyncDateKey, QStringLiteral("yesterday"));
    defaults.setValue(LibrarySyncController::iconFetchBlockedKey, true);
    LibrarySyncController controller(nullptr, nullptr, &defaults);
    EXPECT_FALSE(controller.lastSyncDate()); // not a date
    EXPECT_TRUE(controller.iconFetchBlocked());
    EXPECT_EQ(controller.phase(), Phase::idle());
}

} // namespace
