/*
 * Drives batched imports of shortcut snapshots through a fixture that owns a store, a settings
 * file, a sync controller and the import under test. Time is virtual: the import takes its wait
 * and its clock from one ManualTime, so a batch merges when a test moves time past the end of its
 * wait. Tests queue snapshots, advance time or finish the run, then read the records, the
 * controller and the stored start time. The helper's finish answers through a callback with a
 * summary or an error text, so the fixture turns the event loop until the answer is there.
 */
#include "integration/IncrementalImport.h"

#include "integration/LibrarySyncController.h"
#include "integration/PavorinIntents.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include "ProcessUntil.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

namespace {

// Virtual time for the batching wait and the clock.
class ManualTime {
public:
    QDateTime now() const { return m_origin.addMSecs(m_elapsed); }
    // The starter captures this object, so the ManualTime must outlive each import that uses it;
    // the fixture declares time before import, which makes import go first.
    IncrementalImport::WaitStarter starter()
    {
        return [this](int ms, std::function<void()> fired) -> std::function<void()> {
            const int id = m_nextId++;
            // Due times are absolute: a wait of 800 started at 900 is due at 1700.
            m_waits.push_back({id, m_elapsed + ms, std::move(fired)});
            // Cancelling goes by id because positions shift as waits come and go. A wait that has
            // already fired is no longer in the list, so cancelling it does nothing.
            return [this, id] { std::erase_if(m_waits, [id](const Wait& w) { return w.id == id; }); };
        };
    }
    int runningWaits() const { return int(m_waits.size()); }
    // Moves time forward, firing every wait that falls due on the way, in order.
    void advanceTo(qint64 ms)
    {
        // The earliest wait is looked up afresh on each pass, since a fired callback may start
        // another wait that also falls due before ms.
        for (;;) {
            auto due = std::min_element(m_waits.begin(), m_waits.end(), [](auto& a, auto& b) { return a.at < b.at; });
            if (due == m_waits.end() || due->at > ms) break;
            // The clock stands at the due time while the callback runs: with a wait due at 800,
            // advanceTo(5000) still merges at 800.
            m_elapsed = due->at;
            // The callback is moved out and its entry erased before the call, because the callback
            // may add or cancel waits and that would invalidate the iterator.
            auto fired = std::move(due->fired);
            m_waits.erase(due);
            fired();
        }
        // The argument is a time since the origin, not a step, so a test has to pass rising
        // values.
        m_elapsed = ms;
    }

private:
    struct Wait {
        int id;
        // On the same scale as m_elapsed, milliseconds since m_origin.
        qint64 at;
        std::function<void()> fired;
    };
    QDateTime m_origin = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    qint64 m_elapsed = 0;
    int m_nextId = 1;
    std::vector<Wait> m_waits;
};

ShortcutSnapshot imported(const QString& identifier, const QString& name)
{
    ShortcutSnapshot s;
    s.identifier = identifier;
    s.name = name;
    return s;
}

// Members are built in declaration order and destroyed in reverse. The controller takes ctx and
// defaults, and import takes the controller, so their order here must stay.
class IncrementalSync : public ::testing::Test {
protected:
    TestStore store;
    ObjectContext& ctx = store.context();
    QTemporaryDir defaultsDir;
    // Each test gets its own settings file in a temporary directory, so no start time or last sync
    // date carries over from another test.
    UserDefaults defaults{defaultsDir.path() + "/defaults.ini"};
    LibrarySyncController controller{nullptr, &ctx, &defaults};
    ManualTime time;
    IncrementalImport import{controller};

    // Wait and clock share one time source, which lets tests compare stored dates with time.now()
    // for equality.
    void SetUp() override
    {
        import.setWaitStarter(time.starter());
        import.setClock([this] { return time.now(); });
    }

    // The helper's finish, with the event loop turning until it is done.
    IncrementalImport::Finished finish(IncrementalImport& which)
    {
        // Empty means not answered yet, which neither a summary nor an error text could express.
        std::optional<IncrementalImport::Finished> finished;
        which.finishHelperSync([&](const IncrementalImport::Finished& f) { finished = f; });
        EXPECT_TRUE(processUntil([&] { return finished.has_value(); }));
        // Without an answer the expectation above has already failed; the text gives callers the
        // error alternative instead of an empty optional.
        return finished.value_or(QStringLiteral("no answer"));
    }
    IncrementalImport::Finished finish() { return finish(import); }
    QString finishedText()
    {
        const IncrementalImport::Finished f = finish();
        if (const auto* summary = std::get_if<SyncSummary>(&f))
            return summary->summaryText();
        ADD_FAILURE() << "failed: " << std::get<QString>(f).toStdString();
        return {};
    }
    // Runs a whole finish, with its effects on the records and the start time, and does not just
    // query a state.
    bool finishFails() { return std::holds_alternative<QString>(finish()); }

