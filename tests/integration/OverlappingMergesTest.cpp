// Full syncs and helper-shortcut imports under way at the same time, with the user editing
// between slices: through the real sync controller, the incremental import and the stand-in
// Shortcuts host behind the real bridge. Merges wait their turn in one line, in the order their
// reports were read, so the store ends as the same reports applied one at a time.

#include "SyncTestFixture.h"

#include "integration/IncrementalImport.h"
#include "integration/LibraryMerge.h"
#include "integration/MergeQueue.h"
#include "integration/PavorinIntents.h"
#include "model/LibraryFolder.h"

#include <QRandomGenerator>
#include <QTimer>

#include <map>

namespace {

ShortcutSnapshot imported(const FakeShortcut& s)
{
    ShortcutSnapshot snapshot;
    snapshot.identifier = s.identifier;
    snapshot.name = s.name;
    snapshot.folderName = s.folder;
    return snapshot;
}

// Every record as one line, ordered by identifier and name, with what merges and edits write.
QStringList storeLines(ObjectContext& ctx)
{
    QStringList lines;
    for (const ShortcutItem* i : ctx.fetch<ShortcutItem>())
        lines << QStringLiteral("%1|%2|%3|order %4|%5|seen %6|%7|%8")
                     .arg(i->identifier(), i->name(), i->nativeFolderName())
                     .arg(i->libraryOrder())
                     .arg(i->isMissing() ? QStringLiteral("missing") : QStringLiteral("present"),
                          i->lastSeenAt().toString(Qt::ISODateWithMs), i->isFavorite() ? QStringLiteral("starred") : QString(),
                          i->folder() ? i->folder()->name() : QString());
    lines.sort();
    return lines;
}

class OverlappingMerges : public SyncTestFixture {
protected:
    void SetUp() override
    {
        controller = makeController();
        controller->setMergeSliceBudget(std::chrono::nanoseconds(0));
        import = std::make_unique<IncrementalImport>(*controller);
        // The batching wait ends when the test says so.
        import->setWaitStarter([this](int, std::function<void()> fired) -> std::function<void()> {
            auto id = std::make_shared<int>(++m_waitIds);
            m_wait = [id, fired] { fired(); };
            m_waitId = *id;
            return [this, id] {
                if (m_waitId == *id)
                    m_wait = nullptr;
            };
        });
    }
    void TearDown() override
    {
        import.reset();
        controller.reset();
        SyncTestFixture::TearDown();
    }

