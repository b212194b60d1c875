// Merges taken in slices, a full sync's and an import batch's: the records and the summary are
// those of the merge in one go, and a slice after the library changed looks every record up again.

#include "integration/FullSyncMerge.h"
#include "integration/MergeQueue.h"

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "support/TestStore.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "ProcessUntil.h"

#include <functional>

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QDateTime kLongAgo = QDateTime(QDate(2020, 6, 15), QTime(9, 0), Qt::UTC);

ShortcutSnapshot snap(const QString& identifier, const QString& name, const QString& folder = QString())
{
    ShortcutSnapshot s;
    s.identifier = identifier;
    s.name = name;
    s.folderName = folder;
    return s;
}

struct StoredRecord {
    QString identifier;
    QString name;
    bool missing = false;
};

// A library before the sync and the reply the sync merges.
struct SliceCase {
    const char* name;
    QList<StoredRecord> stored;
    QList<ShortcutSnapshot> reply;
};

void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

void fill(ObjectContext& ctx, const QList<StoredRecord>& records)
{
    for (const StoredRecord& r : records) {
        auto* item = ctx.insert(std::make_unique<ShortcutItem>(r.identifier, r.name));
        item->setIsMissing(r.missing);
        item->setFirstSeenAt(kLongAgo);
        item->setLastChangedAt(kLongAgo);
        item->setLastSeenAt(kLongAgo);
    }
    ctx.save();
}

// Every record as one line, in store order, with what a merge writes.
QStringList records(ObjectContext& ctx)
{
    QStringList lines;
    for (const ShortcutItem* i : ctx.fetch<ShortcutItem>())
        lines << QStringLiteral("%1|%2|%3|order %4|%5|seen %6|changed %7")
                     .arg(i->identifier(), i->name(), i->nativeFolderName())
                     .arg(i->libraryOrder())
                     .arg(i->isMissing() ? QStringLiteral("missing") : QStringLiteral("present"),
                          i->lastSeenAt().toString(Qt::ISODate), i->lastChangedAt().toString(Qt::ISODate));
    return lines;
}

QString summaryText(const SyncSummary& s)
{
    return QStringLiteral("%1 added, %2 updated, %3 missing, %4 in all").arg(s.added).arg(s.updated).arg(s.missing).arg(s.total);
}

class MergeInSlices : public ::testing::TestWithParam<SliceCase> {};

TEST_P(MergeInSlices, EndsAsTheMergeInOneGo)
{
    const SliceCase& c = GetParam();
    TestStore whole, sliced;
    fill(whole.context(), c.stored);
    fill(sliced.context(), c.stored);

    const SyncSummary expected = mergeLibrarySnapshot(c.reply, whole.context(), kNow);
    FullSyncMerge merge(sliced.context(), PreparedLibrary::prepare(c.reply), kNow);
    int slices = 1;
    while (!merge.step(std::chrono::nanoseconds(0)))
        ++slices;

    EXPECT_EQ(records(sliced.context()), records(whole.context()));
    EXPECT_EQ(summaryText(merge.summary()), summaryText(expected));
    EXPECT_FALSE(sliced.context().hasChanges()) << "every slice saved";
    EXPECT_GE(slices, qMax<qsizetype>(c.reply.size(), 1)) << "a zero budget merges one snapshot per slice";
}