    int items() { return int(ctx.fetch<ShortcutItem>().size()); }
    ShortcutItem* find(const QString& identifier)
    {
        for (ShortcutItem* i : ctx.fetch<ShortcutItem>())
            if (i->identifier() == identifier) return i;
        return nullptr;
    }
    // An item that a sync before this one saw.
    ShortcutItem* known(const QString& identifier)
    {
        auto* item = ctx.insert(std::make_unique<ShortcutItem>(identifier, identifier));
        // A day before the virtual now is earlier than the start time of any run the tests begin,
        // so the record counts as unseen until an import touches it.
        item->setLastSeenAt(time.now().addDays(-1));
        // Saved at once, so a save failure that a test sets up later is not used up here.
        ctx.save();
        return item;
    }
};

} // namespace

TEST_F(IncrementalSync, ImportsMergeInBatchesCountedFromTheFirstOfEach)
{
    import.enqueueImport(imported("A", "A"));
    time.advanceTo(500);
    import.enqueueImport(imported("B", "B"));
    // A at 0 starts a wait due at 800. B at 500 joins it without pushing it to 1300, and at 799
    // neither is merged.
    time.advanceTo(799);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(import.pendingImports().size(), 2);
    time.advanceTo(800);
    EXPECT_EQ(items(), 2) << "both at 0.8 s";
    EXPECT_TRUE(import.pendingImports().isEmpty());
    EXPECT_FALSE(import.isWaiting());

    time.advanceTo(900);
    import.enqueueImport(imported("C", "C"));
    // C at 900 finds no wait running and starts one due at 900 + 800 = 1700.
    time.advanceTo(1699);
    EXPECT_EQ(items(), 2);
    time.advanceTo(1700);
    EXPECT_EQ(items(), 3) << "a new wait from 0.9 s";
    EXPECT_EQ(find("C")->lastSeenAt(), time.now());
}

TEST_F(IncrementalSync, AFlushEndsTheWaitAndMergesAtOnce)
{
    import.enqueueImport(imported("A", "A"));
    import.flushPendingImports();
    EXPECT_EQ(items(), 1);
    EXPECT_EQ(time.runningWaits(), 0) << "the wait is cancelled";
    int writes = 0;
    // Connected after the flush, so a write counted here could only come from the wait that should
    // be gone; 5000 is far beyond its end at 800.
    auto c = QObject::connect(&ctx, &ObjectContext::objectChanged, [&] { ++writes; });
    time.advanceTo(5000);
    EXPECT_EQ(writes, 0);
    QObject::disconnect(c);
}

TEST_F(IncrementalSync, AFlushWithNothingPendingTouchesNothing)
{
    controller.setLastError(QStringLiteral("earlier"));
    // With fetches set to fail, a flush that read the store would replace the earlier error or
    // raise the failure flag of the run.
    ctx.setFetchFailure(QStringLiteral("would fail"));
    import.flushPendingImports();
    EXPECT_EQ(controller.lastError(), QStringLiteral("earlier"));
    EXPECT_FALSE(import.importFailedInRun());
}

TEST_F(IncrementalSync, AFailedBatchSetsTheErrorAndIsDropped)
{
    ctx.setFetchFailure(QStringLiteral("The store is busy."));
    import.enqueueImport(imported("A", "A"));
    time.advanceTo(800);
    EXPECT_EQ(controller.lastError(), QStringLiteral("The store is busy."));
    // The snapshot of a failed merge is not kept for another try.
    EXPECT_TRUE(import.pendingImports().isEmpty());
    ctx.setFetchFailure(std::nullopt);
    import.enqueueImport(imported("B", "B"));
    // B was queued at 800, so its wait ends at 1600. The one item is B; A stays lost.
    time.advanceTo(1600);
    EXPECT_EQ(items(), 1) << "the next batch is unaffected";
}

TEST_F(IncrementalSync, TheStartTimeReadsOnlyADate)
{
    EXPECT_EQ(import.incrementalSyncStartDate(), std::nullopt);
    // A value that is present but not a date must read as absent, and a begin has to replace it.
    defaults.setValue(IncrementalImport::startedAtKey, QStringLiteral("yesterday"));
    EXPECT_EQ(import.incrementalSyncStartDate(), std::nullopt);
    import.beginIncrementalSync();
    EXPECT_EQ(import.incrementalSyncStartDate(), time.now());
}

