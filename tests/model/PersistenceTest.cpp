/*
 * Tests the stored side of the model: what a save writes, what a reopened store reads back, and
 * which files are refused. Many tests build records in a TestStore context, save, and then call
 * reopen, which hands back a new context; records are found again there by persistent id or by a
 * fetch, not through the old pointers. The SQL helpers open their own connections, so they can
 * inspect or alter the file without going through the context whose work is being checked.
 */
#include "support/TestStore.h"

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <sqlite3.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A missing or empty name becomes the identifier, so tests that only care about identity can pass
// a single string.
ShortcutItem* addItem(ObjectContext& ctx, const QString& identifier, const QString& name = QString())
{
    return ctx.insert(std::make_unique<ShortcutItem>(identifier, name.isEmpty() ? identifier : name));
}

LibraryFolder* addFolder(ObjectContext& ctx, const QString& name, LibraryFolder* parent = nullptr)
{
    return ctx.insert(std::make_unique<LibraryFolder>(name, parent));
}

Tag* addTag(ObjectContext& ctx, const QString& name, Tag* parent = nullptr)
{
    return ctx.insert(std::make_unique<Tag>(name, QStringLiteral("#8E8E93"), parent));
}

// Works on a connection of its own, past the context, so the context isn't told of the change.
// sqlite3_exec accepts several statements separated by semicolons, which some callers rely on.
void runSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Gives -1 when the query yields no row, for example because the table doesn't exist, so a missing
// table can't pass for an empty one. The count covers committed rows only; changes still pending
// in a context don't show.
int countRows(const QString& path, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // The table name is joined into the text because SQLite can bind values to a statement but not
    // names.
    sqlite3_prepare_v2(db, (QByteArray("SELECT count(*) FROM ") + table).constData(), -1, &st, nullptr);
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Each index of the table as its columns joined by commas, e.g. "owner,pos".
QStringList indexedColumns(const QString& path, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (QByteArray("PRAGMA index_list(") + table + ")").constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    // The names are collected and this statement finished first, because st is used again for each
    // index in the loop below.
    sqlite3_finalize(st);
    QStringList indexes;
    for (const QString& name : std::as_const(names)) {
        QStringList columns;
        sqlite3_prepare_v2(db, ("PRAGMA index_info(\"" + name + "\")").toUtf8().constData(), -1, &st, nullptr);
        // Rows arrive in key order with the column's name at position 2, so an index on owner and
        // pos reads "owner,pos" and can be told from one on pos and owner.
        while (sqlite3_step(st) == SQLITE_ROW)
            columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        sqlite3_finalize(st);
        indexes << columns.join(',');
    }
    sqlite3_close(db);
    // Sorted so that tests can compare against a literal list without depending on the order in
    // which SQLite reports the indexes.
    indexes.sort();
    return indexes;
}

// Keeps the order of the item's own list, unlike sortedTags, and treats an absent list as an empty
// one.
QStringList tagNames(const ShortcutItem* item)
{
    QStringList names;
    for (const Tag* t : item->tags().value_or(QList<Tag*>()))
        names << t->name();
    return names;
}

// Every file of the folder by name with a digest of its bytes.
QByteArray folderContents(const QString& folder)
{
    QByteArray all;
    // Hidden files count too, and sorting by name fixes the order, so two calls give equal results
    // while names and contents stay the same. Subfolders are not entered.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return "unreadable " + info.fileName().toUtf8();
        all += info.fileName().toUtf8() + ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + '\n';
    }
    return all;
}

// The file has to hold something: SQLite takes an empty file for a new database, while these bytes
// lack the header that a database starts with.
void writeGarbage(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(8192, 'z'));
}

} // namespace

