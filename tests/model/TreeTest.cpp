/*
 * Exercises the folder and tag trees: sibling order, path and descendant walks, moves, outlines
 * and the gathering of shortcuts. The typed tests build nodes through TreeTest and read outline
 * entries through small overloaded helpers, so one body serves both node types. Two plain fixtures
 * at the end cover shortcut collection, which folders and tags expose through different calls.
 * Several tests write loops with setParent(), which accepts what move() refuses, and then check
 * that the walks still end.
 */
#include "ModelFixture.h"

#include "model/LibraryOperations.h"

#include <set>

namespace {

// The folder and tag trees answer alike; each test runs on both.
LibraryFolder* make(ObjectContext& c, const QString& name, LibraryFolder* parent)
{
    // The context takes the unique_ptr and returns a plain pointer, so the tests use nodes without
    // owning them.
    return c.insert(std::make_unique<LibraryFolder>(name, parent));
}
Tag* make(ObjectContext& c, const QString& name, Tag* parent)
{
    return c.insert(std::make_unique<Tag>(name, QStringLiteral("#8E8E93"), parent));
}
QString nameOf(const FolderOutlineEntry& e) { return e.folder->name(); }
QString nameOf(const TagOutlineEntry& e) { return e.tag->name(); }
LibraryFolder* nodeOf(const FolderOutlineEntry& e) { return e.folder; }
Tag* nodeOf(const TagOutlineEntry& e) { return e.tag; }

template <class Node> class TreeTest : public ModelFixture {
protected:
    Node* node(const QString& name, Node* parent = nullptr, qint64 sortOrder = 0)
    {
        // parent has the type Node*, so even a null parent picks the right make() overload.
        Node* n = make(context(), name, parent);
        n->setSortOrder(sortOrder);
        return n;
    }
    QList<Node*> chain(int length)
    {
        // Index equals depth: chain(3) gives n0 at the top, n1 inside it and n2 inside n1.
        QList<Node*> out;
        for (int i = 0; i < length; ++i) out.append(node(QStringLiteral("n%1").arg(i), out.isEmpty() ? nullptr : out.last()));
        return out;
    }
    template <class Entry> static QStringList labels(const QList<Entry>& entries)
    {
        QStringList out;
        // Four spaces per level put the depth into the text, so comparing labels checks nesting
        // along with order; depth 2 gives eight spaces.
        for (const Entry& e : entries) out.append(QString(int(e.depth) * 4, ' ') + nameOf(e));
        return out;
    }
};

using NodeTypes = ::testing::Types<LibraryFolder, Tag>;
// Each typed test runs once per listed type, with TypeParam as the node type. The fixture is a
// dependent base there, which is why its members need this->.
TYPED_TEST_SUITE(TreeTest, NodeTypes);

// Sort order decides first, so zzz at -1 leads and aaa at 1 ends the list whatever their names.
// The three at 0 fall back to names, ignoring case and reading digits as numbers: 2, 9, 10.
TYPED_TEST(TreeTest, ChildrenInNaturalNameOrderAfterSortOrder)
{
    auto* p = this->node("P");
    this->node("Folder 10", p);
    this->node("folder 2", p);
    this->node("Folder 9", p);
    this->node("zzz", p, -1);
    this->node("aaa", p, 1);
    EXPECT_EQ(this->names(p->sortedChildren()), (QStringList{"zzz", "folder 2", "Folder 9", "Folder 10", "aaa"}));
}

// path() holds the node and at most 64 ancestors: from n69 that is n5 to n69, 65 entries.
// isDescendant() has the same reach, so n5 counts as an ancestor of n69 while n0, 69 levels up,
// does not. A node is not its own descendant.
TYPED_TEST(TreeTest, PathAndDescendantsWithinSixtyFourLevels)
{
    const auto nodes = this->chain(70);
    auto* innermost = nodes.last();
    EXPECT_EQ(nodes.first()->path(), (QList<TypeParam*>{nodes.first()}));
    EXPECT_EQ(nodes[2]->path(), (QList<TypeParam*>{nodes[0], nodes[1], nodes[2]}));
    const auto path = innermost->path();
    EXPECT_EQ(path.size(), 65);
    EXPECT_EQ(path.first(), nodes[69 - 64]);
    EXPECT_TRUE(innermost->isDescendant(nodes[69 - 64]));
    EXPECT_FALSE(innermost->isDescendant(nodes[0]));
    EXPECT_FALSE(innermost->isDescendant(innermost));
    EXPECT_TRUE(nodes[2]->isDescendant(nodes[0]));
    EXPECT_FALSE(nodes[0]->isDescendant(nodes[2]));
}

// The chain is deliberately longer than isDescendant() can see. For n69 and n0 that call answers
// false, so a move() that relied on it would accept the first move below and close a loop.
TYPED_TEST(TreeTest, MovesRefuseTheNodeAndItsWholeSubtree)
{
    const auto nodes = this->chain(70);
    // Clears the pending inserts, so that hasChanges() further down speaks only of the moves.
    this->context().save();
    // A refused move writes nothing, so nothing is pending.
    nodes[0]->move(nodes[69]);
    EXPECT_EQ(nodes[0]->parent(), nullptr) << "69 levels down is still inside the subtree";
    nodes[0]->move(nodes[0]);
    EXPECT_EQ(nodes[0]->parent(), nullptr);
    nodes[0]->move(nodes[2]);
    EXPECT_EQ(nodes[0]->parent(), nullptr);
    EXPECT_FALSE(this->context().hasChanges());

    auto* other = this->node("other");
    this->context().save();
    nodes[3]->move(other);
    EXPECT_EQ(nodes[3]->parent(), other);
    EXPECT_FALSE(this->context().hasChanges()) << "an accepted move saves";
    nodes[3]->move(nullptr);
    EXPECT_EQ(nodes[3]->parent(), nullptr);
    // The target is the grandparent of n5, above it and not below, so this move is allowed.
    nodes[5]->move(nodes[3]);
    EXPECT_EQ(nodes[5]->parent(), nodes[3]) << "lifted one level";
}

TYPED_TEST(TreeTest, WalksSurviveACycleAlreadyStored)
{
    auto* a = this->node("a");
    auto* b = this->node("b", a);
    auto* c = this->node("c", b);
    a->setParent(c); // stored data with a loop, as an old build could have left it
    const auto roots = TypeParam::outline({a, b, c});
    EXPECT_TRUE(roots.isEmpty()) << "no node of a loop is a root";
    auto* root = this->node("root");
    a->setParent(root);
    c->setParent(root);
    b->setParent(c);
    // root -> a, root -> c -> b; now make b the parent of c as well: c -> b -> c.
    c->setParent(b);
    // By their parent links b and c now hang only from each other. The check below asks that no
    // label appears twice, whatever the walk makes of the loop.
    const auto outline = TypeParam::outline({root, a, b, c});
    QStringList seen = this->labels(outline);
    EXPECT_EQ(seen.size(), std::set<QString>(seen.begin(), seen.end()).size());
    EXPECT_EQ(b->path().size(), 65) << "bounded, not endless";
    auto* far = this->node("far");
    EXPECT_FALSE(b->isDescendant(far));
    // Going up from b meets neither far nor a top level, so move() has to end that walk by itself
    // and still accept the target.
    far->move(b);
    EXPECT_EQ(far->parent(), b) << "a target inside someone else's loop is still a valid target";
}

// Only top-level nodes are passed in; nested ones arrive through their parents. Roots compare
// lower-cased names character by character, so "Folder 10" precedes "Folder 9", while children use
// the natural order and put 9 first. "A later" ends the list because its sort order is 1.
TYPED_TEST(TreeTest, OutlineRootsAndChildren)
{
    auto* beta = this->node("Beta");
    auto* alpha = this->node("alpha");
    auto* work1 = this->node("Work");
    auto* work2 = this->node("work");
    auto* later = this->node("A later", nullptr, 1);
    auto* f10 = this->node("Folder 10");
    auto* f9 = this->node("Folder 9");
    this->node("Folder 10", alpha);
    auto* c9 = this->node("Folder 9", alpha);
    this->node("grandchild", c9);
    const QList<TypeParam*> given{beta, later, work1, work2, f10, f9, alpha};
    EXPECT_EQ(this->labels(TypeParam::outline(given)),
              (QStringList{"alpha", "    Folder 9", "        grandchild", "    Folder 10", "Beta", "Folder 10",
                           "Folder 9", "Work", "work", "A later"}));
    // Equal lower-cased names keep the order of the given list.
    const auto swapped = TypeParam::outline({work2, work1});
    EXPECT_EQ(this->labels(swapped), (QStringList{"work", "Work"}));
    EXPECT_TRUE(TypeParam::outline({}).isEmpty());
    EXPECT_TRUE(TypeParam::outline({c9}).isEmpty()) << "only nested nodes: no roots";
}

// One order each, whether asked of a pair or used to sort a list; the names include a capital
// sigma that lowers to the final form.
bool siblingOrder(const LibraryFolder* a, const LibraryFolder* b) { return LibraryFolder::folderOrder(a, b); }
// The two types name this comparison differently; the overloads give the typed test one name to
// call.
bool siblingOrder(const Tag* a, const Tag* b) { return Tag::siblingOrder(a, b); }

// Sorting by the pair comparison must give the same list as the built-in sorts, for roots and for
// children. Names such as "Work" and "work" tie once lowered, so stable_sort is needed: another
// sort could swap them and fail by chance.
TYPED_TEST(TreeTest, PairComparisonsAgreeWithTheSorts)
{
    auto* parent = this->node("parent");
    QList<TypeParam*> roots, children;
    for (const char* name : {"\u0391\u03a3", "\u03b1\u03c2", "Work", "work", "b", "A", "Folder 10", "folder 9"}) {
        roots.append(this->node(QString::fromUtf8(name)));
        children.append(this->node(QString::fromUtf8(name), parent));
    }
    roots.append(this->node("late", nullptr, 1));
    QList<TypeParam*> byPairs = roots;
    std::stable_sort(byPairs.begin(), byPairs.end(), TypeParam::outlineOrder);
    QList<TypeParam*> outlined;
    for (const auto& entry : TypeParam::outline(roots))
        outlined.append(nodeOf(entry));
    EXPECT_EQ(this->names(byPairs), this->names(outlined));

    byPairs = parent->sortedChildren();
    std::stable_sort(byPairs.begin(), byPairs.end(), [](const TypeParam* a, const TypeParam* b) { return siblingOrder(a, b); });
    EXPECT_EQ(this->names(byPairs), this->names(parent->sortedChildren()));
    // Starts from creation order, whereas the check above starts from a list already sorted, so
    // here the comparison has to do the ordering itself.
    QList<TypeParam*> given = children;
    std::stable_sort(given.begin(), given.end(), [](const TypeParam* a, const TypeParam* b) { return siblingOrder(a, b); });
    EXPECT_EQ(this->names(given), this->names(parent->sortedChildren()));
}

class FolderTreeTest : public ModelFixture {};

// A folder's own shortcuts come before those of its subfolders, and B is visited before C although
// C was made first. Filing them as z, y, x shows that the order of filing has no say.
TEST_F(FolderTreeTest, AllShortcutsDepthFirstInSiblingOrder)
{
    LibraryFolder* a = folder("A");
    LibraryFolder* c = folder("C", a);
    LibraryFolder* b = folder("B", a);
    LibraryFolder* empty = folder("Empty");
    folder("Inner", empty);
    ShortcutItem* x = item("X");
    ShortcutItem* y = item("Y");
    ShortcutItem* z = item("Z");
    z->setFolder(c);
    y->setFolder(b);
    x->setFolder(a);
    EXPECT_EQ(names(a->allShortcuts()), (QStringList{"X", "Y", "Z"}));
    EXPECT_TRUE(empty->allShortcuts().isEmpty());
    c->setParent(b);
    b->setParent(c); // a loop below a: each folder still counted once
    // From b the walk takes Y, goes into C for Z, meets b again and stops.
    EXPECT_EQ(names(b->allShortcuts()), (QStringList{"Y", "Z"}));
}

class TagTreeTest : public ModelFixture {};

// The caller supplies both the result list and the set of shortcuts already seen. Starting at P,
// "both" is taken from P itself and skipped when C offers it again. Within one tag the order of
// tagging holds: C received onlyC before "both".
TEST_F(TagTreeTest, CollectShortcutsOnceAtFirstDiscovery)
{
    Tag* p = tag("P");
    Tag* c = tag("C", p);
    Tag* d = tag("D", p);
    ShortcutItem* both = item("both");
    ShortcutItem* onlyC = item("onlyC");
    ShortcutItem* onlyP = item("onlyP");
    ShortcutItem* onlyD = item("onlyD");
    onlyD->addTag(d);
    onlyC->addTag(c);
    both->addTag(c);
    both->addTag(p);
    onlyP->addTag(p);
    QList<ShortcutItem*> into;
    QSet<const ShortcutItem*> seen;
    p->collectShortcuts(into, seen);
    EXPECT_EQ(names(into), (QStringList{"both", "onlyP", "onlyC", "onlyD"}));
    EXPECT_EQ(seen.size(), 4);
    QList<ShortcutItem*> fromC;
    QSet<const ShortcutItem*> seenC;
    c->collectShortcuts(fromC, seenC);
    EXPECT_EQ(names(fromC), (QStringList{"onlyC", "both"}));
    d->setParent(c);
    p->setParent(d); // p -> c -> d -> p
    QList<ShortcutItem*> looped;
    QSet<const ShortcutItem*> seenLoop;
    // Starting at c, the loop leads through d to p, so all four shortcuts are found, each once.
    c->collectShortcuts(looped, seenLoop);
    EXPECT_EQ(looped.size(), 4);
}

} // namespace