TEST_F(IncrementalSync, FinishingRecordsTheOutcomeAndLeavesAFullSyncShowing)
{
    using Phase = LibrarySyncController::Phase;
    // Pairs of the phase before and after. Finishing ends an icon phase, but a running full sync
    // keeps its own.
    const std::vector<std::pair<Phase, Phase>> phases = {
        {Phase::icons(3, 10), Phase::idle()}, {Phase::syncing(), Phase::syncing()}, {Phase::idle(), Phase::idle()}};
    QSignalSpy summaries(&controller, &LibrarySyncController::lastSummaryChanged);
    for (const auto& [before, after] : phases) {
        controller.setPhase(before);
        // Virtual time stands still in this loop, so a date left from the previous round would
        // equal the expected one and hide a missing write.
        defaults.remove(LibrarySyncController::lastSyncDateKey);
        import.finishIncrementalSync(SyncSummary{0, 0, 1, 5});
        EXPECT_EQ(controller.phase(), after);
        EXPECT_EQ(controller.lastSyncDate(), time.now());
        EXPECT_EQ(defaults.value(LibrarySyncController::lastSyncDateKey).toDateTime(), time.now());
    }
    EXPECT_EQ(summaries.count(), 3) << "an equal summary still notifies";
}

TEST_F(IncrementalSync, TheHelperFinishMarksWhatTheRunDidNotSee)
{
    known("GONE");
    known("BACK")->setIsMissing(true);
    import.beginIncrementalSync();
    // The run starts at 0 and the imports come at 100, with their wait due at 900. The finish has
    // to merge them itself before it marks anything.
    time.advanceTo(100);
    import.enqueueImport(imported("BACK", "BACK"));
    import.enqueueImport(imported("NEW", "NEW"));
    const QString text = finishedText();
    // BACK and NEW were seen at 100, after the start at 0, and make the 2; GONE was last seen a
    // day earlier and is the 1 missing.
    EXPECT_EQ(text, QStringLiteral("2 shortcuts \u00B7 1 missing"));
    EXPECT_TRUE(find("GONE")->isMissing());
    EXPECT_FALSE(find("BACK")->isMissing());
    EXPECT_FALSE(defaults.contains(IncrementalImport::startedAtKey));
    ASSERT_TRUE(controller.lastSummary());
    EXPECT_EQ(controller.lastSummary()->missing, 1);

    // The total goes by the start time and not by the missing flag, so GONE, marked a moment ago,
    // is counted among the 3.
    EXPECT_EQ(finishedText(), QStringLiteral("3 shortcuts")) << "without a begin nothing is unseen";
}

TEST_F(IncrementalSync, AFailedImportMergeFailsTheFinishOfItsRunInsteadOfMarking)
{
    ShortcutItem* lost = known("LOST");
    known("OTHER");
    import.beginIncrementalSync();
    ctx.setFetchFailure(QStringLiteral("The store is busy."));
    import.enqueueImport(imported("LOST", "LOST"));
    time.advanceTo(800);
    // Fetching works again before the finish, so the finish can fail only because the run
    // remembers its lost batch.
    ctx.setFetchFailure(std::nullopt);

    EXPECT_TRUE(finishFails());
    EXPECT_FALSE(lost->isMissing()) << "its import was lost, not the shortcut";
    EXPECT_FALSE(controller.lastSummary());
    EXPECT_EQ(controller.lastSyncDate(), std::nullopt);
    // The failure was reported and ends its run, start time and all.
    EXPECT_FALSE(import.importFailedInRun());
    EXPECT_EQ(import.incrementalSyncStartDate(), std::nullopt);

    // Imports and a finish without a begin work again, and mark nothing.
    time.advanceTo(2000);
    import.enqueueImport(imported("NEW", "NEW"));
    // LOST, OTHER and NEW make 3. The failed run took its start time with it, so the old last-seen
    // dates of LOST and OTHER do not count against them.
    EXPECT_EQ(finishedText(), QStringLiteral("3 shortcuts"));
    EXPECT_FALSE(lost->isMissing());
    EXPECT_NE(find("NEW"), nullptr);

    // And so does the helper run again.
    time.advanceTo(4000);
    import.beginIncrementalSync();
    import.enqueueImport(imported("LOST", "LOST"));
    // This run starts at 4000 and sees LOST. OTHER, seen a day before, and NEW, seen at 2000, are
    // the 2 missing.
    EXPECT_EQ(finishedText(), QStringLiteral("1 shortcuts \u00B7 2 missing"));
    EXPECT_FALSE(lost->isMissing());
}