TEST(Persistence, FirstLaunchCreatesTheStoreAndASecondLaunchFindsItsRecords)
{
    TestStore store;
    EXPECT_TRUE(QFile::exists(store.directory() + "/Pavorin.store"));
    ObjectContext& ctx = store.context();
    EXPECT_EQ(ctx.count(ShortcutItem::entityDescription()), 0);

    ShortcutItem* item = addItem(ctx, "ID-1", "Morning");
    item->setNotes("remember");
    item->setIsFavorite(true);
    item->setRunCount(3);
    // The trailing 123 milliseconds show whether dates keep their fraction; a store that rounded
    // to seconds would bring back 1700000000000.
    item->setLastRunAt(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    // The length counts bytes, one for the escape and nine for the text. A lone 0x89 is not valid
    // UTF-8, so an icon passed through a text column would not come back equal.
    item->setIconData(QByteArray("\x89PNG-bytes", 10));
    LibraryFolder* folder = addFolder(ctx, "Work");
    LibraryFolder* child = addFolder(ctx, "Reports", folder);
    Tag* red = addTag(ctx, "Red");
    Tag* blue = addTag(ctx, "Blue");
    item->setFolder(child);
    item->setTags(QList<Tag*>{red, blue});
    ctx.save();
    const PersistentId itemId = item->persistentId();

    ObjectContext& again = store.reopen();
    auto* found = again.find<ShortcutItem>(itemId);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->identifier(), "ID-1");
    EXPECT_EQ(found->name(), "Morning");
    EXPECT_EQ(found->notes(), "remember");
    EXPECT_TRUE(found->isFavorite());
    EXPECT_EQ(found->runCount(), 3);
    EXPECT_EQ(found->lastRunAt(), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    // A date that was never set has to come back as absent, not as some zero date.
    EXPECT_FALSE(found->nativeCreatedAt().has_value());
    EXPECT_TRUE(found->hasIconData());
    EXPECT_EQ(found->iconData(), QByteArray("\x89PNG-bytes", 10));
    ASSERT_NE(found->folder(), nullptr);
    EXPECT_EQ(found->folder()->name(), "Reports");
    ASSERT_NE(found->folder()->parent(), nullptr);
    EXPECT_EQ(found->folder()->parent()->name(), "Work");
    EXPECT_EQ(found->folder()->parent()->children()->size(), 1);
    EXPECT_EQ(tagNames(found), (QStringList{"Red", "Blue"})) << "the item's tag order is kept";
    // The link was set from the item's side only, yet it has to read back from the tag's side as
    // well.
    EXPECT_EQ(found->tags()->first()->shortcuts()->size(), 1);
}

TEST(Persistence, IdentifiersAreNeverReusedAcrossDeletesAndLaunches)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    PersistentId first = addItem(ctx, "A")->persistentId();
    ShortcutItem* b = addItem(ctx, "B");
    PersistentId second = b->persistentId();
    ctx.save();
    // B is the last record inserted, which makes this the telling case: an allocator that took the
    // highest stored identifier plus one would hand B's identifier to C after the reopen.
    ctx.remove(b);
    ctx.save();
    ObjectContext& again = store.reopen();
    PersistentId third = addItem(again, "C")->persistentId();
    EXPECT_NE(first, second);
    EXPECT_GT(third, second);
    EXPECT_EQ(again.find<ShortcutItem>(second), nullptr);
    // A alone is counted: B was deleted, and C has been inserted but not saved.
    EXPECT_EQ(countRows(store.directory() + "/Pavorin.store", "ShortcutItem"), 1);
}

TEST(Persistence, IconBytesAreReadOnlyWhenAskedFor)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    addItem(ctx, "with")->setIconData(QByteArray(5000, 'x'));
    addItem(ctx, "without");
    ctx.save();
    ObjectContext& again = store.reopen();
    // The sort fixes the positions used below: "with" is a prefix of "without" and so comes first,
    // at index 0.
    auto items = again.fetch<ShortcutItem>({}, [](const ShortcutItem* a, const ShortcutItem* b) { return a->identifier() < b->identifier(); });
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items[1]->hasIconData());
    EXPECT_TRUE(items[0]->hasIconData());
    EXPECT_EQ(items[0]->iconData()->size(), 5000);
    // Clearing the icon has to delete its row from the separate icon table, not leave an empty one
    // there, hence the count of 0 after the save.
    items[0]->setIconData(std::nullopt);
    again.save();
    EXPECT_EQ(countRows(store.directory() + "/Pavorin.store", "ShortcutItem__iconData"), 0);
    EXPECT_TRUE(store.reopen().fetch<ShortcutItem>([](const ShortcutItem* i) { return i->hasIconData(); }).isEmpty());
}

TEST(Persistence, AFailedSaveRollsBackAndKeepsTheChangesForTheNextSave)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    ShortcutItem* item = addItem(ctx, "A");
    ctx.save();
    const PersistentId id = item->persistentId();
    // One update and one insert are pending when the save fails, so the later save has to carry
    // both kinds of change.
    item->setNotes("changed");
    addItem(ctx, "B");
    // Arms a single failure: the next save throws a StoreError with this message and the one after
    // it goes through.
    ctx.failNextSaves(1, "disk full");
    try {
        ctx.save();
        FAIL() << "the save should have failed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), "disk full");
    }
    // The changes must still count as pending here, or the second save would have no reason to
    // write them.
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_EQ(countRows(store.directory() + "/Pavorin.store", "ShortcutItem"), 1) << "the failed save left nothing behind";
    ctx.save();
    EXPECT_FALSE(ctx.hasChanges());
    ObjectContext& again = store.reopen();
    EXPECT_EQ(again.fetch<ShortcutItem>().size(), 2);
    ASSERT_NE(again.find<ShortcutItem>(id), nullptr);
    EXPECT_EQ(again.find<ShortcutItem>(id)->notes(), "changed");
}