    void endWait()
    {
        if (auto wait = std::exchange(m_wait, nullptr))
            wait();
    }
    bool settled()
    {
        return waitUntil([&] {
            return !controller->phase().isSyncing() && controller->mergeQueue().isIdle() && !import->isWaiting()
                && import->pendingImports().isEmpty() && !import->isFinishing();
        }, 20000);
    }
    // Starts a full sync and turns the loop until its reply has taken its place in the line.
    void syncUntilRead()
    {
        bool placed = false;
        const auto connection = QObject::connect(&controller->mergeQueue(), &MergeQueue::placeTaken, [&] { placed = true; });
        controller->sync();
        ASSERT_TRUE(waitUntil([&] { return placed || !controller->phase().isSyncing(); }));
        QObject::disconnect(connection);
    }

    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<IncrementalImport> import;
    std::function<void()> m_wait;
    int m_waitIds = 0;
    int m_waitId = 0;
};

// A shortcut restored in the Shortcuts app and another renamed there, reported by a batch that
// is read while a full sync whose reply was read earlier is still merging: the batch's newer
// report holds.
TEST_F(OverlappingMerges, ABatchReadDuringAFullSyncHoldsOverTheOlderReply)
{
    QList<FakeShortcut> library = numberedShortcuts(6);
    host->setLibrary(library);
    ASSERT_TRUE(syncToEnd(*controller));
    // R is deleted in the Shortcuts app; a sync marks it missing.
    const FakeShortcut restored = library.takeAt(1);
    host->setLibrary(library);
    ASSERT_TRUE(syncToEnd(*controller));
    ASSERT_TRUE(item(restored.identifier)->isMissing());

    syncUntilRead();
    ASSERT_TRUE(controller->phase().isSyncing()) << "the merge is under way";
    // Meanwhile R comes back and the last shortcut is renamed; the helper reports both.
    FakeShortcut renamed = library.last();
    renamed.name = QStringLiteral("Renamed since");
    import->enqueueImport(imported(restored));
    import->enqueueImport(imported(renamed));
    endWait();
    ASSERT_TRUE(settled());

    EXPECT_FALSE(item(restored.identifier)->isMissing()) << "the older reply did not mark it missing again";
    EXPECT_EQ(item(renamed.identifier)->name(), renamed.name) << "the older reply did not revert the rename";
    EXPECT_GE(item(renamed.identifier)->lastSeenAt(), item(library.first().identifier)->lastSeenAt())
        << "lastSeenAt never moves back";
}

// Imports pending when a full sync's reply is read were read before it: they merge first, and
// the reply after them.
TEST_F(OverlappingMerges, ImportsPendingWhenAReplyIsReadMergeBeforeIt)
{
    QList<FakeShortcut> library = numberedShortcuts(3);
    host->setLibrary(library);
    ASSERT_TRUE(syncToEnd(*controller));
    FakeShortcut older = library[0];
    older.name = QStringLiteral("Older name");
    import->enqueueImport(imported(older));
    syncUntilRead();
    EXPECT_TRUE(import->pendingImports().isEmpty()) << "handed over as the reply took its place";
    ASSERT_TRUE(settled());
    EXPECT_EQ(item(library[0].identifier)->name(), library[0].name) << "the reply, read later, holds";
}

// An import whose batch waits in line behind a full sync, or a controller whose full sync is
// half merged, can go (the application quitting): nothing of theirs runs afterwards.
TEST_F(OverlappingMerges, OwnersOfMergesUnderWayCanGoMidSlice)
{
    host->setLibrary(numberedShortcuts(8));
    syncUntilRead();
    ASSERT_TRUE(controller->phase().isSyncing());
    import->enqueueImport(imported({QStringLiteral("NEW"), QStringLiteral("New one")}));
    endWait();
    ASSERT_TRUE(import->isMerging()) << "waiting its turn";
    import.reset();
    ASSERT_TRUE(waitUntil([&] { return !controller->phase().isSyncing(); }));
    EXPECT_EQ(item(QStringLiteral("NEW")), nullptr) << "the batch left with its import";

    host->setLibrary(numberedShortcuts(12));
    syncUntilRead();
    ASSERT_TRUE(waitUntil([&] { return store.context().fetch<ShortcutItem>().size() > 9; }));
    controller.reset();
    const qsizetype merged = store.context().fetch<ShortcutItem>().size();
    QTest::qWait(20);
    EXPECT_EQ(store.context().fetch<ShortcutItem>().size(), merged);
    EXPECT_LT(merged, 12);
}

// The helper's finish arriving while a large full sync merges waits for it in line without
// holding the event loop: the intent returns at once, the merge keeps running in slices, and
// the finish completes after it, naming nothing both reports saw missing.
TEST_F(OverlappingMerges, AFinishDuringAFullSyncsMergeWaitsOnTheEventLoop)
{
    const QList<FakeShortcut> library = numberedShortcuts(300);
    host->setLibrary(library);
    IntentRegistry registry;
    PavorinIntents::registerIntents(registry);
    PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(*import));
    const auto perform = [&](const QString& title, const QHash<QString, IntentValue>& arguments,
                             std::optional<IntentOutcome>& outcome) {
        registry.perform(title, arguments, [&outcome](IntentOutcome o) { outcome = std::move(o); });
    };

    std::optional<IntentOutcome> begun;
    perform(BeginLibrarySyncIntent::title, {}, begun);
    ASSERT_TRUE(begun && begun->ok());
    syncUntilRead();
    ASSERT_TRUE(controller->phase().isSyncing()) << "the full sync merges";
    for (const FakeShortcut& s : library) {
        std::optional<IntentOutcome> imported;
        perform(ImportShortcutIntent::title, {{QStringLiteral("Name"), s.name}, {QStringLiteral("Identifier"), s.identifier}},
                imported);
        ASSERT_TRUE(imported && imported->ok());
    }