// The Shortcuts app holds two shortcuts of one name: a new one, imported first, and the one the
// user organised, which was missing for a while. However the run's imports fall into batches,
// the organised record ends with its own shortcut and the new one gets a record of its own.
struct AdoptionAcrossBatchesCase {
    // Also the name suffix of the test, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    // Times of the imports, in ms after the begin, in order: OTHER, then MINE; and when OTHER is
    // imported a second time (with a subtitle), its time, placed between the two.
    qint64 other;
    qint64 mine;
    std::optional<qint64> otherAgain;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const AdoptionAcrossBatchesCase& c, std::ostream* os)
{
    *os << c.label;
}

class AdoptionAcrossBatches : public IncrementalSync, public ::testing::WithParamInterface<AdoptionAcrossBatchesCase> {};

TEST_P(AdoptionAcrossBatches, AMissingRecordStaysWithItsOwnShortcut)
{
    const AdoptionAcrossBatchesCase& c = GetParam();
    ShortcutItem* mine = known("MINE");
    mine->setName("Backup");
    mine->setNotes("keep these");
    // A missing record of the same name is what a snapshot with a new identifier may take over, so
    // OTHER is tempted to adopt this one.
    mine->setIsMissing(true);
    ctx.save();
    // An adoption rewrites the identifier, so the record is followed by its persistent id.
    const PersistentId mineId = mine->persistentId();

    import.beginIncrementalSync();
    time.advanceTo(c.other);
    import.enqueueImport(imported("OTHER", "Backup"));
    // Must lie between the other two times, because advanceTo takes absolute times and would
    // otherwise turn the clock back.
    if (c.otherAgain) {
        time.advanceTo(*c.otherAgain);
        ShortcutSnapshot again = imported("OTHER", "Backup");
        again.subtitle = QStringLiteral("newer");
        import.enqueueImport(again);
    }
    time.advanceTo(c.mine);
    import.enqueueImport(imported("MINE", "Backup"));
    EXPECT_EQ(finishedText(), QStringLiteral("2 shortcuts"));

    mine = ctx.find<ShortcutItem>(mineId);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->identifier(), "MINE");
    EXPECT_EQ(mine->notes(), "keep these");
    EXPECT_FALSE(mine->isMissing());
    ShortcutItem* other = find("OTHER");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    EXPECT_TRUE(other->notes().isEmpty());
    EXPECT_FALSE(other->isMissing());
    // The subtitle of the second import has to end on OTHER's own record, whichever record held
    // that identifier when it was merged.
    EXPECT_EQ(other->subtitle(), c.otherAgain ? "newer" : "");
    EXPECT_EQ(items(), 2);
}