// Another connection to the file (a tool, a program of another version) wrote rows into an
// item's tag list that this context never read: its next save of the list leaves exactly that list.
TEST(Persistence, AListSaveLeavesExactlyTheSavedListWhateverElseWroteTheFile)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    ShortcutItem* item = addItem(ctx, "A");
    Tag* t0 = addTag(ctx, "T0");
    Tag* t1 = addTag(ctx, "T1");
    Tag* t2 = addTag(ctx, "T2");
    item->setTags(QList<Tag*>{t0});
    ctx.save();
    const QString path = store.directory() + "/Pavorin.store";
    // The item's identifier is used twice through %1. Afterwards the table holds three rows for
    // it: the saved T0, a T2 at position 1 and a second T0 at position 0.
    runSql(path, QStringLiteral("INSERT INTO ShortcutItem__tags(owner, target, pos) VALUES(%1, %2, 1), (%1, %3, 0)")
                     .arg(item->persistentId()).arg(t2->persistentId()).arg(t0->persistentId()).toUtf8().constData());
    ASSERT_EQ(countRows(path, "ShortcutItem__tags"), 3);

    // A save that wrote only the difference from the list it knew, T0 alone, would add T1 and end
    // with four rows. Two rows are expected, so the foreign T2 and the duplicate T0 have to go.
    item->setTags(QList<Tag*>{t0, t1});
    ctx.save();
    EXPECT_EQ(countRows(path, "ShortcutItem__tags"), 2);
    ObjectContext& again = store.reopen();
    ASSERT_EQ(again.fetch<ShortcutItem>().size(), 1);
    EXPECT_EQ(tagNames(again.fetch<ShortcutItem>().first()), (QStringList{"T0", "T1"}));
}

// One writer of a library: while a container holds the store, a second opening (here in this
// process; FatalStoreErrorTest makes it from another) fails before it writes anything, and the
// store opens again once the first has closed.
TEST(Persistence, AStoreHeldOpenIsRefusedToASecondOpeningWithoutAWrite)
{
    TestStore store;
    addItem(store.context(), "A");
    store.context().save();
    // Taken while the first container is still open, so the comparison covers whatever it keeps in
    // the folder, not just the database file.
    const QByteArray before = folderContents(store.directory());
    try {
        ObjectContainer second(Persistence::schema(), Persistence::configuration(ContainerConfiguration::CloudDatabase::None, store.directory()));
        ADD_FAILURE() << "a second container opened the store";
    } catch (const StoreInUseError& error) {
        EXPECT_EQ(error.message(), "Pavorin is already open with this library.");
    }
    EXPECT_EQ(folderContents(store.directory()), before);
    EXPECT_EQ(store.reopen().fetch<ShortcutItem>().size(), 1);
}

// A process that ended while it held the store (a crash, a kill) leaves its lock file behind;
// the next opening takes it over.
TEST(Persistence, TheLockOfAProcessThatEndedIsTakenOver)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath("Pavorin.store.lock");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile held(lockPath);
        held.setStaleLockTime(0);
        // _exit runs no destructors, so the lock file stays behind as after a crash, and the
        // temporary folder isn't deleted by the child. It also keeps the child from returning into
        // the test runner and going on with the other tests. The exit code tells the parent
        // whether the lock was obtained.
        _exit(held.tryLock(0) ? 0 : 1); // without letting go
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id would still exist, and the lock
    // could look as if its owner were running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    std::unique_ptr<ObjectContainer> container;
    EXPECT_NO_THROW(container = std::make_unique<ObjectContainer>(
                        Persistence::schema(), Persistence::configuration(ContainerConfiguration::CloudDatabase::None, dir.path())));
    EXPECT_TRUE(container);
}

TEST(Persistence, FetchFailuresReachTheCaller)
{
    TestStore store;
    store.context().setFetchFailure(QStringLiteral("no fetch"));
    EXPECT_THROW(store.context().fetch<Tag>(), StoreError);
    // Passing nullopt clears the failure, and the same fetch on the same context then has to
    // succeed.
    store.context().setFetchFailure(std::nullopt);
    EXPECT_NO_THROW(store.context().fetch<Tag>());
}

