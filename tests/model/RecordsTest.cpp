/*
 * Tests records as live objects: their defaults, two-sided relationships, identity, change and
 * read notifications, and the values derived from their fields. The fixture opens a store and
 * inserts through ctx; a test that reopens the store goes on with the context that reopen returns.
 * Writes inside a context are counted through its signals with QSignalSpy, while Observation also
 * reports writes to a record that belongs to none.
 */
#include "support/TestStore.h"

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

namespace {

class Records : public ::testing::Test {
protected:
    TestStore store;
    // Initialized from store, so it must stay declared after it: members are constructed in the
    // order of their declaration.
    ObjectContext& ctx = store.context();

    ShortcutItem* item(const QString& id) { return ctx.insert(std::make_unique<ShortcutItem>(id, id)); }
    LibraryFolder* folder(const QString& name, LibraryFolder* parent = nullptr) { return ctx.insert(std::make_unique<LibraryFolder>(name, parent)); }
    Tag* tag(const QString& name, Tag* parent = nullptr) { return ctx.insert(std::make_unique<Tag>(name, "#8E8E93", parent)); }

    static QStringList names(const QList<Tag*>& tags)
    {
        QStringList out;
        for (Tag* t : tags) out << t->name();
        return out;
    }
};

// Describes a version 4 UUID in capitals: the third group starts with 4 and the fourth with 8, 9,
// A or B. The braced lowercase form that QUuid::toString gives by default would not match.
const QRegularExpression upperUuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");

} // namespace

TEST_F(Records, NewRecordsHoldTheirDefaultsAndEmptyLists)
{
    // Set back one millisecond so that dates taken in the same instant don't compare as earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    ShortcutItem fresh("ID", "Name");
    EXPECT_EQ(fresh.identifier(), "ID");
    EXPECT_EQ(fresh.name(), "Name");
    for (const QString& v : QStringList{fresh.subtitle(), fresh.nativeFolderName(), fresh.colorHex(), fresh.iconTopHex(), fresh.iconBottomHex(),
                      fresh.appBundleID(), fresh.iconAppBundleID(), fresh.notes()})
        EXPECT_EQ(v, "");
    EXPECT_EQ(fresh.libraryOrder() + fresh.actionCount() + fresh.runCount(), 0);
    EXPECT_FALSE(fresh.acceptsInput() || fresh.isMissing() || fresh.isFavorite());
    EXPECT_FALSE(fresh.iconData() || fresh.nativeCreatedAt() || fresh.nativeModifiedAt() || fresh.lastRunAt());
    EXPECT_EQ(fresh.folder(), nullptr);
    // The list is optional, and a new record has to start with an empty list rather than an absent
    // one.
    ASSERT_TRUE(fresh.tags().has_value());
    EXPECT_TRUE(fresh.tags()->isEmpty());
    for (QDateTime d : {fresh.firstSeenAt(), fresh.lastChangedAt(), fresh.lastSeenAt()})
        EXPECT_GE(d, before);

    LibraryFolder f("Work", nullptr);
    EXPECT_EQ(f.symbolName(), "folder");
    EXPECT_EQ(f.colorHex(), "");
    EXPECT_EQ(f.sortOrder(), 0);
    EXPECT_TRUE(upperUuid.match(f.uuid()).hasMatch()) << f.uuid().toStdString();
    EXPECT_NE(f.uuid(), LibraryFolder("Other", nullptr).uuid());
    ASSERT_TRUE(f.children() && f.shortcuts());
    EXPECT_TRUE(f.children()->isEmpty() && f.shortcuts()->isEmpty());

    Tag t("Home", "#8E8E93", nullptr);
    EXPECT_EQ(t.colorHex(), "#8E8E93");
    EXPECT_EQ(t.parent(), nullptr);
    EXPECT_TRUE(upperUuid.match(t.uuid()).hasMatch());
    ASSERT_TRUE(t.children() && t.shortcuts());

    EXPECT_EQ(SmartList::entityDescription().properties[SmartList::SymbolName].defaultValue, "sparkles");
    EXPECT_EQ(SmartList::entityDescription().properties[SmartList::ColorHex].defaultValue, "#AF52DE");
}

