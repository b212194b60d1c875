// Saving records that are already stored: only changed columns and list rows are written, and
// every value, relationship and externally stored byte survives a reopen.

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QMap>

#include <sqlite3.h>

#include <functional>

namespace {

// The constructor saves one item inside one folder and reopens the store, so a test starts from
// records read back from the file and not from the objects that were inserted. Only the two
// identifiers are carried over a reopen.
struct StoredItem {
    TestStore store;
    PersistentId itemId = 0;
    PersistentId folderId = 0;

    ObjectContext& context() { return store.context(); }
    // Looks the item up by identifier in the current context at each call, so no pointer from
    // before a reopen is held. A test that keeps the result in a local must fetch it again after
    // the next reopen.
    ShortcutItem* item() { return context().find<ShortcutItem>(itemId); }
    void reopen() { store.reopen(); }

    StoredItem()
    {
        auto* folder = context().insert(std::make_unique<LibraryFolder>(QStringLiteral("Work"), nullptr));
        auto* item = context().insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
        item->setSubtitle(QStringLiteral("Makes images smaller"));
        item->setActionCount(7);
        item->setIconData(QByteArray("png-bytes"));
        // A whole number of seconds, unlike the time set in the first test, which also carries 123
        // milliseconds.
        item->setNativeCreatedAt(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
        item->setFolder(folder);
        // The identifiers are read before the save and used after the reopen, so they must already
        // have their final values once insert returns.
        itemId = item->persistentId();
        folderId = folder->persistentId();
        context().save();
        // The local item and folder pointers belong to the context before this call and are not
        // used after it.
        reopen();
    }
};

TEST(ObjectStoreUpdate, ChangedColumnsAreWrittenAndTheRestKept)
{
    StoredItem s;
    // The trailing 123 milliseconds make the comparison below fail if the time were stored in
    // whole seconds.
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
    // Two values change and nothing else is touched. The expectations after the reopen then cover
    // both halves: these two hold the new values, and the name of the folder, the icon bytes and
    // the other columns are still those of the first save.
    s.item()->setLastSeenAt(seen);
    s.item()->setIsMissing(true);
    s.context().save();
    s.reopen();

    ShortcutItem* item = s.item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lastSeenAt(), seen);
    EXPECT_TRUE(item->isMissing());
    EXPECT_EQ(item->identifier(), QStringLiteral("ID-1"));
    EXPECT_EQ(item->subtitle(), QStringLiteral("Makes images smaller"));
    EXPECT_EQ(item->actionCount(), 7);
    EXPECT_EQ(item->nativeCreatedAt(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    EXPECT_EQ(item->iconData(), QByteArray("png-bytes"));
    ASSERT_NE(item->folder(), nullptr);
    EXPECT_EQ(item->folder()->persistentId(), s.folderId);
}

TEST(ObjectStoreUpdate, OptionalValuesRelationshipsAndExternalBytesUpdate)
{
    StoredItem s;
    // Clears one value of each sort: the icon bytes, an optional date and the folder relationship.
    // The new name contains a character outside Latin-1, so the text must also survive its
    // encoding.
    s.item()->setIconData(std::nullopt);
    s.item()->setNativeCreatedAt(std::nullopt);
    s.item()->setFolder(nullptr);
    s.item()->setName(QStringLiteral("Resize ✓"));
    s.context().save();
    s.reopen();

    ShortcutItem* item = s.item();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->hasIconData());
    EXPECT_EQ(item->nativeCreatedAt(), std::nullopt);
    EXPECT_EQ(item->folder(), nullptr);
    EXPECT_EQ(item->name(), QStringLiteral("Resize ✓"));

    // The opposite direction, from nothing to a value, on the record that was just read back with
    // these values missing.
    item->setIconData(QByteArray("other"));
    // The folder was only detached from the item, not removed, so it can still be found by its
    // identifier. It has to come from the current context, since the one used in the constructor
    // is gone.
    item->setFolder(s.context().find<LibraryFolder>(s.folderId));
    s.context().save();
    s.reopen();
    EXPECT_EQ(s.item()->iconData(), QByteArray("other"));
    ASSERT_NE(s.item()->folder(), nullptr);
    EXPECT_EQ(s.item()->folder()->name(), QStringLiteral("Work"));
}

TEST(ObjectStoreUpdate, FailedSaveKeepsChangesForTheNextSave)
{
    StoredItem s;
    s.item()->setNotes(QStringLiteral("first"));
    // Makes exactly the next save throw. The notes are changed before that failure and the run
    // count after it, so the save that succeeds has to write both: a failed save must not mark the
    // notes as already stored.
    s.context().failNextSaves(1);
    EXPECT_THROW(s.context().save(), StoreError);
    s.item()->setRunCount(3);
    s.context().save();
    s.reopen();
    EXPECT_EQ(s.item()->notes(), QStringLiteral("first"));
    EXPECT_EQ(s.item()->runCount(), 3);
}

// An item's tag list edited after it was stored. Rows of tags that keep their place at the
// head of the list stay the same rows; the list reads back in the order it was given.
struct ListEdit {
    // Serves both as the failure text and as the suffix of the generated test name.
    const char* name;
    QList<int> before;                       // tag numbers the stored item carries
    // Receives the item, all four tags and the context. The context lets a case save in the middle
    // of its edit, make a save fail, or insert and remove tags.
    std::function<void(ShortcutItem*, const QList<Tag*>&, ObjectContext&)> edit;
    QStringList after;                       // tag names after a reopen, in order
    QList<int> keptRows;                     // tags whose row is not rewritten
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const ListEdit& c, std::ostream* os) { *os << c.name; }

class TagListWrites : public ::testing::TestWithParam<ListEdit> {};

// Keeps the order of the numbers, which becomes the order of the item's tag list. Each number must
// be a valid index into the tags.
QList<Tag*> pick(const QList<Tag*>& tags, const QList<int>& numbers)
{
    QList<Tag*> list;
    for (int n : numbers)
        list << tags[n];
    return list;
}

// The row identifier of each of the owner's link rows, by target.
QMap<PersistentId, qint64> linkRows(const QString& path, PersistentId owner)
{
    sqlite3* db = nullptr;
    // A separate read-only connection sees what has been committed to the file, not what the
    // context holds in memory.
    sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT target, rowid FROM ShortcutItem__tags WHERE owner=?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, owner);
    // Keyed by target, so two rows for the same tag would fold into one entry. A test that looks
    // for repeated rows has to count them in SQL instead.
    QMap<PersistentId, qint64> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.insert(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Stores two items, applies the edit to one of them and saves, then compares three views: the row
// identifiers in the file, the tag list after a reopen, and the item lists seen from the tags.
TEST_P(TagListWrites, ReadBackInOrderKeepingUnchangedRows)
{
    const ListEdit& c = GetParam();
    TestStore store;
    ObjectContext& ctx = store.context();
    QList<Tag*> tags;
    for (int t = 0; t < 4; ++t)
        tags << ctx.insert(std::make_unique<Tag>(QStringLiteral("T%1").arg(t), QStringLiteral("#8E8E93"), nullptr));
    auto* item = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
    auto* other = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-2"), QStringLiteral("Other")));
    item->setTags(pick(tags, c.before));
    // The second item shares tags with the first. An edit that deleted or rewrote link rows by tag
    // without regard to the owner would change these rows as well.
    other->setTags(pick(tags, {0, 3}));
    ctx.save();
    const QString path = store.directory() + "/Pavorin.store";
    // Identifiers are copied out now because the records cannot be used after the reopen, and a
    // case may have removed a tag by then.
    const PersistentId itemId = item->persistentId(), otherId = other->persistentId();
    QList<PersistentId> tagIds;
    for (Tag* t : tags)
        tagIds << t->persistentId();
    const QMap<PersistentId, qint64> rowsBefore = linkRows(path, itemId);
    const QMap<PersistentId, qint64> otherRowsBefore = linkRows(path, otherId);

    // The edit may already have saved, or failed to, on its own; the save after it writes whatever
    // is still pending.
    c.edit(item, tags, ctx);
    ctx.save();

    const QMap<PersistentId, qint64> rowsAfter = linkRows(path, itemId);
    // Only the tags named by the case are compared. A tag whose link is gone yields 0 from
    // value(), which then differs from the row identifier it had.
    for (int kept : c.keptRows)
        EXPECT_EQ(rowsAfter.value(tagIds[kept]), rowsBefore.value(tagIds[kept])) << "T" << kept << "'s row was rewritten";
    EXPECT_EQ(rowsAfter.size(), c.after.size()) << "one row per tag carried";
    ObjectContext& again = store.reopen();
    QStringList names;
    // An empty list and no list at all both end up as an empty name list here, so the cases
    // "cleared" and "set_to_none" share one expectation.
    for (const Tag* t : again.find<ShortcutItem>(itemId)->tags().value_or(QList<Tag*>()))
        names << t->name();
    EXPECT_EQ(names, c.after);
    // Checks the relationship from the other side. The item must appear exactly once under a tag
    // it carries and not at all under the others; a deleted tag is no longer fetched. Matching by
    // name works because the tag names in this test are unique.
    for (Tag* t : again.fetch<Tag>()) {
        const bool carried = c.after.contains(t->name());
        const auto shortcuts = t->shortcuts().value_or(QList<ShortcutItem*>());
        EXPECT_EQ(std::count_if(shortcuts.begin(), shortcuts.end(), [&](const ShortcutItem* s) { return s->persistentId() == itemId; }),
                  carried ? 1 : 0) << qPrintable(t->name());
    }
    EXPECT_EQ(linkRows(path, otherId), otherRowsBefore) << "the other item's rows are untouched";
}

// Rows are kept for the head of the new list as long as its tags follow their old order. Moving T0
// last turns T0 T1 T2 into T1 T2 T0: T1 and T2 are still in order and keep their rows, T0 gets a
// new one. Reversed, only T2 is kept, because T1 and T0 stood before it. Case names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Edits, TagListWrites, ::testing::Values(
    ListEdit{"append", {0, 1}, [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext&) { i->addTag(t[2]); },
             {"T0", "T1", "T2"}, {0, 1}},
    ListEdit{"remove_middle", {0, 1, 2}, [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext&) { i->removeTag(t[1]); },
             {"T0", "T2"}, {0, 2}},
    ListEdit{"remove_first", {0, 1, 2}, [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext&) { i->removeTag(t[0]); },
             {"T1", "T2"}, {1, 2}},
    ListEdit{"first_moved_last", {0, 1, 2}, [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext&) { i->setTags(pick(t, {1, 2, 0})); },
             {"T1", "T2", "T0"}, {1, 2}},
    ListEdit{"reversed", {0, 1, 2}, [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext&) { i->setTags(pick(t, {2, 1, 0})); },
             {"T2", "T1", "T0"}, {2}},
    ListEdit{"tag_deleted", {0, 1, 2}, [](ShortcutItem*, const QList<Tag*>& t, ObjectContext& ctx) { ctx.remove(t[1]); },
             {"T0", "T2"}, {0, 2}},
    ListEdit{"cleared", {0, 1}, [](ShortcutItem* i, const QList<Tag*>&, ObjectContext&) { i->setTags(QList<Tag*>()); },
             {}, {}},
    ListEdit{"set_to_none", {0, 1}, [](ShortcutItem* i, const QList<Tag*>&, ObjectContext&) { i->setTags(std::nullopt); },
             {}, {}},
    // A removal leaves a gap in the stored positions; what is appended later still comes last.
    ListEdit{"appended_after_an_earlier_removal", {0, 1, 2},
             [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext& ctx) { i->removeTag(t[1]); ctx.save(); i->addTag(t[1]); i->addTag(t[3]); },
             {"T0", "T2", "T1", "T3"}, {0, 2}},
    ListEdit{"after_a_failed_save", {0},
             [](ShortcutItem* i, const QList<Tag*>& t, ObjectContext& ctx) {
                 // T1 is added before the save that fails and T3 after it, while T0, the only
                 // stored row, is removed. The next save must work from what is really in the
                 // file, leaving T1 and T3.
                 i->addTag(t[1]);
                 ctx.failNextSaves(1);
                 EXPECT_THROW(ctx.save(), StoreError);
                 i->removeTag(t[0]);
                 i->addTag(t[3]);
             },
             {"T1", "T3"}, {}},
    ListEdit{"tag_inserted_after_it_was_given", {0},
             [](ShortcutItem* i, const QList<Tag*>&, ObjectContext& ctx) {
                 // The item is given a tag that the context does not own yet, and is saved in that
                 // state. Moving the unique_ptr into the context leaves the tag at the same
                 // address, so the pointer in the list stays valid, and the save after the edit
                 // has to store the link to T9.
                 auto fresh = std::make_unique<Tag>(QStringLiteral("T9"), QStringLiteral("#8E8E93"), nullptr);
                 i->addTag(fresh.get());
                 ctx.save();
                 ctx.insert(std::move(fresh));
             },
             {"T0", "T9"}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A save writes its records in the order of their rows, so a large save visits each page of a
// table once: the link rows of items saved together are written in the items' order.
TEST(ObjectStoreUpdate, ASaveWritesRecordsInRowOrder)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    auto* tag = ctx.insert(std::make_unique<Tag>(QStringLiteral("Red"), QStringLiteral("#8E8E93"), nullptr));
    QList<ShortcutItem*> items;
    for (int i = 0; i < 64; ++i) {
        // One tag per item gives one link row per item, so the owners read in row order show the
        // order in which the items were written.
        items << ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-%1").arg(i), QStringLiteral("Item %1").arg(i)));
        items.last()->addTag(tag);
    }
    ctx.save();
    const QString path = store.directory() + "/Pavorin.store";
    // Opens the file anew at each call, so the same lambda reports the state after whichever save
    // came last.
    const auto rowOrder = [&] {
        QList<PersistentId> owners;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT owner FROM ShortcutItem__tags ORDER BY rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            owners << sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return owners;
    };
    QList<PersistentId> sorted = rowOrder();
    std::sort(sorted.begin(), sorted.end());
    // Without this, an empty table would pass the comparison below, since two empty lists are
    // equal.
    ASSERT_EQ(sorted.size(), 64);
    EXPECT_EQ(rowOrder(), sorted) << "inserted records";

    // Saved on its own first, so the next save holds nothing but the 64 changed items.
    auto* blue = ctx.insert(std::make_unique<Tag>(QStringLiteral("Blue"), QStringLiteral("#8E8E93"), nullptr));
    ctx.save();
    // Replacing Red by Blue leaves no row to keep, so each item's single row is written afresh and
    // the new rows must again follow the order of the items.
    for (ShortcutItem* item : items)
        item->setTags(QList<Tag*>{blue});
    ctx.save();
    sorted = rowOrder();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(rowOrder(), sorted) << "changed records";
}

// A list whose stored rows were not all read (a damaged file with a repeated row) is rewritten
// whole on its next save, so the stray row does not outlive it.
TEST(ObjectStoreUpdate, AListWithAnUnreadRowIsRewrittenWhole)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    auto* red = ctx.insert(std::make_unique<Tag>(QStringLiteral("Red"), QStringLiteral("#8E8E93"), nullptr));
    auto* blue = ctx.insert(std::make_unique<Tag>(QStringLiteral("Blue"), QStringLiteral("#8E8E93"), nullptr));
    auto* item = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
    item->addTag(red);
    ctx.save();
    const QString path = store.directory() + "/Pavorin.store";
    const PersistentId itemId = item->persistentId(), redId = red->persistentId(), blueId = blue->persistentId();
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8(), &db);
    // Adds a second row for the same owner and tag at position 5, behind the store's back.
    const QByteArray repeat = "INSERT INTO ShortcutItem__tags(owner, target, pos) VALUES(" + QByteArray::number(itemId) + ","
        + QByteArray::number(redId) + ",5)";
    ASSERT_EQ(sqlite3_exec(db, repeat.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ObjectContext& again = store.reopen();
    ShortcutItem* reread = again.find<ShortcutItem>(itemId);
    ASSERT_NE(reread, nullptr);
    // Two rows are stored but one tag is read, so the list in memory no longer accounts for all
    // rows in the file.
    ASSERT_EQ(reread->tags()->size(), 1) << "the repeated row reads once";
    reread->addTag(again.find<Tag>(blueId));
    again.save();
    // The keys of a QMap come in ascending order, so this relies on red, inserted first, having
    // the smaller identifier.
    EXPECT_EQ(linkRows(path, itemId).keys(), (QList<PersistentId>{redId, blueId}));
    sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // linkRows would hide a repeat, so the rows are counted directly. No owner filter is needed
    // with a single item in the store.
    sqlite3_prepare_v2(db, "SELECT count(*) FROM ShortcutItem__tags", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2) << "one row per tag carried, the repeat gone";
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace
