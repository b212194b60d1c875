/*
 * Checks moving, deleting, dropping and duplicating nodes of the outline, and the targets that
 * name what an editor works on. Each test builds a small tree through the fixture, calls the code
 * in question and reads the result back. The deletes also write the sidebar's selection through a
 * binding, so the fixture class keeps both. Several tests end by asking the context for unsaved
 * changes, since the actions are expected to save by themselves.
 */
#include "OrganiseFixture.h"

#include "organise/EditTargets.h"
#include "organise/EditorStates.h"
#include "organise/OutlineActions.h"

namespace {

using namespace OutlineActions;

class OutlineActionsTest : public OrganiseFixture {
protected:
    // Must be declared before the binding below: members are initialised in order, and the binding
    // is made from this one. Tests assign it directly and then see what a delete has written to
    // it.
    std::optional<LibrarySection> selected = LibrarySection::all();
    SectionBinding selection = SectionBinding::to(selected);

    static QStringList labels(const QList<MoveTarget>& targets)
    {
        QStringList out;
        for (const MoveTarget& t : targets)
            out << t.label;
        return out;
    }
};

TEST_F(OutlineActionsTest, MoveToListsTheOutlineWithoutTheNodeAndItsSubtree)
{
    LibraryFolder* work = folder("Work");
    LibraryFolder* home = folder("Home");
    LibraryFolder* projects = folder("Projects", work);
    folder("Old", projects);
    LibraryFolder* rooms = folder("Rooms", home);
    rooms->setSymbolName("house");
    const QList<LibraryFolder*> all = ctx.fetch<LibraryFolder>();

    const auto forProjects = moveTargets(projects, all);
    // With Work > Projects > Old and Home > Rooms, Projects and Old drop out. The rest is sorted,
    // so Home precedes Work although it was made later.
    EXPECT_EQ(labels(forProjects), (QStringList{"Home", "    Rooms", "Work"}));
    // The current parent carries the checkmark; the others their own symbol.
    EXPECT_EQ(forProjects[0].symbol, "folder");
    EXPECT_EQ(forProjects[1].symbol, "house");
    EXPECT_EQ(forProjects[2].symbol, "checkmark");
    EXPECT_TRUE(forProjects[2].isCurrentParent);
    EXPECT_EQ(labels(moveTargets(work, all)), (QStringList{"Home", "    Rooms"}));
    EXPECT_EQ(topLevelSymbol(true), "checkmark");
    EXPECT_EQ(topLevelSymbol(false), "rectangle.split.3x1");
}

TEST_F(OutlineActionsTest, MenusAndEditorsLeaveOutTheWholeSubtreeHoweverDeep)
{
    // Deeper than the 64 ancestors the descendant test looks at.
    const QList<LibraryFolder*> folders = folderChain(70);
    const QList<Tag*> tags = tagChain(70);
    folder("other");
    tag("other");
    ctx.save();

    // In a chain of 70, folders[64] still meets folders[0] as its 64th ancestor, but folders[65]
    // to folders[69] would not, so a menu relying on that test alone would offer those five.
    EXPECT_EQ(labels(moveTargets(folders[0], ctx.fetch<LibraryFolder>())), QStringList{"other"});
    EXPECT_EQ(labels(moveTargets(tags[0], ctx.fetch<Tag>())), QStringList{"other"});
    QStringList choices;
    for (const ParentChoice& c : FolderEditorState::parentChoices(FolderEditTarget::edit(folders[0]), ctx))
        choices << c.label;
    EXPECT_EQ(choices, (QStringList{"Top Level", "other"}));
    choices.clear();
    for (const ParentChoice& c : TagEditorState::parentChoices(TagEditTarget::edit(tags[0]), ctx))
        choices << c.label;
    EXPECT_EQ(choices, (QStringList{"Top Level", "other"}));

    // A parent chosen inside the subtree meanwhile is refused by every road.
    moveInto(folders[0], folders[69]);
    moveInto(tags[0], tags[69]);
    FolderEditorState folderState = FolderEditorState::populate(FolderEditTarget::edit(folders[0]), ctx);
    // Set by hand after populate, as if the choice had become a descendant while the editor was
    // open; save has to check again rather than rely on the list of choices.
    folderState.parent = folders[69]->persistentId();
    folderState.save(FolderEditTarget::edit(folders[0]), ctx);
    TagEditorState tagState = TagEditorState::populate(TagEditTarget::edit(tags[0]), ctx);
    tagState.parent = tags[69]->persistentId();
    tagState.save(TagEditTarget::edit(tags[0]), 0, ctx);
    // The 70th node as parent of the first would close a ring, so the old empty parent has to
    // survive both moves and both saves.
    EXPECT_EQ(folders[0]->parent(), nullptr);
    EXPECT_EQ(tags[0]->parent(), nullptr);
}

TEST_F(OutlineActionsTest, TagTargetsShowTheTagSymbol)
{
    Tag* a = tag("A");
    Tag* b = tag("B");
    tag("C", b);
    const auto targets = moveTargets(a, ctx.fetch<Tag>());
    EXPECT_EQ(labels(targets), (QStringList{"B", "    C"}));
    EXPECT_EQ(targets[0].symbol, "tag");
}

TEST_F(OutlineActionsTest, MovesRefuseCyclesAndSave)
{
    LibraryFolder* top = folder("Top");
    LibraryFolder* mid = folder("Mid", top);
    LibraryFolder* low = folder("Low", mid);
    ctx.save();

    moveInto(top, low); // into its own subtree
    EXPECT_EQ(top->parent(), nullptr);
    moveInto(mid, mid);
    EXPECT_EQ(mid->parent(), top);

    // The title names the parent that would be left; a top-level node has none to leave, so there
    // is no title.
    EXPECT_EQ(moveOutTitle(low), QString("Move Out of Mid"));
    EXPECT_EQ(moveOutTitle(top), std::nullopt);
    // Moving out goes up one level at a time: Low leaves Mid for Mid's parent Top, and the second
    // call takes it from Top to the top level.
    moveOut(low);
    EXPECT_EQ(low->parent(), top);
    moveOut(low);
    EXPECT_EQ(low->parent(), nullptr);
    moveInto(low, mid);
    EXPECT_EQ(low->parent(), mid);
    moveToTopLevel(mid);
    EXPECT_EQ(mid->parent(), nullptr);

    // Every move was saved.
    ObjectContext& reopened = store.reopen();
    // The record is fetched again by name, as the pointers above belong to the context before the
    // reopening. Low is still in Mid, which itself went to the top level last.
    const auto found = reopened.fetch<LibraryFolder>([](const LibraryFolder* f) { return f->name() == "Low"; });
    ASSERT_EQ(found.size(), 1);
    ASSERT_NE(found[0]->parent(), nullptr);
    EXPECT_EQ(found[0]->parent()->name(), "Mid");
}

TEST_F(OutlineActionsTest, TagMovesMirrorFolderMoves)
{
    Tag* a = tag("A");
    Tag* b = tag("B", a);
    Tag* c = tag("C", b);
    moveInto(a, c);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(moveOutTitle(c), QString("Move Out of B"));
    moveOut(c);
    EXPECT_EQ(c->parent(), a);
    moveToTopLevel(b);
    EXPECT_EQ(b->parent(), nullptr);
}

TEST_F(OutlineActionsTest, DeletingTheSelectedNodeSelectsAllFirst)
{
    struct Case { bool selectNode; bool selectChild; };
    // The three cases are: the deleted folder is selected, its child is, or something unrelated
    // is. Only the first may change the selection, because the child survives the delete and its
    // section stays valid.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        LibraryFolder* parent = folder("P");
        LibraryFolder* f = folder("F", parent);
        LibraryFolder* child = folder("Child", f);
        ShortcutItem* s = item("S");
        s->setFolder(f);
        const LibrarySection other = LibrarySection::favorites();
        selected = c.selectNode ? LibrarySection::folder(f->uuid()) : c.selectChild ? LibrarySection::folder(child->uuid()) : other;
        const auto before = selected;
        OutlineActions::deleteFolder(f, selection, ctx);
        EXPECT_EQ(selected, c.selectNode ? std::optional(LibrarySection::all()) : before);
        // The deleted folder's child and shortcut both move up to its parent P instead of going
        // with it.
        EXPECT_EQ(child->parent(), parent);
        EXPECT_EQ(s->folder(), parent);
        EXPECT_FALSE(ctx.hasChanges());
    }
}