TEST_F(Records, RelationshipsKeepBothSidesInStep)
{
    LibraryFolder* a = folder("A");
    LibraryFolder* b = folder("B");
    ShortcutItem* x = item("x");
    x->setFolder(a);
    EXPECT_EQ(a->shortcuts()->size(), 1);
    // The move has to take x out of A's list as well as put it into B's; updating only the new
    // side would leave x in both folders.
    x->setFolder(b);
    EXPECT_TRUE(a->shortcuts()->isEmpty());
    // value(0) gives a null pointer for an empty list, so a missing link fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(b->shortcuts()->value(0), x);

    LibraryFolder* child = folder("child", a);
    EXPECT_EQ(a->children()->value(0), child);
    child->setParent(b);
    EXPECT_TRUE(a->children()->isEmpty());
    EXPECT_EQ(b->children()->value(0), child);

    Tag* red = tag("Red");
    Tag* blue = tag("Blue");
    x->setTags(QList<Tag*>{red, blue});
    EXPECT_EQ(red->shortcuts()->value(0), x);
    // Changing the tag's side changes the item's.
    red->setShortcuts(QList<ShortcutItem*>{});
    EXPECT_EQ(names(x->tags().value()), QStringList{"Blue"});
    // The pair of x and Blue exists already from the item's side and is now asked for again from
    // the tag's side; only y is a new link.
    blue->setShortcuts(QList<ShortcutItem*>{x, item("y")});
    EXPECT_EQ(names(x->tags().value()), QStringList{"Blue"}) << "no duplicate when the pair already exists";
}

TEST_F(Records, DeletingNullifiesAndNeverCascades)
{
    LibraryFolder* parent = folder("parent");
    LibraryFolder* child = folder("child", parent);
    Tag* parentTag = tag("p");
    Tag* childTag = tag("c", parentTag);
    ShortcutItem* x = item("x");
    x->setFolder(parent);
    x->setTags(QList<Tag*>{parentTag, childTag});
    ctx.save();

    // Each of the two removals has to clear two references: the child's parent and x's link to the
    // removed record. The checks before the next save show that this happens in memory at once.
    ctx.remove(parent);
    ctx.remove(parentTag);
    EXPECT_EQ(x->folder(), nullptr);
    EXPECT_EQ(names(x->tags().value()), QStringList{"c"});
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(childTag->parent(), nullptr);
    EXPECT_TRUE(parent->isDeleted());
    EXPECT_EQ(parent->context(), nullptr);
    ctx.save();

    ObjectContext& again = store.reopen();
    EXPECT_EQ(again.fetch<ShortcutItem>().size(), 1);
    // One folder and one tag are left out of two each: the children outlive their parents.
    EXPECT_EQ(again.fetch<LibraryFolder>().size(), 1);
    EXPECT_EQ(again.fetch<Tag>().size(), 1);
    ShortcutItem* reread = again.fetch<ShortcutItem>().first();
    EXPECT_EQ(reread->folder(), nullptr);
    EXPECT_EQ(names(reread->tags().value()), QStringList{"c"});

    // Deleting an item takes it out of its folder's and tags' lists.
    LibraryFolder* f = again.fetch<LibraryFolder>().first();
    reread->setFolder(f);
    // No save follows, so the lists below have to be updated by the removal itself.
    again.remove(reread);
    EXPECT_TRUE(f->shortcuts()->isEmpty());
    EXPECT_TRUE(again.fetch<Tag>().first()->shortcuts()->isEmpty());
}