TEST(Persistence, FetchFiltersAndSortsStably)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    // With b filtered out, d has order 0 while a and c tie at 2. A stable sort therefore gives d,
    // a, c, with the tied pair in the order of insertion.
    for (auto [id, order] : {std::pair{"a", 2}, {"b", 1}, {"c", 2}, {"d", 0}})
        addItem(ctx, id)->setLibraryOrder(order);
    auto sorted = ctx.fetch<ShortcutItem>([](const ShortcutItem* i) { return i->identifier() != "b"; },
                                          [](const ShortcutItem* x, const ShortcutItem* y) { return x->libraryOrder() < y->libraryOrder(); });
    QStringList ids;
    for (auto* i : sorted)
        ids << i->identifier();
    EXPECT_EQ(ids, (QStringList{"d", "a", "c"}));
}

// A store written before its item-tag links were indexed gains the indexes when it opens,
// and every link row is still there in its order.
TEST(Persistence, AStoreWithoutLinkIndexesGainsThemOnOpenAndKeepsItsLinks)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    Tag* red = addTag(ctx, "Red");
    Tag* blue = addTag(ctx, "Blue");
    ShortcutItem* a = addItem(ctx, "A");
    ShortcutItem* b = addItem(ctx, "B");
    a->setTags(QList<Tag*>{red, blue});
    b->setTags(QList<Tag*>{blue});
    ctx.save();
    const PersistentId aId = a->persistentId(), bId = b->persistentId();
    const QString path = store.directory() + "/Pavorin.store";
    // The indexes are dropped through a second connection while the store is open; it is the
    // reopen below that has to notice and create them again.
    runSql(path, "DROP INDEX \"ShortcutItem__tags__owner\"; DROP INDEX \"ShortcutItem__tags__target\";");
    ASSERT_EQ(indexedColumns(path, "ShortcutItem__tags"), QStringList()) << "the file now has the older layout";

    ObjectContext& again = store.reopen();
    // The first index suits reading one item's tags in their order, the second finding the items
    // that carry a given tag.
    EXPECT_EQ(indexedColumns(path, "ShortcutItem__tags"), (QStringList{"owner,pos", "target"}));
    // Two links of A and one of B.
    EXPECT_EQ(countRows(path, "ShortcutItem__tags"), 3);
    ASSERT_NE(again.find<ShortcutItem>(aId), nullptr);
    ASSERT_NE(again.find<ShortcutItem>(bId), nullptr);
    EXPECT_EQ(tagNames(again.find<ShortcutItem>(aId)), (QStringList{"Red", "Blue"}));
    EXPECT_EQ(tagNames(again.find<ShortcutItem>(bId)), (QStringList{"Blue"}));
}

// References in a damaged file that name a record of another type read as none: a shortcut
// whose folder column holds a tag's identifier, a tag list that holds a folder, a folder whose
// parent is a shortcut.
TEST(Persistence, ReferencesToRecordsOfAnotherTypeReadAsNone)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    ShortcutItem* item = addItem(ctx, "A");
    LibraryFolder* folder = addFolder(ctx, "F");
    Tag* tag = addTag(ctx, "T");
    item->setFolder(folder);
    item->addTag(tag);
    ctx.save();
    const QString path = store.directory() + "/Pavorin.store";
    const PersistentId itemId = item->persistentId(), folderId = folder->persistentId(), tagId = tag->persistentId();
    // Each borrowed identifier belongs to an existing record, so a lookup by identifier alone
    // would find something; only a check of the record's type turns it into none. The updates need
    // no WHERE clause because each of these tables holds a single row.
    const QByteArray sql = "UPDATE ShortcutItem SET folder=" + QByteArray::number(tagId) + ";"
        "UPDATE LibraryFolder SET parent=" + QByteArray::number(itemId) + ";"
        "UPDATE ShortcutItem__tags SET target=" + QByteArray::number(folderId) + ";";

    runSql(path, sql.constData());
    ObjectContext& damaged = store.reopen();
    ShortcutItem* reread = damaged.find<ShortcutItem>(itemId);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->folder(), nullptr);
    EXPECT_TRUE(reread->sortedTags().isEmpty());
    LibraryFolder* f = damaged.find<LibraryFolder>(folderId);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->parent(), nullptr);
    // The opposite side has to agree: the item no longer refers to this folder, so the folder
    // lists no shortcuts, and the same holds for the tag below.
    EXPECT_TRUE(f->allShortcuts().isEmpty());
    Tag* t = damaged.find<Tag>(tagId);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->shortcuts().value_or(QList<ShortcutItem*>()).isEmpty());
}