// With a wait of 800, imports at 0 and 100 share a batch, while 0 and 900 do not. At 0, 900 and
// 2500 the first two batches end at 800 and 1700 and the finish merges MINE; at 0, 900 and 1000
// the repeated OTHER shares the second batch with MINE.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdoptionAcrossBatches,
    ::testing::Values(AdoptionAcrossBatchesCase{"oneBatch", 0, 100, std::nullopt},
                      AdoptionAcrossBatchesCase{"twoBatches", 0, 900, std::nullopt},
                      AdoptionAcrossBatchesCase{"otherAgainInBetween", 0, 2500, 900},
                      AdoptionAcrossBatchesCase{"otherAgainWithMine", 0, 1000, 900}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(IncrementalSync, AnAdoptionStandsOnceItsRunIsFinished)
{
    ShortcutItem* mine = known("MINE");
    mine->setName("Backup");
    mine->setIsMissing(true);
    ctx.save();
    import.beginIncrementalSync();
    import.enqueueImport(imported("OTHER", "Backup"));
    finish();
    // MINE did not appear in this run, so OTHER took over its missing record by name.
    EXPECT_EQ(mine->identifier(), "OTHER");

    import.beginIncrementalSync();
    import.enqueueImport(imported("MINE", "Backup"));
    finish();
    EXPECT_EQ(mine->identifier(), "OTHER") << "a later run takes the records as they are";
    // The adopted record is now present and linked, so MINE cannot claim it by name and gets a new
    // one.
    ASSERT_NE(find("MINE"), nullptr);
    EXPECT_NE(find("MINE"), mine);
}

TEST_F(IncrementalSync, AFinishWhoseMarkingFailsKeepsTheStartForTheNextOne)
{
    known("OLD");
    import.beginIncrementalSync();
    const QDateTime started = time.now();
    controller.setPhase(LibrarySyncController::Phase::icons(1, 2));
    // Nothing is queued, so the one failing save is that of the marking.
    ctx.failNextSaves(1);
    EXPECT_TRUE(finishFails());
    EXPECT_EQ(import.incrementalSyncStartDate(), started);
    EXPECT_FALSE(controller.lastSummary());
    EXPECT_TRUE(controller.phase().isIcons());

    time.advanceTo(60'000);
    // The second finish still measures from the first begin, and OLD was last seen a day before
    // that.
    EXPECT_EQ(finishedText(), QStringLiteral("0 shortcuts \u00B7 1 missing"));
    EXPECT_TRUE(controller.phase().isIdle());
}

TEST_F(IncrementalSync, TheHelperActionsReachTheImport)
{
    // The calls go through the operations object but act on the fixture's import, so the virtual
    // clock applies here too.
    auto operations = makeIncrementalSyncOperations(import);
    known("GONE");
    operations->beginIncrementalSync();
    operations->enqueueImport(imported("NEW", "NEW"));
    ctx.failNextSaves(1, QStringLiteral("disk full"));
    std::optional<std::variant<SyncSummary, QString>> failed;
    operations->finishIncrementalSync([&](const auto& f) { failed = f; });
    ASSERT_TRUE(processUntil([&] { return failed.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<QString>(*failed));
    EXPECT_TRUE(std::get<QString>(*failed).contains("disk full")) << std::get<QString>(*failed).toStdString();

    operations->beginIncrementalSync();
    // NEW is queued again because a batch that failed to merge is dropped.
    operations->enqueueImport(imported("NEW", "NEW"));
    std::optional<std::variant<SyncSummary, QString>> finished;
    operations->finishIncrementalSync([&](const auto& f) { finished = f; });
    ASSERT_TRUE(processUntil([&] { return finished.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<SyncSummary>(*finished));
    // Time has not moved, so NEW is seen exactly at the start of the run, which counts as seen;
    // GONE is the 1 missing.
    EXPECT_EQ(std::get<SyncSummary>(*finished).summaryText(), QStringLiteral("1 shortcuts \u00B7 1 missing"));
}

namespace {

// A batch whose wait has ended merges a slice per event-loop turn; a finish meanwhile waits for
// the rest, so it marks nothing of the batch missing.
TEST_F(IncrementalSync, ABatchMergesASlicePerTurnAndAFinishCompletesIt)
{
    import.setMergeSliceBudget(std::chrono::nanoseconds(0));
    import.beginIncrementalSync();
    for (const char* id : {"A", "B", "C", "D"})
        import.enqueueImport(imported(id, id));
    time.advanceTo(IncrementalImport::batchWaitMilliseconds);
    EXPECT_EQ(items(), 1) << "the first slice merges one snapshot";
    EXPECT_TRUE(import.isMerging());
    ASSERT_TRUE(processUntil([&] { return items() == 2; })) << "the next slice comes from the event loop";

    // The finish merges the snapshots still waiting before it marks; otherwise they would be
    // absent from the count of 4.
    EXPECT_EQ(finishedText(), QStringLiteral("4 shortcuts"));
    EXPECT_FALSE(import.isMerging());
    EXPECT_EQ(items(), 4);
    EXPECT_FALSE(ctx.hasChanges());
}

// The import can go while a batch is half merged (the application quitting): what its slices
// saved stays, and nothing of the batch runs afterwards.
TEST_F(IncrementalSync, AnImportDestroyedWhileABatchMergesLeavesWhatItSaved)
{
    // A separate import on the heap can be destroyed in the middle of a batch; the fixture's own
    // import stays idle.
    auto own = std::make_unique<IncrementalImport>(controller);
    own->setWaitStarter(time.starter());
    own->setClock([this] { return time.now(); });
    own->setMergeSliceBudget(std::chrono::nanoseconds(0));
    for (const char* id : {"A", "B", "C"})
        own->enqueueImport(imported(id, id));
    time.advanceTo(IncrementalImport::batchWaitMilliseconds);
    ASSERT_TRUE(own->isMerging());
    own.reset();
    // A was merged and saved by the first slice; B and C go with the import.
    EXPECT_EQ(items(), 1);
    EXPECT_FALSE(ctx.hasChanges());
    // A slice already scheduled finds its batch gone.
    QCoreApplication::processEvents();
    QTest::qWait(5);
    EXPECT_EQ(items(), 1);
}

} // namespace
