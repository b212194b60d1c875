/*
 * Tests the folder, tag and smart-list editors, from their plain state objects up to the sheets
 * opened from a sidebar. A target says what is edited or where a new record goes; populate() turns
 * it into editable values, and save() writes those to the context. The sheet tests drive the real
 * widgets and then look at the records, so they cover the link between field, state and store. The
 * last two tests go through SidebarView, including two sidebars that share one context.
 */
#include "OrganiseFixture.h"

#include "model/TextCompare.h"
#include "organise/EditorSheet.h"
#include "organise/EditorStates.h"
#include "organise/Pickers.h"
#include "organise/SidebarContents.h"
#include "organise/SidebarView.h"
#include "organise/SmartListEditor.h"
#include "organise/TreeEditors.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

class EditorsTest : public OrganiseFixture {
protected:
    static QStringList labels(const QList<ParentChoice>& choices)
    {
        QStringList out;
        for (const ParentChoice& c : choices)
            out << c.label;
        return out;
    }
    template <class T> static QStringList names(const QList<T*>& records)
    {
        QStringList out;
        for (const T* r : records)
            out << r->name();
        return out;
    }
};

// Spaces, tabs and wider blanks such as the em space U+2003 are cut from both ends, but line
// breaks stay: "Two\nLines\n" keeps its last newline. A name with nothing left after the cut
// cannot be saved.
TEST_F(EditorsTest, NamesSaveWhenSomethingIsLeftAfterTrimmingHorizontalSpace)
{
    struct Case { QString name; bool canSave; QString saved; };
    const Case cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        {"\t \u2003", false, ""},
        {"  Work  ", true, "Work"},
        {"\tHome", true, "Home"},
        {"Two\nLines\n", true, "Two\nLines\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorRules::canSave(c.name), c.canSave) << c.name.toStdString();
        // For refused names the saved column is only a filler, so savedName() is checked just for
        // names that pass.
        if (c.canSave) {
            EXPECT_EQ(EditorRules::savedName(c.name), c.saved);
        }
    }
}

TEST_F(EditorsTest, NewFolderStartsEmptyAndSavesTrimmedAtTheChosenParent)
{
    LibraryFolder* work = folder("Work");
    const auto top = FolderEditTarget::newIn(nullptr);
    FolderEditorState s = FolderEditorState::populate(top, ctx);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.symbol, "folder");
    EXPECT_EQ(s.colorHex, "");
    // The parent is held as a persistent id, not a pointer, and 0 means the top level.
    EXPECT_EQ(s.parent, 0);
    EXPECT_EQ(FolderEditorState::title(top), "New Folder");

    const auto inside = FolderEditTarget::newIn(work);
    FolderEditorState in = FolderEditorState::populate(inside, ctx);
    EXPECT_EQ(in.parent, work->persistentId());
    in.name = "  Projects ";
    in.colorHex = "#53CD6B";
    in.symbol = "briefcase";
    LibraryFolder* made = in.save(inside, ctx);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "Projects");
    EXPECT_EQ(made->parent(), work);
    EXPECT_EQ(made->symbolName(), "briefcase");
    EXPECT_EQ(made->colorHex(), "#53CD6B");
    EXPECT_EQ(made->sortOrder(), 0);
    // save() also commits the context, so a caller has nothing left to save.
    EXPECT_FALSE(ctx.hasChanges());

    // The target's parent is only where the picker starts.
    FolderEditorState moved = FolderEditorState::populate(inside, ctx);
    moved.name = "Loose";
    moved.parent = 0;
    // The target still names Work, but the 0 in the state wins and the folder lands at the top
    // level.
    EXPECT_EQ(moved.save(inside, ctx)->parent(), nullptr);
}