    // A probe queued before the finish runs while the finish waits.
    std::optional<bool> finishedAtProbe;
    std::optional<bool> syncingAtProbe;
    std::optional<IntentOutcome> finished;
    QTimer::singleShot(0, controller.get(), [&] {
        finishedAtProbe = finished.has_value();
        syncingAtProbe = controller->phase().isSyncing();
    });
    perform(FinishLibrarySyncIntent::title, {}, finished);
    EXPECT_FALSE(finished) << "the finish returned to the event loop before the merge ended";
    EXPECT_TRUE(import->isFinishing());
    ASSERT_TRUE(waitUntil([&] { return finishedAtProbe.has_value(); }));
    EXPECT_FALSE(*finishedAtProbe);
    EXPECT_TRUE(*syncingAtProbe) << "the full sync merged on while the finish waited";

    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, 20000));
    EXPECT_FALSE(controller->phase().isSyncing()) << "the finish came after the merge";
    ASSERT_TRUE(finished->ok()) << finished->error.value_or(QString()).toStdString();
    EXPECT_EQ(std::get<QString>(*finished->value), QStringLiteral("300 shortcuts"));
    for (const FakeShortcut& s : library)
        EXPECT_FALSE(item(s.identifier)->isMissing()) << s.identifier.toStdString();
    EXPECT_FALSE(defaults->contains(IncrementalImport::startedAtKey));
    PavorinIntents::setIncrementalSync(nullptr);
}

// The import or the controller can go while a finish waits in line behind a merge (the
// application quitting): the finish answers that Pavorin is shutting down and marks nothing.
class FinishWaitingWhenItsOwnerGoes : public OverlappingMerges, public ::testing::WithParamInterface<bool> {};

TEST_P(FinishWaitingWhenItsOwnerGoes, AnswersAndMarksNothing)
{
    const bool controllerFirst = GetParam();
    host->setLibrary(numberedShortcuts(40));
    ASSERT_TRUE(syncToEnd(*controller));
    import->beginIncrementalSync();
    host->setLibrary(numberedShortcuts(20));
    syncUntilRead();
    ASSERT_TRUE(controller->phase().isSyncing());
    std::optional<IncrementalImport::Finished> finished;
    import->finishHelperSync([&](const IncrementalImport::Finished& f) { finished = f; });
    ASSERT_FALSE(finished);
    const auto missing = [&] {
        return store.context().fetch<ShortcutItem>([](const ShortcutItem* i) { return i->isMissing(); }).size();
    };
    const qsizetype missingBefore = missing();
    if (controllerFirst)
        controller.reset();
    else
        import.reset();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(std::holds_alternative<QString>(*finished));
    EXPECT_EQ(std::get<QString>(*finished), QStringLiteral("Pavorin is shutting down."));
    import.reset();
    controller.reset();
    QTest::qWait(20);
    EXPECT_EQ(missing(), missingBefore) << "nothing ran after its owner went";
}

INSTANTIATE_TEST_SUITE_P(Owners, FinishWaitingWhenItsOwnerGoes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "controllerFirst" : "importFirst"; });

// A shortcut's record the user deletes while a full sync merges, before or after the merge
// reached its snapshot, is gone as if deleted right after that merge; the next report of the
// shortcut brings it back as a new record.
struct DeleteDuringMergeCase {
    const char* label;
    int index; // of the deleted shortcut in the reply, merged one per slice
};

void PrintTo(const DeleteDuringMergeCase& c, std::ostream* os)
{
    *os << c.label;
}

class DeleteDuringAMerge : public OverlappingMerges, public ::testing::WithParamInterface<DeleteDuringMergeCase> {};

TEST_P(DeleteDuringAMerge, EndsAsADeleteAfterIt)
{
    const QList<FakeShortcut> library = numberedShortcuts(40);
    host->setLibrary(library);
    ASSERT_TRUE(syncToEnd(*controller));
    const FakeShortcut deleted = library[GetParam().index];
    const PersistentId before = item(deleted.identifier)->persistentId();

    int saves = 0;
    QObject::connect(&store.context(), &ObjectContext::saved, controller.get(), [&] { ++saves; });
    syncUntilRead();
    ASSERT_TRUE(waitUntil([&] { return saves > 0; })) << "a first slice merged";
    ASSERT_TRUE(controller->phase().isSyncing()) << "between two slices";
    store.context().remove(item(deleted.identifier));
    store.context().save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(item(deleted.identifier), nullptr) << "the merge under way did not bring it back";
    EXPECT_EQ(store.context().fetch<ShortcutItem>().size(), library.size() - 1);

    ASSERT_TRUE(syncToEnd(*controller));
    ShortcutItem* back = item(deleted.identifier);
    ASSERT_NE(back, nullptr) << "the next sync brings it back";
    EXPECT_NE(back->persistentId(), before) << "as a new record";
    EXPECT_FALSE(back->isMissing());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteDuringAMerge,
                         ::testing::Values(DeleteDuringMergeCase{"alreadyMerged", 0},
                                           DeleteDuringMergeCase{"notMergedYet", 39}),
                         [](const auto& info) { return std::string(info.param.label); });