TEST_F(Records, IdentityFollowsTheStoredRecordNotItsFields)
{
    ShortcutItem* a = item("same");
    ShortcutItem* b = item("same");
    EXPECT_FALSE(a->sameRecord(b));
    EXPECT_NE(a->persistentId(), b->persistentId());
    // Hash containers find a record by identity through any pointer to it, whatever its fields
    // say now, and keep two records with the same fields apart.
    QSet<const ShortcutItem*> items{a, b};
    EXPECT_EQ(items.size(), 2);
    a->setName("changed");
    a->setNotes("changed too");
    EXPECT_TRUE(items.contains(a));
    QSet<const StoredObject*> objects{a};
    EXPECT_TRUE(objects.contains(static_cast<const StoredObject*>(a)));
    EXPECT_FALSE(objects.contains(static_cast<const StoredObject*>(b)));
    // The seed is the same on both sides, as hashes are only comparable under one seed.
    EXPECT_EQ(qHash(a, 7), qHash(static_cast<const StoredObject*>(a), 7)) << "one hash however the record is seen";
    // From here both records read "changed" and "changed too", so taking a out of the set and
    // leaving b in can only work by identity.
    b->setName("changed");
    b->setNotes("changed too");
    EXPECT_TRUE(items.remove(a));
    EXPECT_TRUE(items.contains(b));
    ctx.save();
    const PersistentId id = a->persistentId();
    ObjectContext& again = store.reopen();
    ShortcutItem* first = again.find<ShortcutItem>(id);
    ShortcutItem* second = again.fetch<ShortcutItem>([&](const ShortcutItem* i) { return i->persistentId() == id; }).value(0);
    EXPECT_EQ(first, second) << "one live object per stored record";
    EXPECT_TRUE(first->sameRecord(second));
    EXPECT_EQ(again.find<Tag>(id), nullptr) << "a lookup of the wrong type finds nothing";
}

TEST_F(Records, EveryWriteNotifiesEvenWithAnUnchangedValue)
{
    ShortcutItem* x = item("x");
    x->setNotes("same");
    // Saving first clears the pending changes, so the later hasChanges check shows that writing an
    // equal value counts as a change.
    ctx.save();
    QSignalSpy spy(&ctx, &ObjectContext::objectChanged);
    QSignalSpy coalesced(&ctx, &ObjectContext::changesCoalesced);
    x->setNotes("same");
    x->setNotes("same");
    x->setIsFavorite(false);
    ASSERT_EQ(spy.size(), 3);
    // The signal's second argument carries the property's enum value.
    EXPECT_EQ(spy.at(0).at(1).toInt(), int(ShortcutItem::Notes));
    EXPECT_EQ(spy.at(2).at(1).toInt(), int(ShortcutItem::IsFavorite));
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_TRUE(coalesced.wait(1000));
    // wait returns at the first notification; handling the events still queued gives a second one
    // the chance to arrive and be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(coalesced.size(), 1) << "many writes, one coalesced notification";

    ShortcutItem loose("a", "b");
    QSignalSpy any(&Observation::instance(), &Observation::didWrite);
    loose.setName("b");
    EXPECT_EQ(any.size(), 1) << "records outside a context notify too";
}

TEST_F(Records, ReadsAreNotedPerRecordAndProperty)
{
    ShortcutItem* x = item("x");
    Observation::Tracker tracker;
    (void)x->name();
    (void)x->iconGradient();
    EXPECT_TRUE(tracker.hasRead(x, ShortcutItem::Name));
    // This read and the next come from iconGradient: a derived value notes the fields it was made
    // from.
    EXPECT_TRUE(tracker.hasRead(x, ShortcutItem::ColorHex));
    EXPECT_TRUE(tracker.hasRead(x, ShortcutItem::IconTopHex));
    EXPECT_FALSE(tracker.hasRead(x, ShortcutItem::Notes));
}