// When B is edited, B and C are missing from the parent choices, because picking either would put
// B inside its own subtree. A new folder has no subtree yet, so the target newIn(b) leaves every
// folder on offer.
TEST_F(EditorsTest, EditingAFolderOffersNoPlaceInsideItselfAndWritesEverything)
{
    LibraryFolder* a = folder("A");
    LibraryFolder* b = folder("B", a);
    folder("C", b);
    LibraryFolder* d = folder("D");
    // No swatch has this value, so the state has to carry a colour that the picker cannot mark.
    b->setColorHex("#abcdef");
    const auto target = FolderEditTarget::edit(b);
    EXPECT_EQ(labels(FolderEditorState::parentChoices(target, ctx)), (QStringList{"Top Level", "A", "D"}));
    EXPECT_EQ(labels(FolderEditorState::parentChoices(FolderEditTarget::newIn(b), ctx)),
              (QStringList{"Top Level", "A", "    B", "        C", "D"}));

    FolderEditorState s = FolderEditorState::populate(target, ctx);
    EXPECT_EQ(s.name, "B");
    EXPECT_EQ(s.parent, a->persistentId());
    EXPECT_EQ(FolderEditorState::title(target), "Edit Folder");
    s.parent = d->persistentId();
    s.save(target, ctx);
    EXPECT_EQ(b->parent(), d);
    // An unmatched colour text goes back unchanged.
    EXPECT_EQ(b->colorHex(), "#abcdef");
    s.parent = 0;
    s.save(target, ctx);
    EXPECT_EQ(b->parent(), nullptr);
}

// Ties between names that differ only in case are the delicate part here: the fetched lists, the
// sidebar's top level and the pickers each sort, and they must settle such ties alike or the same
// folders would appear in different orders.
TEST_F(EditorsTest, ListsByNameUseTheLocalizedOrderAndPickersTieAsTheSidebarDoes)
{
    // Lower case first in the store, so a case-first order and the store's order disagree.
    for (const char* name : {"work", "zed", "Alpha", "Work", "beta"})
        folder(name);
    for (const char* name : {"zeta", "Beta", "alpha"})
        tag(name);
    const SidebarInputs in = SidebarInputs::fetch(ctx);
    EXPECT_EQ(names(in.tags), (QStringList{"alpha", "Beta", "zeta"}));
    EXPECT_TRUE(std::is_sorted(in.folders.begin(), in.folders.end(), [](const LibraryFolder* a, const LibraryFolder* b) {
        return TextCompare::localizedStandardLess(a->name(), b->name());
    }));
    EXPECT_EQ(names(in.folders).first(), "Alpha");

    // The parent pickers list the top level exactly as the sidebar does, ties included.
    QStringList sidebarFolders;
    for (const LibraryFolder* f : SidebarContents::topLevelFolders(in.folders))
        sidebarFolders << f->name();
    QStringList sidebarTags;
    for (const Tag* t : SidebarContents::topLevelTags(in.tags))
        sidebarTags << t->name();
    EXPECT_EQ(labels(FolderEditorState::parentChoices(FolderEditTarget::newIn(nullptr), ctx)), QStringList{"Top Level"} + sidebarFolders);
    EXPECT_EQ(labels(TagEditorState::parentChoices(TagEditTarget::newIn(nullptr), ctx)), QStringList{"Top Level"} + sidebarTags);

    // The smart-list editor's tag choices come in the same order.
    SmartRuleSet rules;
    // A default rule set already holds one rule, so front() is valid. Setting its field to tag
    // makes the row's second picker list the tags.
    rules.rules.front().field = SmartRule::Field::tag;
    SmartListEditor sheet(SmartListEditTarget::edit(smartList("Tagged", rules)), ctx, SortLabelSource{});
    // The rows are indexed right after this, so a wrong count must end the test instead of reading
    // past the list.
    ASSERT_EQ(sheet.ruleRows().size(), 1);
    QStringList choices;
    for (int i = 0; i < sheet.ruleRows()[0]->secondPicker()->count(); ++i)
        choices << sheet.ruleRows()[0]->secondPicker()->itemText(i);
    EXPECT_EQ(choices, (QStringList{"any tag", "alpha", "Beta", "zeta"}));
}