// Random mixes of full syncs, import batches and finishes, with the library changing between
// reports and the user editing between slices: the store ends as the same reports applied one
// at a time, in the order they took their places, to a store that saw the same edits at the
// same points: an edit made while a merge is under way comes right after that merge.
TEST_F(OverlappingMerges, RandomMixesEndAsTheReportsOneAtATime)
{
    for (quint32 seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TestStore reference;
        // A fresh world for every mix.
        import.reset();
        controller.reset();
        for (ShortcutItem* i : store.context().fetch<ShortcutItem>())
            store.context().remove(i);
        for (LibraryFolder* f : store.context().fetch<LibraryFolder>())
            store.context().remove(f);
        store.context().save();
        defaults->remove(IncrementalImport::startedAtKey);
        SetUp();

        QRandomGenerator random(seed);
        QList<FakeShortcut> library;
        int nextId = 0;
        const auto addShortcut = [&] {
            const int n = nextId++;
            // A few names repeat, so same-name records are taken over.
            library << FakeShortcut{QStringLiteral("ID-%1").arg(n), QStringLiteral("Name %1").arg(n % 7)};
        };
        for (int i = 0; i < 8; ++i)
            addShortcut();

        // What the reference applies, in the order of the places taken.
        struct Report {
            enum Kind { Full, Batch, Finish } kind;
            QList<ShortcutSnapshot> snapshots;
            QDateTime since;
        };
        QList<Report> handedOver;
        QList<ShortcutSnapshot> pending;
        QList<QList<ShortcutSnapshot>> replies;
        std::optional<QDateTime> begun;
        QList<QDateTime> stamps;
        QObject::connect(&controller->mergeQueue(), &MergeQueue::placeTaken, controller.get(),
                         [&](quint64, const QDateTime& now) { stamps << now; });
        // How many of the reports handed over have had their turn: an edit comes after them.
        qsizetype turnsBegun = 0;
        QObject::connect(&controller->mergeQueue(), &MergeQueue::turnBegan, controller.get(), [&] { ++turnsBegun; });
        // The shortcut records of each store in the order they were made: the same records in
        // both when the results agree.
        QList<PersistentId> madeInStore;
        QList<PersistentId> madeInReference;
        const auto recordMade = [](QList<PersistentId>& made) {
            return [&made](StoredObject* o) {
                if (&o->entity() == &ShortcutItem::entityDescription())
                    made << o->persistentId();
            };
        };
        QObject::connect(&store.context(), &ObjectContext::objectInserted, controller.get(), recordMade(madeInStore));
        QObject::connect(&reference.context(), &ObjectContext::objectInserted, controller.get(),
                         recordMade(madeInReference));
        // A hand-over of pending imports shows as their leaving the pending list.
        QObject::connect(import.get(), &IncrementalImport::pendingImportsChanged, controller.get(), [&] {
            if (import->pendingImports().isEmpty() && !pending.isEmpty())
                handedOver << Report{Report::Batch, std::exchange(pending, {}), {}};
        });
        // The user's edits, on the store as they are made and on the reference after as many
        // reports as had had their turn, to the record made as the edited one was.
        struct Edit {
            int kind;
            qsizetype made;
            qsizetype after;
        };
        QList<Edit> edits;
        const auto edit = [](ObjectContext& ctx, int kind, ShortcutItem* item) {
            switch (kind) {
            case 0: item->setIsFavorite(!item->isFavorite()); break;
            case 1: item->setFolder(ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Folder"), nullptr))); break;
            case 2:
                for (LibraryFolder* f : ctx.fetch<LibraryFolder>())
                    f->setName(f->name() + QLatin1Char('+'));
                break;
            case 3:
                if (const QList<LibraryFolder*> folders = ctx.fetch<LibraryFolder>(); !folders.isEmpty())
                    ctx.remove(folders.last());
                break;
            default: // the user deletes the shortcut's record
                ctx.remove(item);
            }
            ctx.save();
        };

        for (int step = 0; step < 14; ++step) {
            switch (random.bounded(7)) {
            case 0: // the library changes in the Shortcuts app
                if (random.bounded(2) && library.size() > 2)
                    library.removeAt(random.bounded(int(library.size())));
                else if (random.bounded(2))
                    addShortcut();
                else
                    library[random.bounded(int(library.size()))].name = QStringLiteral("Name %1").arg(random.bounded(9));
                break;
            case 1: { // a full sync, unless one is fetching or merging
                if (controller->phase().isSyncing())
                    break;
                host->setLibrary(library);
                const auto parsed = ShortcutsEventsBridge::parseLibrary(host->execute(ShortcutsEventsBridge::libraryScript()).reply);
                ASSERT_TRUE(parsed.ok());
                const qsizetype before = stamps.size();
                syncUntilRead();
                ASSERT_GT(stamps.size(), before);
                handedOver << Report{Report::Full, parsed.value(), {}};
                break;
            }
            case 2: { // the helper reports some shortcuts
                if (!begun) {
                    import->beginIncrementalSync();
                    begun = import->incrementalSyncStartDate();
                }
                const int from = random.bounded(int(library.size()));
                for (int i = from; i < qMin<int>(int(library.size()), from + 3); ++i) {
                    pending << imported(library[i]);
                    import->enqueueImport(pending.last());
                }
                break;
            }
            case 3: // a batch's wait ends
                endWait();
                break;
            case 4: // the helper finishes
                if (!begun)
                    break;
                {
                    const QDateTime since = *begun;
                    auto answered = std::make_shared<bool>(false);
                    import->finishHelperSync([answered](const IncrementalImport::Finished&) { *answered = true; });
                    handedOver << Report{Report::Finish, {}, since};
                    // A finish that found the line idle had its turn at once, without a place.
                    if (*answered)
                        ++turnsBegun;
                    begun.reset();
                }
                break;
            case 5: { // the user edits
                const QList<ShortcutItem*> items = store.context().fetch<ShortcutItem>();
                if (items.isEmpty())
                    break;
                ShortcutItem* target = items[random.bounded(int(items.size()))];
                const int kind = random.bounded(5);
                edits << Edit{kind, madeInStore.indexOf(target->persistentId()), turnsBegun};
                edit(store.context(), kind, target);
                break;
            }
            default: // slices run
                for (int turns = random.bounded(1, 6); turns > 0; --turns)
                    QTest::qWait(2);
            }
        }
        endWait();
        ASSERT_TRUE(settled());

        // The reference: every report handed over, one at a time, with the stamp of its place,
        // and each edit after as many reports as had had their turn when it was made.
        AdoptionsInRun run;
        qsizetype stamp = 0;
        qsizetype nextEdit = 0;
        const auto editsUntil = [&](qsizetype applied) {
            for (; nextEdit < edits.size() && edits[nextEdit].after <= applied; ++nextEdit) {
                const Edit& e = edits[nextEdit];
                ASSERT_GE(e.made, 0);
                ShortcutItem* same = reference.context().find<ShortcutItem>(madeInReference.value(e.made));
                ASSERT_TRUE(same) << "record " << e.made << " of the reference";
                edit(reference.context(), e.kind, same);
            }
        };
        for (qsizetype applied = 0; applied < handedOver.size(); ++applied) {
            editsUntil(applied);
            const Report& r = handedOver[applied];
            switch (r.kind) {
            case Report::Full:
                mergeLibrarySnapshot(r.snapshots, reference.context(), stamps.value(stamp++));
                break;
            case Report::Batch:
                mergeImportedSnapshots(r.snapshots, reference.context(), stamps.value(stamp++), &run);
                break;
            case Report::Finish:
                markUnseenItemsMissing(r.since, reference.context());
                run.clear();
                break;
            }
        }
        editsUntil(handedOver.size());
        ASSERT_EQ(nextEdit, edits.size());
        ASSERT_EQ(stamp, stamps.size()) << "every place taken is a report the test made";
        EXPECT_EQ(storeLines(store.context()), storeLines(reference.context()));

        // Both latest reports name every shortcut now: a full sync and a helper run.
        host->setLibrary(library);
        ASSERT_TRUE(syncToEnd(*controller));
        import->beginIncrementalSync();
        for (const FakeShortcut& s : std::as_const(library))
            import->enqueueImport(imported(s));
        endWait();
        import->finishHelperSync([](const IncrementalImport::Finished&) {});
        ASSERT_TRUE(settled());
        for (const FakeShortcut& s : std::as_const(library))
            EXPECT_FALSE(item(s.identifier)->isMissing()) << s.identifier.toStdString();
    }
}

} // namespace