TEST_F(OutlineActionsTest, DeletingATagKeepsItsShortcutsAndLiftsItsChildren)
{
    Tag* t = tag("T");
    Tag* child = tag("C", t);
    ShortcutItem* s = item("S");
    s->addTag(t);
    selected = LibrarySection::tag(t->uuid());
    OutlineActions::deleteTag(t, selection, ctx);
    EXPECT_EQ(selected, LibrarySection::all());
    EXPECT_EQ(child->parent(), nullptr);
    // tags() can hold no list at all; value_or makes that count as empty too.
    EXPECT_TRUE(s->tags().value_or(QList<Tag*>()).isEmpty());
    EXPECT_EQ(ctx.fetch<ShortcutItem>().size(), 1);
}

TEST_F(OutlineActionsTest, DropsFileAndTagTheShortcuts)
{
    LibraryFolder* old = folder("Old");
    LibraryFolder* target = folder("Target");
    Tag* t = tag("T");
    Tag* other = tag("Other");
    ShortcutItem* a = item("A");
    ShortcutItem* b = item("B");
    ShortcutItem* c = item("C");
    a->setFolder(old);
    b->addTag(t);
    b->addTag(other);

    // An id that matches no shortcut is passed over and the other two are still filed. A leaves
    // Old for Target, and C, not named in the drop, stays unfiled.
    dropOnFolder({"id-A", "id-B", "unknown"}, target, ctx);
    EXPECT_EQ(a->folder(), target);
    EXPECT_EQ(b->folder(), target);
    EXPECT_EQ(c->folder(), nullptr);
    EXPECT_FALSE(ctx.hasChanges());

    dropOnTag({"id-A", "id-B"}, t, ctx);
    EXPECT_EQ(a->tags()->size(), 1);
    EXPECT_EQ(b->tags()->size(), 2); // already carried it: not twice
    EXPECT_EQ(a->folder(), target);
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(OutlineActionsTest, DuplicatingASmartListCopiesItsRulesAndLooks)
{
    SmartRuleSet rules;
    rules.rules.front().text = "errand";
    rules.sort = ShortcutSort::name;
    SmartList* errands = smartList("Errands", rules, 2);
    errands->setSymbolName("cart");
    errands->setColorHex("#123456");

    SmartList* copy = duplicateSmartList(errands, ctx);
    EXPECT_EQ(copy->name(), "Errands Copy");
    // One above the original's order of 2.
    EXPECT_EQ(copy->sortOrder(), 3);
    EXPECT_EQ(copy->symbolName(), "cart");
    EXPECT_EQ(copy->colorHex(), "#123456");
    EXPECT_EQ(copy->rules(), rules);
    EXPECT_NE(copy->uuid(), errands->uuid());
    EXPECT_LE(qAbs(copy->createdAt().secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(duplicateSmartList(copy, ctx)->name(), "Errands Copy Copy");

    // A lone brace is not complete JSON, so these rules cannot be read; the copy must get data
    // that parses rather than the same broken text.
    SmartList* damaged = smartList("Damaged");
    damaged->setRulesData("{");
    SmartList* fixed = duplicateSmartList(damaged, ctx);
    EXPECT_TRUE(SmartRuleSet::fromJson(fixed->rulesData()).has_value());
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(OutlineActionsTest, DeletingASmartListClearsOnlyItsOwnSelection)
{
    SmartList* a = smartList("A");
    SmartList* b = smartList("B");
    selected = LibrarySection::smartList(b->uuid());
    deleteSmartList(a, selection, ctx);
    EXPECT_EQ(selected, LibrarySection::smartList(b->uuid()));
    deleteSmartList(b, selection, ctx);
    EXPECT_EQ(selected, LibrarySection::all());
    EXPECT_TRUE(ctx.fetch<SmartList>().isEmpty());
}

TEST_F(OutlineActionsTest, OutlineLabelsIndentFourSpacesPerLevel)
{
    EXPECT_EQ(outlineLabel("A", 0), "A");
    // 2 levels of 4 spaces make 8 spaces before the label.
    EXPECT_EQ(outlineLabel("A", 2), "        A");
}

TEST_F(OutlineActionsTest, EditTargetIdentities)
{
    LibraryFolder* f = folder("F");
    Tag* t = tag("T");
    SmartList* s = smartList("S");
    EXPECT_EQ(FolderEditTarget::newIn(nullptr).id(), "new-root");
    EXPECT_EQ(TagEditTarget::newIn(nullptr).id(), "new-root");
    EXPECT_EQ(SmartListEditTarget::newList().id(), "new");
    EXPECT_EQ(FolderEditTarget::newIn(f).id(), "new-" + f->uuid());
    EXPECT_EQ(FolderEditTarget::edit(f).id(), "edit-" + f->uuid());
    // Two targets made separately for one record share an id, so it depends on the record and not
    // on the target object.
    EXPECT_EQ(FolderEditTarget::edit(f).id(), FolderEditTarget::edit(f).id());
    EXPECT_EQ(TagEditTarget::edit(t).id(), "edit-" + t->uuid());
    EXPECT_EQ(SmartListEditTarget::edit(s).id(), "edit-" + s->uuid());
    // A target resolves its record while it exists, and reads as gone after a delete.
    const auto target = FolderEditTarget::edit(f);
    EXPECT_EQ(target.record(ctx), f);
    EXPECT_EQ(FolderEditTarget::newIn(nullptr).record(ctx), nullptr);
    // Copied before the removal so that the last check need not read a deleted record.
    const QString uuid = f->uuid();
    ctx.remove(f);
    EXPECT_EQ(target.record(ctx), nullptr);
    EXPECT_EQ(target.id(), "edit-" + uuid);
}

} // namespace