// The state holds copies of the values and outlives the record. save() has to notice that the
// folder is gone and return null, neither writing to it nor making a new one under the changed
// name, which the empty fetch confirms.
TEST_F(EditorsTest, AFolderDeletedWhileItsSheetIsOpenIsNotWritten)
{
    LibraryFolder* a = folder("A");
    const auto target = FolderEditTarget::edit(a);
    FolderEditorState s = FolderEditorState::populate(target, ctx);
    ctx.remove(a);
    ctx.save();
    s.name = "Renamed";
    EXPECT_EQ(s.save(target, ctx), nullptr);
    EXPECT_TRUE(ctx.fetch<LibraryFolder>().isEmpty());
}

// The second argument of save() is the persistent id of the shortcut that should receive the new
// tag. The value 0 stands for none, as when the tag is made from the sidebar.
TEST_F(EditorsTest, NewTagsStartBlueAndAreAddedOnlyToTheirShortcut)
{
    Tag* parent = tag("Parent");
    ShortcutItem* shortcut = item("S");
    const auto target = TagEditTarget::newIn(nullptr);
    TagEditorState s = TagEditorState::populate(target, ctx);
    EXPECT_EQ(s.colorHex, "#24BAF7");
    EXPECT_EQ(s.parent, 0);
    EXPECT_EQ(TagEditorState::title(target), "New Tag");
    EXPECT_EQ(TagEditorState::populate(TagEditTarget::newIn(parent), ctx).parent, parent->persistentId());

    s.name = " Errand ";
    Tag* fromSidebar = s.save(target, 0, ctx);
    EXPECT_EQ(fromSidebar->name(), "Errand");
    // shortcuts() returns an optional, so a missing list is read as an empty one.
    EXPECT_TRUE(fromSidebar->shortcuts().value_or(QList<ShortcutItem*>()).isEmpty());
    s.name = "Chore";
    Tag* fromDetail = s.save(target, shortcut->persistentId(), ctx);
    EXPECT_EQ(shortcut->tags()->size(), 1);
    EXPECT_EQ(shortcut->tags()->first(), fromDetail);
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(EditorsTest, EditingATagLeavesItsShortcutsAlone)
{
    Tag* t = tag("T");
    Tag* child = tag("Child", t);
    tag("Other");
    ShortcutItem* shortcut = item("S");
    shortcut->addTag(t);
    const auto target = TagEditTarget::edit(t);
    // T and its child are left out for the same reason as with folders: neither can become the
    // parent of T.
    EXPECT_EQ(labels(TagEditorState::parentChoices(target, ctx)), (QStringList{"Top Level", "Other"}));
    TagEditorState s = TagEditorState::populate(target, ctx);
    EXPECT_EQ(TagEditorState::title(target), "Edit Tag");
    s.name = "Renamed";
    s.colorHex = "#F36F74";
    // The shortcut already carries T, so passing its id along with an edit must not list the tag a
    // second time.
    s.save(target, shortcut->persistentId(), ctx);
    EXPECT_EQ(t->name(), "Renamed");
    EXPECT_EQ(t->colorHex(), "#F36F74");
    EXPECT_EQ(child->parent(), t);
    EXPECT_EQ(shortcut->tags()->size(), 1);
}

TEST_F(EditorsTest, SwatchAndSymbolTables)
{
    // What the pickers write is stored, so every entry and its place are pinned.
    const QStringList expectedSwatches{
        "Red #F36F74",    "Orange #FF8E73", "Yellow #F8AE5F", "Gold #E8CA45",     "Green #53CD6B",
        "Teal #57CFB4",   "Cyan #5ACCDE",   "Blue #24BAF7",   "Navy #5874CA",     "Purple #9164C7",
        "Lavender #C085E6", "Pink #F694D8", "Gray #9099A3",   "Sage #9DA79D",     "Tan #A49995",
    };
    // Joining name and value lets one comparison catch a wrong name, a wrong colour or a changed
    // place.
    QStringList swatches;
    for (const auto& s : ColorSwatchPicker::swatches())
        swatches << s.name + u' ' + s.hex;
    EXPECT_EQ(swatches, expectedSwatches);
    const QStringList expectedSymbols{
        "folder", "folder.fill", "star", "heart", "bolt", "house", "briefcase", "car", "airplane", "music.note",
        "camera", "photo", "video", "mic", "bell", "calendar", "clock", "list.bullet", "checkmark.circle", "doc.text",
        "book", "gamecontroller", "tv", "cart", "creditcard", "gift", "leaf", "flame", "drop", "moon",
        "sun.max", "cloud", "globe", "map", "location", "wrench", "hammer", "gearshape", "terminal", "network",
        "person", "person.2", "message", "envelope", "phone", "tag", "sparkles", "wand.and.stars", "lightbulb", "flag",
    };
    EXPECT_EQ(SymbolPicker::symbols(), expectedSymbols);
}

// The 15 swatches gain a "Default" cell when the picker allows no colour, hence 16. Matching is by
// exact text: "#24baf7" is the same colour as Blue but marks nothing, and an empty value marks
// Default only where that cell exists.
TEST_F(EditorsTest, ColorPickerMarksOnlyTheExactValue)
{
    ColorSwatchPicker withNone(true);
    ColorSwatchPicker without(false);
    EXPECT_EQ(withNone.cells().size(), 16);
    EXPECT_EQ(withNone.cells().first()->toolTip(), "Default");
    EXPECT_EQ(without.cells().size(), 15);

    struct Case { QString hex; QString checkedWithNone; QString checkedWithout; };
    const Case cases[] = {
        {"", "Default", ""},
        {"#24BAF7", "Blue", "Blue"},
        {"#24baf7", "", ""},
        {"#AF52DE", "", ""},
    };
    for (const Case& c : cases) {
        withNone.setHex(c.hex);
        without.setHex(c.hex);
        // With no cell checked this gives a null QString, which Qt compares as equal to the empty
        // text in the table.
        EXPECT_EQ(withNone.checkedCell() ? withNone.checkedCell()->accessibleName() : QString(), c.checkedWithNone);
        EXPECT_EQ(without.checkedCell() ? without.checkedCell()->accessibleName() : QString(), c.checkedWithout);
    }
    // Picking writes the cell's value, also when it is already chosen.
    QStringList picked;
    QObject::connect(&withNone, &ColorSwatchPicker::hexPicked, [&](const QString& h) { picked << h; });
    // The loop above ended on an unlisted colour. This makes Default the current choice, so the
    // first click below picks a cell that is already checked. setHex() itself must not emit, or
    // the list of picks would be longer than two.
    withNone.setHex("");
    withNone.cell("Default")->click();
    withNone.cell("Red")->click();
    EXPECT_EQ(picked, (QStringList{"", "#F36F74"}));
    EXPECT_EQ(withNone.hex(), "#F36F74");
}

TEST_F(EditorsTest, PickerGridsReflowWithTheWidth)
{
    SymbolPicker picker;
    picker.setSymbol("not-a-symbol");
    // An unknown symbol name leaves no cell selected.
    EXPECT_EQ(picker.selectedCell(), nullptr);
    picker.setSymbol("star");
    EXPECT_EQ(picker.selectedCell(), picker.cell("star"));
    // Qt holds back resize events for a hidden widget, so the picker is shown before its column
    // count is read.
    picker.show();
    picker.resize(400, 400);
    // Cells are 34 wide with gaps of 6, so n columns need 34n + 6(n - 1). Solved for n, a width of
    // 400 gives 406 / 40 = 10 columns and 200 gives 206 / 40 = 5, both rounded down.
    EXPECT_EQ(picker.columnCount(), (400 + 6) / (34 + 6));
    picker.resize(200, 400);
    EXPECT_EQ(picker.columnCount(), (200 + 6) / (34 + 6));
    // At five columns the 50 symbols fill 10 rows of height 32 with 9 gaps of 6 between them, 374
    // in all.
    EXPECT_EQ(picker.heightForWidth(200), 10 * 32 + 9 * 6);
    // Row by row in table order.
    EXPECT_LT(picker.cells()[0]->x(), picker.cells()[1]->x());
    // With five columns, index 5 is the first cell of the second row, one cell height and one gap
    // below index 0.
    EXPECT_EQ(picker.cells()[5]->y(), picker.cells()[0]->y() + 32 + 6);
}

TEST_F(EditorsTest, SheetSavesOnlyWhenAllowedAndNeverClosesByItself)
{
    int saves = 0;
    // The sheet only reports that Save was pressed. Closing it afterwards is up to whoever
    // presents it, so a save that cannot go through may leave it open.
    EditorSheet sheet("Title", [&] { ++saves; });
    sheet.show();
    EXPECT_GE(sheet.minimumWidth(), 460);
    EXPECT_GE(sheet.minimumHeight(), 420);
    sheet.setCanSave(false);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 0);
    sheet.setCanSave(true);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(sheet.isVisible());
    // Cancel, unlike Save, hides the sheet itself and does not run the callback.
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(EditorsTest, FolderSheetFollowsTheFieldsAndCancelLeavesTheFolder)
{
    LibraryFolder* f = folder("Keep");
    f->setColorHex("#F36F74");
    // Without this save the new folder would still be pending, and hasChanges() at the end could
    // not show that the sheet wrote nothing.
    ctx.save();
    FolderEditor sheet(FolderEditTarget::edit(f), ctx);
    sheet.show();
    EXPECT_EQ(sheet.nameField()->text(), "Keep");
    EXPECT_EQ(sheet.colorPicker()->checkedCell()->accessibleName(), "Red");
    EXPECT_EQ(sheet.symbolPicker()->tint(), QColor("#F36F74"));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText("   ");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText("Changed");
    sheet.colorPicker()->cell("Default")->click();
    // An empty colour has no tint of its own, so the symbols take the palette's highlight colour.
    EXPECT_EQ(sheet.symbolPicker()->tint(), sheet.palette().color(QPalette::Highlight));
    sheet.symbolPicker()->cell("star")->click();
    // Name, colour and symbol have all been changed by now, yet only in the sheet's state; without
    // Save none of it reaches the folder.
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(f->name(), "Keep");
    EXPECT_EQ(f->colorHex(), "#F36F74");
    EXPECT_EQ(f->symbolName(), "folder");
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(EditorsTest, SidebarPresentsTheSheetAndItsSaveCreatesTheFolder)
{
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    view.show();
    for (QAction* a : view.newMenu()->actions())
        if (a->text() == "New Folder")
            a->trigger();
    // qobject_cast gives null for any other kind of sheet, and the assertion then ends the test
    // before the pointer is used.
    auto* sheet = qobject_cast<FolderEditor*>(view.presentedSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentPicker()->currentText(), "Top Level");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), " Errands ");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // After a successful save the sidebar drops its edit target, which ends the presentation.
    EXPECT_FALSE(view.folderEdit());
    const auto folders = ctx.fetch<LibraryFolder>();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0]->name(), "Errands");

    for (QAction* a : view.newMenu()->actions())
        if (a->text() == "New Tag")
            a->trigger();
    auto* tagSheet = qobject_cast<TagEditor*>(view.presentedSheet());
    ASSERT_NE(tagSheet, nullptr);
    EXPECT_EQ(tagSheet->colorPicker()->checkedCell()->accessibleName(), "Blue");
    QTest::mouseClick(tagSheet->cancelButton(), Qt::LeftButton);
    // Cancelling clears the sidebar's target too, and the tag that was begun never reaches the
    // store.
    EXPECT_FALSE(view.tagEdit());
    EXPECT_TRUE(ctx.fetch<Tag>().isEmpty());
}