// The store refuses what it cannot read faithfully instead of half reading it.
struct UnreadableCase {
    // GoogleTest finds this function through the argument's type and prints the case's name in its
    // output instead of the raw bytes of the struct.
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Writes the file at the given path before a container is opened on it.
    std::function<void(const QString& path)> prepare;
};

class UnreadableStore : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableStore, OpeningItFails)
{
    QTemporaryDir dir;
    GetParam().prepare(dir.path() + "/Pavorin.store");
    ContainerConfiguration config = Persistence::configuration(ContainerConfiguration::CloudDatabase::None, dir.path());
    // The container is built directly because makeContainer ends the process when the store can't
    // be opened, which would leave no exception to expect.
    EXPECT_THROW(ObjectContainer(Persistence::schema(), config), StoreError);
}

// The last argument names each instance after its case, so case names have to be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableStore, ::testing::Values(
    UnreadableCase{"garbage", writeGarbage},
    UnreadableCase{"newer_schema", [](const QString& p) {
        // A well-formed database whose recorded version, 2.0.0, lies above the schema's 1.0.0.
        runSql(p, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO meta VALUES('schemaVersion','2.0.0');");
    }},
    UnreadableCase{"other_layout", [](const QString& p) {
        // The table has the right name but not the expected columns, so checking only that it
        // exists would let this file through.
        runSql(p, "CREATE TABLE ShortcutItem(pid INTEGER PRIMARY KEY, something TEXT);");
    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Persistence, MakeContainerTriesCloudMirroringFirstAndFallsBackSilently)
{
    using Cloud = ContainerConfiguration::CloudDatabase;
    struct Case { bool mirroringAvailable; Cloud opened; };
    for (const Case c : {Case{true, Cloud::Automatic}, Case{false, Cloud::None}}) {
        QTemporaryDir dir;
        // Has to be in place before makeContainer runs, since the outcome depends on it: true
        // leads to a store opened with Automatic, false to one with None.
        CloudMirroring::AvailabilityForTesting availability(c.mirroringAvailable);
        auto container = Persistence::makeContainer(dir.path());
        ASSERT_TRUE(container);
        EXPECT_EQ(container->configuration().cloudDatabase, c.opened) << c.mirroringAvailable;
        EXPECT_EQ(container->configuration().name, "Pavorin");
        EXPECT_TRUE(container->configuration().allowsSave);
        EXPECT_FALSE(container->configuration().isStoredInMemoryOnly);
    }
}

TEST(PersistenceDeathTest, AStoreThatCannotBeOpenedStopsTheProcessWithItsMessage)
{
    // In this style the child runs the test binary afresh and reaches the death statement by
    // executing this test again, so it makes its own temporary folder and garbage file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    writeGarbage(dir.path() + "/Pavorin.store");
    // The closing .+ demands some text after the colon, so a message without a reason would fail.
    EXPECT_DEATH(Persistence::makeContainer(dir.path()), "Could not open the Pavorin store: .+");
}

TEST(Persistence, SchemaHasTheFourRecordTypesInOrderAtVersionOne)
{
    const Schema& s = Persistence::schema();
    ASSERT_EQ(s.entities.size(), 4);
    EXPECT_EQ(s.entities[0]->name, "ShortcutItem");
    EXPECT_EQ(s.entities[1]->name, "LibraryFolder");
    EXPECT_EQ(s.entities[2]->name, "Tag");
    EXPECT_EQ(s.entities[3]->name, "SmartList");
    EXPECT_EQ(s.version, QVersionNumber(1, 0, 0));
    // These counts pin the layout for version 1.0.0: a property added or removed changes what is
    // stored and fails here.
    EXPECT_EQ(ShortcutItem::entityDescription().properties.size(), 25);
    EXPECT_EQ(LibraryFolder::entityDescription().properties.size(), 9);
    EXPECT_EQ(Tag::entityDescription().properties.size(), 8);
    EXPECT_EQ(SmartList::entityDescription().properties.size(), 7);
    int external = 0;
    for (auto* e : s.entities)
        for (auto& p : e->properties)
            external += p.externalStorage;
    // One property in the whole schema is stored externally: the icon, whose bytes go to the
    // separate table counted in the icon test above.
    EXPECT_EQ(external, 1);
    // Indexing by the enum works only while the enum and the property list name the fields in the
    // same order.
    EXPECT_TRUE(ShortcutItem::entityDescription().properties[ShortcutItem::IconData].externalStorage);
}