INSTANTIATE_TEST_SUITE_P(Libraries, MergeInSlices, ::testing::Values(
    SliceCase{"first_sync", {}, {snap("A", "Alpha", "Work"), snap("B", "Beta"), snap("C", "Gamma")}},
    SliceCase{"unchanged", {{"A", "Alpha"}, {"B", "Beta"}}, {snap("A", "Alpha"), snap("B", "Beta")}},
    SliceCase{"all_renamed", {{"A", "Alpha"}, {"B", "Beta"}}, {snap("A", "Alpha 2"), snap("B", "Beta 2")}},
    SliceCase{"reordered_and_one_gone", {{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}}, {snap("C", "Gamma"), snap("A", "Alpha")}},
    SliceCase{"placeholder_and_missing_records_taken_over",
              {{"name:Alpha", "Alpha"}, {"OLD", "Beta", true}, {"C", "Gamma"}},
              {snap("A", "Alpha"), snap("B", "Beta"), snap("C", "Gamma")}},
    // A missing record whose own shortcut comes later in the reply is kept for it.
    SliceCase{"missing_record_kept_for_its_own_shortcut",
              {{"B", "Beta", true}},
              {snap("X", "Beta"), snap("B", "Beta")}},
    SliceCase{"empty_reply", {{"A", "Alpha"}, {"B", "Beta", true}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes made between two slices: the next slice finds the records again instead of using what
// it found before. A record deleted meanwhile counts as deleted right after the merge: its
// snapshot writes nothing and brings no new record.
struct Meanwhile {
    const char* name;
    std::function<void(ObjectContext&)> change;
    QStringList after; // identifier|name of every live record, in store order
    const char* summary;
};

void PrintTo(const Meanwhile& c, std::ostream* os) { *os << c.name; }

class ChangedBetweenSlices : public ::testing::TestWithParam<Meanwhile> {};

ShortcutItem* withIdentifier(ObjectContext& ctx, const QString& identifier)
{
    for (ShortcutItem* i : ctx.fetch<ShortcutItem>())
        if (i->identifier() == identifier)
            return i;
    return nullptr;
}

TEST_P(ChangedBetweenSlices, TheNextSliceLooksTheRecordsUpAgain)
{
    const Meanwhile& c = GetParam();
    TestStore store;
    ObjectContext& ctx = store.context();
    fill(ctx, {{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}});
    FullSyncMerge merge(ctx, PreparedLibrary::prepare({snap("A", "Alpha"), snap("B", "Beta 2"), snap("C", "Gamma")}), kNow);
    ASSERT_FALSE(merge.step(std::chrono::nanoseconds(0)));

    c.change(ctx);
    ctx.save();
    while (!merge.step(std::chrono::nanoseconds(0))) {
    }

    QStringList live;
    for (const ShortcutItem* i : ctx.fetch<ShortcutItem>())
        live << i->identifier() + QLatin1Char('|') + i->name();
    EXPECT_EQ(live, c.after);
    EXPECT_EQ(summaryText(merge.summary()), QString::fromUtf8(c.summary));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedBetweenSlices, ::testing::Values(
    Meanwhile{"record_of_a_later_snapshot_deleted",
              [](ObjectContext& ctx) { ctx.remove(withIdentifier(ctx, "B")); },
              {"A|Alpha", "C|Gamma"}, "0 added, 0 updated, 0 missing, 3 in all"},
    Meanwhile{"record_of_a_later_snapshot_given_another_identifier",
              [](ObjectContext& ctx) { withIdentifier(ctx, "B")->setIdentifier("Z"); },
              {"A|Alpha", "Z|Beta", "C|Gamma", "B|Beta 2"}, "1 added, 0 updated, 1 missing, 3 in all"},
    Meanwhile{"record_inserted_for_a_later_snapshot",
              [](ObjectContext& ctx) {
                  ctx.remove(withIdentifier(ctx, "C"));
                  ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("C"), QStringLiteral("Gamma")));
              },
              {"A|Alpha", "B|Beta 2", "C|Gamma"}, "0 added, 1 updated, 0 missing, 3 in all"}),
    [](const auto& info) { return std::string(info.param.name); });

// An import batch in slices, with adoptions undone across batches of one run as in one go.
class ImportInSlices : public ::testing::TestWithParam<SliceCase> {};

TEST_P(ImportInSlices, EndsAsTheImportInOneGo)
{
    const SliceCase& c = GetParam();
    TestStore whole, sliced;
    fill(whole.context(), c.stored);
    fill(sliced.context(), c.stored);
    AdoptionsInRun wholeRun, slicedRun;
    const auto half = c.reply.size() / 2;
    for (const QList<ShortcutSnapshot>& batch : {c.reply.mid(0, half), c.reply.mid(half)}) {
        mergeImportedSnapshots(batch, whole.context(), kNow, &wholeRun);
        ImportMerge merge(sliced.context(), batch, kNow, &slicedRun);
        while (!merge.step(std::chrono::nanoseconds(0))) {
        }
    }
    EXPECT_EQ(records(sliced.context()), records(whole.context()));
    EXPECT_FALSE(sliced.context().hasChanges()) << "every slice saved";
}

INSTANTIATE_TEST_SUITE_P(Libraries, ImportInSlices, ::testing::Values(
    SliceCase{"new_shortcuts", {}, {snap("A", "Alpha", "Work"), snap("B", "Beta"), snap("C", "Gamma"), snap("D", "Delta")}},
    SliceCase{"renamed", {{"A", "Alpha"}, {"B", "Beta"}}, {snap("A", "Alpha 2"), snap("B", "Beta 2")}},
    SliceCase{"placeholder_taken_over", {{"name:Alpha", "Alpha"}, {"C", "Gamma"}}, {snap("A", "Alpha"), snap("C", "Gamma")}},
    // The missing record goes to another shortcut in the first batch and back to its own in the second.
    SliceCase{"adoption_undone_in_a_later_batch", {{"B", "Beta", true}},
              {snap("X", "Beta"), snap("Y", "Other"), snap("B", "Beta"), snap("Z", "Zeta")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Import batches that hand their lookup tables on end as batches that each build their own,
// whatever happened between them.
struct BatchesCase {
    const char* name;
    QList<StoredRecord> stored;
    QList<QList<ShortcutSnapshot>> batches;
    std::function<void(ObjectContext&)> betweenFirstAndSecond;
};

void PrintTo(const BatchesCase& c, std::ostream* os) { *os << c.name; }

class BatchesSharingLookups : public ::testing::TestWithParam<BatchesCase> {};

TEST_P(BatchesSharingLookups, EndAsBatchesWithTablesOfTheirOwn)
{
    const BatchesCase& c = GetParam();
    TestStore fresh, shared;
    fill(fresh.context(), c.stored);
    fill(shared.context(), c.stored);
    AdoptionsInRun freshRun, sharedRun;
    LookupTables lookup(shared.context());
    for (qsizetype b = 0; b < c.batches.size(); ++b) {
        if (b == 1 && c.betweenFirstAndSecond) {
            c.betweenFirstAndSecond(fresh.context());
            c.betweenFirstAndSecond(shared.context());
        }
        mergeImportedSnapshots(c.batches[b], fresh.context(), kNow, &freshRun);
        ImportMerge merge(shared.context(), c.batches[b], kNow, &sharedRun, &lookup);
        while (!merge.step(std::chrono::nanoseconds(0))) {
        }
    }
    EXPECT_EQ(records(shared.context()), records(fresh.context()));
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchesSharingLookups, ::testing::Values(
    BatchesCase{"new_then_the_same_again", {}, {{snap("A", "Alpha"), snap("B", "Beta")}, {snap("A", "Alpha"), snap("B", "Beta"), snap("C", "Gamma")}}, {}},
    // A record renamed in the first batch is found under its new name by the second.
    BatchesCase{"renamed_then_found_by_name", {{"name:Alpha", "Alpha"}},
                {{snap("", "Alpha 2")}, {snap("A", "Alpha 2")}}, {}},
    BatchesCase{"placeholder_taken_then_matched", {{"name:Alpha", "Alpha"}}, {{snap("A", "Alpha")}, {snap("A", "Alpha"), snap("", "Alpha")}}, {}},
    // Two records share an identifier; the one the first batch re-identifies no longer answers to it.
    BatchesCase{"shared_identifier", {{"D", "Delta"}, {"D", "Delta copy", true}},
                {{snap("E", "Delta copy")}, {snap("D", "Delta")}}, {}},
    BatchesCase{"deleted_between_batches", {{"A", "Alpha"}, {"B", "Beta"}},
                {{snap("A", "Alpha")}, {snap("B", "Beta"), snap("A", "Alpha")}},
                [](ObjectContext& ctx) {
                    for (ShortcutItem* i : ctx.fetch<ShortcutItem>())
                        if (i->identifier() == "B") ctx.remove(i);
                    ctx.save();
                }},
    BatchesCase{"renamed_by_the_user_between_batches", {{"name:Alpha", "Alpha"}},
                {{snap("B", "Beta")}, {snap("A", "Omega")}},
                [](ObjectContext& ctx) {
                    for (ShortcutItem* i : ctx.fetch<ShortcutItem>())
                        if (i->name() == "Alpha") i->setName("Omega");
                    ctx.save();
                }},
    BatchesCase{"adoption_undone_in_a_later_batch", {{"B", "Beta", true}},
                {{snap("X", "Beta"), snap("Y", "Other")}, {snap("B", "Beta"), snap("Z", "Zeta")}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch whose tables are still current reads nothing of the library: it merges even while
// fetching fails, where building tables would fail.
TEST(BatchesSharingLookups, ABatchWithCurrentTablesDoesNotReadTheLibrary)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    fill(ctx, {{"A", "Alpha"}, {"B", "Beta"}});
    LookupTables lookup(ctx);
    ImportMerge(ctx, {snap("A", "Alpha")}, kNow, nullptr, &lookup).step(std::chrono::nanoseconds::max());
    ctx.setFetchFailure(QStringLiteral("no fetch"));
    EXPECT_NO_THROW(ImportMerge(ctx, {snap("B", "Beta"), snap("C", "Gamma")}, kNow, nullptr, &lookup).step(std::chrono::nanoseconds::max()));
    ctx.setFetchFailure(std::nullopt);
    EXPECT_EQ(records(ctx).size(), 3);
    ctx.setFetchFailure(QStringLiteral("no fetch"));
    LookupTables unbuilt(ctx);
    EXPECT_THROW(ImportMerge(ctx, {snap("B", "Beta")}, kNow, nullptr, &unbuilt).step(std::chrono::nanoseconds::max()), StoreError)
        << "without current tables the batch reads the library";
    ctx.setFetchFailure(std::nullopt);
}

// Whatever the user writes between two slices, the merge ends as the merge in one go followed
// by the same write. The reply renames A, then names a shortcut without identifier by A's old
// name, which in one go goes to the first record that had that name when the merge began.
struct UserWrite {
    const char* name;
    std::function<void(ObjectContext&)> write;
};

void PrintTo(const UserWrite& c, std::ostream* os) { *os << c.name; }

class UserWritesBetweenSlices : public ::testing::TestWithParam<UserWrite> {};

TEST_P(UserWritesBetweenSlices, LeaveTheResultOfTheMergeInOneGo)
{
    const QList<StoredRecord> stored = {{"A", "Alpha"}, {"B", "Alpha"}, {"C", "Gamma"}};
    const QList<ShortcutSnapshot> reply = {snap("A", "Alpha 2"), snap("C", "Gamma"), snap("", "Alpha")};
    for (int before = 1; before < reply.size(); ++before) {
        SCOPED_TRACE(testing::Message() << "written after slice " << before);
        TestStore whole, sliced;
        fill(whole.context(), stored);
        fill(sliced.context(), stored);
        mergeLibrarySnapshot(reply, whole.context(), kNow);
        GetParam().write(whole.context());
        whole.context().save();

        FullSyncMerge merge(sliced.context(), PreparedLibrary::prepare(reply), kNow);
        for (int slice = 0; slice < before; ++slice)
            ASSERT_FALSE(merge.step(std::chrono::nanoseconds(0)));
        GetParam().write(sliced.context());
        sliced.context().save();
        while (!merge.step(std::chrono::nanoseconds(0))) {
        }
        EXPECT_EQ(records(sliced.context()), records(whole.context()));
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, UserWritesBetweenSlices, ::testing::Values(
    UserWrite{"nothing", [](ObjectContext&) {}},
    UserWrite{"a_star", [](ObjectContext& ctx) { withIdentifier(ctx, "C")->setIsFavorite(true); }},
    UserWrite{"filed_into_a_folder",
              [](ObjectContext& ctx) {
                  withIdentifier(ctx, "B")->setFolder(ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Mine"), nullptr)));
              }},
    UserWrite{"a_note", [](ObjectContext& ctx) { withIdentifier(ctx, "A")->setNotes(QStringLiteral("keep")); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeLineSlices, ASliceHoldsItsSaveInItsBudget)
{
    // A budget below what any save takes: each slice of the line merges the one snapshot it
    // must, then saves it; the result is the merge in one go.
    QList<ShortcutSnapshot> reply;
    for (int i = 0; i < 40; ++i)
        reply << snap(QString("ID%1").arg(i), QString("Shortcut %1").arg(i));
    TestStore sliced;
    ObjectContext& ctx = sliced.context();
    MergeQueue line(ctx);
    line.setSliceBudget(std::chrono::microseconds(200));
    QList<int> insertedPerSave;
    int inserted = 0;
    QObject::connect(&ctx, &ObjectContext::objectInserted, [&] { ++inserted; });
    QObject::connect(&ctx, &ObjectContext::saved, [&] { insertedPerSave.append(std::exchange(inserted, 0)); });
    bool done = false;
    const MergeQueue::Place place = line.reserve(kNow, [&](SlicedMerge* merge, const std::optional<QString>& error) {
        EXPECT_TRUE(merge);
        EXPECT_FALSE(error);
        done = true;
    });
    line.fill(place.ticket, std::make_unique<FullSyncMerge>(ctx, PreparedLibrary::prepare(reply), place.now, &line.tables()));
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_EQ(insertedPerSave, QList<int>(reply.size(), 1));

    TestStore whole;
    mergeLibrarySnapshot(reply, whole.context(), place.now);
    EXPECT_EQ(records(ctx), records(whole.context()));
}

TEST(MergeLineSlices, ABatchHandedOverIsPreparedInSlicesTheEventLoopTurningBetween)
{
    // The smallest budget: the slice taken at hand-over, in the handing event, makes part of
    // the batch storable and returns; a timer queued after it fires before any write.
    QList<ShortcutSnapshot> batch;
    for (int i = 0; i < 1000; ++i)
        batch << snap(QString("ID%1").arg(i), QString("Shortcut %1 \u00e9").arg(i));
    TestStore sliced;
    ObjectContext& ctx = sliced.context();
    MergeQueue line(ctx);
    line.setSliceBudget(std::chrono::nanoseconds(0));
    int inserted = 0;
    QObject::connect(&ctx, &ObjectContext::objectInserted, [&] { ++inserted; });
    bool done = false;
    const MergeQueue::Place place = line.reserve(kNow, [&](SlicedMerge*, const std::optional<QString>& error) {
        EXPECT_FALSE(error);
        done = true;
    });
    AdoptionsInRun run;
    line.fill(place.ticket, std::make_unique<ImportMerge>(ctx, batch, place.now, &run, &line.tables()));
    std::optional<int> insertedWhenTheTimerFired;
    QTimer::singleShot(0, [&] {
        insertedWhenTheTimerFired = inserted;
        line.setSliceBudget(MergeQueue::defaultSliceBudget);
    });
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_EQ(insertedWhenTheTimerFired, 0);

    TestStore whole;
    mergeImportedSnapshots(batch, whole.context(), place.now);
    EXPECT_EQ(records(ctx), records(whole.context()));
}

} // namespace