// Both sidebars work on one context, so records saved through the second must show up in pickers
// that are already open, without disturbing what has been chosen there.
TEST_F(EditorsTest, OpenSheetsFollowFoldersAndTagsMadeInAnotherWindow)
{
    LibraryFolder* home = folder("Home");
    Tag* red = tag("Red");
    ctx.save();
    std::optional<LibrarySection> firstSelection = LibrarySection::all(), secondSelection = LibrarySection::all();
    SidebarView first(ctx, SectionBinding::to(firstSelection));
    SidebarView second(ctx, SectionBinding::to(secondSelection));
    first.show();
    second.show();
    auto trigger = [](SidebarView& view, const QString& entry) {
        for (QAction* a : view.newMenu()->actions())
            if (a->text() == entry)
                a->trigger();
    };
    auto texts = [](const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };
    // The second pass handles events that were posted while the first one ran.
    auto settle = [] { QCoreApplication::processEvents(); QCoreApplication::processEvents(); };

    trigger(first, "New Folder");
    auto* folderSheet = qobject_cast<FolderEditor*>(first.presentedSheet());
    ASSERT_NE(folderSheet, nullptr);
    // Home is chosen before the other window adds anything, so the picker has a selection to lose
    // when its list is rebuilt.
    folderSheet->parentPicker()->setCurrentIndex(folderSheet->parentPicker()->findText("Home"));
    SmartRuleSet rules;
    rules.rules.front().field = SmartRule::Field::tag;
    SmartListEditor listSheet(SmartListEditTarget::edit(smartList("Tagged", rules)), ctx, {});
    listSheet.show();
    ASSERT_EQ(listSheet.ruleRows().size(), 1);
    EXPECT_EQ(texts(listSheet.ruleRows()[0]->secondPicker()), (QStringList{"any tag", "Red"}));

    // The other window makes a folder and a tag through its own sheets.
    trigger(second, "New Folder");
    auto* made = qobject_cast<FolderEditor*>(second.presentedSheet());
    ASSERT_NE(made, nullptr);
    QTest::keyClicks(made->nameField(), "Attic");
    QTest::mouseClick(made->saveButton(), Qt::LeftButton);
    trigger(second, "New Tag");
    auto* madeTag = qobject_cast<TagEditor*>(second.presentedSheet());
    ASSERT_NE(madeTag, nullptr);
    QTest::keyClicks(madeTag->nameField(), "Blue");
    QTest::mouseClick(madeTag->saveButton(), Qt::LeftButton);
    settle();

    EXPECT_EQ(texts(folderSheet->parentPicker()), (QStringList{"Top Level", "Attic", "Home"}));
    // Attic sorts before Home and moves it from index 1 to index 2. Keeping the old index would
    // silently select Attic, so the choice has to be found again by folder.
    EXPECT_EQ(folderSheet->parentPicker()->currentText(), "Home");
    EXPECT_EQ(folderSheet->state().parent, home->persistentId());
    ASSERT_EQ(listSheet.ruleRows().size(), 1);
    EXPECT_EQ(texts(listSheet.ruleRows()[0]->secondPicker()), (QStringList{"any tag", "Blue", "Red"}));

    // A tag renamed elsewhere is renamed in an open tag sheet's picker too.
    TagEditor tagSheet(TagEditTarget::newIn(nullptr), 0, ctx);
    tagSheet.show();
    // The sheet is neither reopened nor touched after this, so its picker has to pick up the new
    // name by itself.
    red->setName("Crimson");
    ctx.save();
    settle();
    EXPECT_EQ(texts(tagSheet.parentPicker()), (QStringList{"Top Level", "Blue", "Crimson"}));
}

} // namespace