TEST_F(Records, ApplyIconKeepsAppIconsAndAlwaysWritesTheColours)
{
    const IconProcessing::Result glyph{QByteArray("glyph"), "#112233", "#445566"};
    struct Case {
        const char* name;
        std::optional<QByteArray> iconData;
        QString iconAppBundleID;
        std::optional<QByteArray> expectedIcon;
        QString expectedBundle;
        // Tells whether the icon was written at all. The final bytes can't show that, because
        // writing equal bytes leaves the same value and still notifies.
        bool iconWritten;
    } cases[] = {
        {"app icon stays", QByteArray("app"), "com.example.app", QByteArray("app"), "com.example.app", false},
        {"bundle without bytes takes the glyph", std::nullopt, "com.example.app", QByteArray("glyph"), "", true},
        {"no icon takes the glyph", std::nullopt, "", QByteArray("glyph"), "", true},
        {"equal bytes are not rewritten", QByteArray("glyph"), "", QByteArray("glyph"), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutItem* x = item(c.name);
        x->setIconData(c.iconData);
        x->setIconAppBundleID(c.iconAppBundleID);
        // Created after the setup writes, so that it records only what applyIcon does.
        QSignalSpy spy(&ctx, &ObjectContext::objectChanged);
        // An app icon is kept only when both its bytes and its bundle identifier are there. The
        // first case has both and stays; the second has only the identifier, so it takes the glyph
        // and loses the identifier.
        x->applyIcon(glyph);
        QList<int> written;
        for (const auto& args : spy) written << args.at(1).toInt();
        EXPECT_EQ(x->iconData(), c.expectedIcon);
        EXPECT_EQ(x->iconAppBundleID(), c.expectedBundle);
        EXPECT_EQ(x->iconTopHex(), "#112233");
        EXPECT_EQ(x->iconBottomHex(), "#445566");
        EXPECT_EQ(written.contains(ShortcutItem::IconData), c.iconWritten);
        // The identifier is written in every case but the first, even where it was empty already,
        // as in "no icon takes the glyph".
        EXPECT_EQ(written.contains(ShortcutItem::IconAppBundleID), c.expectedBundle.isEmpty());
        EXPECT_TRUE(written.contains(ShortcutItem::IconTopHex) && written.contains(ShortcutItem::IconBottomHex));
    }
}

TEST_F(Records, SortedTagsUseNaturalOrderAndKeepTiesStable)
{
    ShortcutItem* x = item("x");
    EXPECT_TRUE(x->sortedTags().isEmpty());
    // An absent list has to sort to an empty result just as an empty one does.
    x->setTags(std::nullopt);
    EXPECT_TRUE(x->sortedTags().isEmpty());
    Tag* t10 = tag("Tag 10");
    Tag* t2 = tag("tag 2");
    Tag* t1 = tag("Tag 1");
    Tag* t1b = tag("tag 1");
    // Case is ignored and digits compare as numbers, so 2 comes before 10. "tag 1" and "Tag 1" tie
    // and keep their order in this list, t1b first, although t1 was created earlier.
    x->setTags(QList<Tag*>{t10, t2, t1b, t1});
    EXPECT_EQ(names(x->sortedTags()), (QStringList{"tag 1", "Tag 1", "tag 2", "Tag 10"}));
}

TEST_F(Records, AddedAndModifiedPreferTheShortcutsAppDates)
{
    ShortcutItem* x = item("x");
    const QDateTime seen = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // Earlier than the seen date, 500 against 1000 seconds, so the switch to it below can't come
    // from simply taking the later of the two.
    const QDateTime native = QDateTime::fromSecsSinceEpoch(500, Qt::UTC);
    x->setFirstSeenAt(seen);
    x->setLastChangedAt(seen.addSecs(1));
    EXPECT_EQ(x->addedAt(), seen);
    EXPECT_EQ(x->modifiedAt(), seen.addSecs(1));
    x->setNativeCreatedAt(native);
    x->setNativeModifiedAt(native.addSecs(1));
    EXPECT_EQ(x->addedAt(), native);
    EXPECT_EQ(x->modifiedAt(), native.addSecs(1));
}

TEST_F(Records, RecordsNotYetInsertedJoinTheirRelationshipsOnInsert)
{
    LibraryFolder* parent = folder("parent");
    ctx.save();
    // Passing the parent links the child at once, so the parent already lists it before insert is
    // called.
    auto fresh = std::make_unique<LibraryFolder>("child", parent);
    EXPECT_EQ(parent->children()->size(), 1);
    const PersistentId childId = ctx.insert(std::move(fresh))->persistentId();
    ctx.save();
    ObjectContext& again = store.reopen();
    LibraryFolder* reread = again.find<LibraryFolder>(childId);
    ASSERT_NE(reread, nullptr);
    ASSERT_NE(reread->parent(), nullptr);
    EXPECT_EQ(reread->parent()->name(), "parent");

    // A discarded record leaves nothing dangling behind.
    LibraryFolder* p2 = again.find<LibraryFolder>(reread->parent()->persistentId());
    {
        // Joins p2 beside "child", which makes two; its destructor at the end of the block has to
        // take it out again.
        LibraryFolder discarded("gone", p2);
        EXPECT_EQ(p2->children()->size(), 2);
    }
    EXPECT_EQ(p2->children()->size(), 1);
}
