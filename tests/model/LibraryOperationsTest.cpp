/*
 * Checks how items are looked up, filed, tagged and handed on when their folder or tag is deleted.
 * Each test builds a small library with the fixture's helpers, runs one operation, and looks at
 * both ends of the relations it touched. Many also check hasChanges, since these operations are
 * expected to save their own work.
 */
#include "ModelFixture.h"

#include "model/LibraryOperations.h"

namespace {

class LibraryOperationsTest : public ModelFixture {
protected:
    // Writes of one property of one record while the callable runs.
    template <class F> int writesOf(StoredObject* object, int property, F&& run)
    {
        // Counts change signals for this object and property only. The connection must be cut
        // before returning, as the lambda refers to the local n.
        int n = 0;
        auto c = QObject::connect(&context(), &ObjectContext::objectChanged, [&](StoredObject* o, int p) {
            if (o == object && p == property) ++n;
        });
        run();
        QObject::disconnect(c);
        return n;
    }
};

TEST_F(LibraryOperationsTest, FetchItemsByIdentifier)
{
    item("a", "A");
    item("b", "B");
    item("b2", "B");
    // Asking for B twice doesn't give its items twice, both items that share B are returned, and
    // the result doesn't follow the order of the request.
    EXPECT_EQ(names(fetchItems({"B", "A", "B", "nope"}, context())), (QStringList{"a", "b", "b2"}));
    EXPECT_TRUE(fetchItems({"nope"}, context()).isEmpty());
    context().setFetchFailure(QStringLiteral("broken"));
    // A failed fetch looks the same to the caller as no match: an empty list.
    EXPECT_TRUE(fetchItems({"A"}, context()).isEmpty());
}

TEST_F(LibraryOperationsTest, MoveItemsFilesThemAndSaves)
{
    LibraryFolder* from = folder("From");
    LibraryFolder* to = folder("To");
    ShortcutItem* a = item("a", "A");
    ShortcutItem* b = item("b", "B");
    a->setFolder(from);
    // Item a is filed and saved in its old folder first, so the move must also take it off that
    // folder's list.
    context().save();
    moveItems({"A", "B"}, to, context());
    EXPECT_EQ(a->folder(), to);
    EXPECT_EQ(b->folder(), to);
    EXPECT_TRUE(from->shortcuts()->isEmpty());
    EXPECT_FALSE(context().hasChanges());
    // No match still saves what was pending.
    from->setName("Renamed");
    moveItems({"nope"}, to, context());
    EXPECT_FALSE(context().hasChanges());
    // A failed save is dropped; the change stays pending.
    context().failNextSaves(1);
    moveItems({"A"}, from, context());
    EXPECT_EQ(a->folder(), from);
    EXPECT_TRUE(context().hasChanges());
}

TEST_F(LibraryOperationsTest, AddRemoveAndToggleTags)
{
    Tag* t = tag("T");
    Tag* u = tag("U");
    ShortcutItem* i = item("i");
    i->addTag(t);
    EXPECT_EQ(writesOf(i, ShortcutItem::Tags, [&] { i->addTag(t); }), 0) << "already carried: nothing written";
    EXPECT_EQ(*i->tags(), QList<Tag*>{t});

    ShortcutItem* bare = item("bare");
    // Tags can be absent, which differs from an empty list. Adding a tag creates the list;
    // removing one must not.
    bare->setTags(std::nullopt);
    bare->addTag(t);
    EXPECT_EQ(*bare->tags(), QList<Tag*>{t});
    ShortcutItem* none = item("none");
    none->setTags(std::nullopt);
    none->removeTag(t);
    EXPECT_FALSE(none->tags()) << "an absent list stays absent";

    i->removeTag(u);
    EXPECT_EQ(*i->tags(), QList<Tag*>{t});
    i->addTag(u);
    // Clears what is pending, so a change still open after the toggle would be the toggle's own.
    context().save();
    i->toggleTag(t);
    EXPECT_EQ(*i->tags(), QList<Tag*>{u});
    EXPECT_FALSE(context().hasChanges()) << "toggle saves";
    i->toggleTag(t);
    EXPECT_EQ(*i->tags(), (QList<Tag*>{u, t}));
    // The list goes from {u, t} to {t} and then to {t, u}, as a tag that returns is appended.
    i->toggleTag(u);
    i->toggleTag(u);
    EXPECT_EQ(*i->tags(), (QList<Tag*>{t, u})) << "toggled twice: back at the end";
    QStringList carriers = names(t->shortcuts().value());
    // Sorted because the order of the inverse list isn't what is being tested.
    carriers.sort();
    EXPECT_EQ(carriers, (QStringList{"bare", "i"})) << "the inverse side follows";
}

TEST_F(LibraryOperationsTest, DeletingATopLevelFolder)
{
    LibraryFolder* top = folder("Top");
    LibraryFolder* sub = folder("Sub", top);
    LibraryFolder* deeper = folder("Deeper", sub);
    ShortcutItem* own = item("own");
    ShortcutItem* subs = item("subs");
    own->setFolder(top);
    subs->setFolder(sub);
    // Only direct contents move up a level. With no parent to take them, own ends up in no folder
    // and Sub becomes a top-level folder, while what lies inside Sub stays where it is.
    deleteFolder(top, context());
    EXPECT_TRUE(top->isDeleted());
    EXPECT_EQ(own->folder(), nullptr);
    EXPECT_EQ(sub->parent(), nullptr);
    EXPECT_EQ(subs->folder(), sub);
    EXPECT_EQ(deeper->parent(), sub);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetch<ShortcutItem>().size(), 2);
}

TEST_F(LibraryOperationsTest, DeletingANestedFolderHandsEverythingToItsParent)
{
    LibraryFolder* parent = folder("Parent");
    LibraryFolder* mid = folder("Mid", parent);
    LibraryFolder* child = folder("Child", mid);
    ShortcutItem* x = item("x");
    x->setFolder(mid);
    // Here there is a parent, so both the item and the subfolder go to it.
    deleteFolder(mid, context());
    EXPECT_EQ(x->folder(), parent);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_EQ(names(parent->sortedChildren()), QStringList{"Child"});
}

TEST_F(LibraryOperationsTest, DeletingATagKeepsItemsOtherTags)
{
    Tag* p = tag("P");
    Tag* doomed = tag("Doomed", p);
    Tag* c = tag("C", doomed);
    Tag* other = tag("Other");
    ShortcutItem* x = item("x");
    ShortcutItem* only = item("only");
    x->addTag(doomed);
    x->addTag(other);
    only->addTag(doomed);
    // Child tags move up to the parent tag, but items don't: x and only lose Doomed without
    // getting P in its place.
    deleteTag(doomed, context());
    EXPECT_EQ(c->parent(), p);
    EXPECT_EQ(*x->tags(), QList<Tag*>{other});
    // Accepts an absent list as well as an empty one once the last tag is gone.
    EXPECT_TRUE(only->tags().value_or(QList<Tag*>()).isEmpty());
    EXPECT_FALSE(context().hasChanges());
}

} // namespace
