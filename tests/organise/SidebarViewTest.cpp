/*
 * Drives a sidebar with synthetic clicks, keys and drag events and checks what it shows, what it
 * selects and what it writes to the store. Records are made through the fixture, settle() lets the
 * view catch up, and rows are then looked up by LibrarySection and read through their item data
 * roles. The chosen section lives in one variable that the view reads and writes through a
 * binding, so a test can watch it or change it from outside. A change to the store can replace the
 * rows, so item pointers taken before settle() are looked up again before use, or merely compared.
 * The scrolling fixtures go further and compare an updated sidebar, as text and as pixels, with
 * one made afterwards.
 */
#include "OrganiseFixture.h"

#include "organise/EditorSheet.h"
#include "organise/ShortcutDrag.h"
#include "organise/SidebarView.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <functional>

namespace {

class SidebarViewTest : public OrganiseFixture {
protected:
    // The views are bound to this variable itself, so it has to outlive them. Tests hold their
    // view in a local, which is destroyed before the fixture.
    std::optional<LibrarySection> selected = LibrarySection::all();

    // The view is shown at a definite size because the tests click at the centres of row
    // rectangles, and those exist once the tree has been laid out.
    std::unique_ptr<SidebarView> makeView()
    {
        auto view = std::make_unique<SidebarView>(ctx, SectionBinding::to(selected));
        view->resize(260, 700);
        view->show();
        return view;
    }

    // Lets the context announce its coalesced changes.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    // Separators come out as "-", so comparing the list checks the grouping of a menu as well as
    // its entries.
    static QStringList actionTexts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    template <class T> static QStringList names(const QList<T*>& records)
    {
        QStringList out;
        for (const T* r : records)
            out << r->name();
        return out;
    }
    // Finds the first entry whose text matches exactly, the "…" included, or gives nullptr.
    // Callers use the result at once, so the text passed in has to be that of an existing entry.
    static QAction* action(const QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

// Covers both directions of the binding: a click writes the variable, and a value written from
// outside reaches the tree through showSelection().
TEST_F(SidebarViewTest, ClickingARowWritesTheSectionAndTheBindingMovesTheSelection)
{
    item("A")->setIsFavorite(true);
    auto view = makeView();
    QTreeWidget* tree = view->tree();
    ASSERT_EQ(tree->currentItem(), view->rowFor(LibrarySection::all()));

    QTreeWidgetItem* favorites = view->rowFor(LibrarySection::favorites());
    ASSERT_NE(favorites, nullptr);
    // Only "A" exists and it was marked before the view was made, so the first build already
    // counts 1.
    EXPECT_EQ(favorites->data(0, SidebarView::CountRole).toLongLong(), 1);
    const QRect r = tree->visualItemRect(favorites);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(selected, LibrarySection::favorites());

    // A section no row carries selects nothing and is left alone.
    selected = LibrarySection::missing();
    // Assigning the variable tells the view nothing, so it has to be asked to read the section
    // again.
    view->showSelection();
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(selected, LibrarySection::missing());
    // A right click opens a menu; it does not choose the row.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(view->rowFor(LibrarySection::all())).center());
    // The click landed on the row for all(), so a right click treated as a choice would have
    // replaced missing() here.
    EXPECT_EQ(selected, LibrarySection::missing());
    // Headers and captions are not selectable.
    QTreeWidgetItem* header = view->headerFor(SidebarGroup::Kind::library);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(header).center());
    EXPECT_EQ(selected, LibrarySection::missing());
}

TEST_F(SidebarViewTest, TheSelectedRowKeepsItsHighlightWhenAHeaderOrCaptionIsChosen)
{
    // A native folder name gives the nativeFolders group content, so that its header is there to
    // be clicked.
    item("A")->setNativeFolderName("Home");
    auto view = makeView();
    QTreeWidget* tree = view->tree();
    QTreeWidgetItem* favorites = view->rowFor(LibrarySection::favorites());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(favorites).center());
    ASSERT_EQ(selected, LibrarySection::favorites());
    ASSERT_TRUE(favorites->isSelected());

    QTreeWidgetItem* nativeHeader = view->headerFor(SidebarGroup::Kind::nativeFolders);
    // There are no folders in this library, so the first child of the Folders header is its
    // caption; the assertion on KindRole below confirms it.
    QTreeWidgetItem* caption = view->headerFor(SidebarGroup::Kind::folders)->child(0);
    ASSERT_TRUE(nativeHeader && caption);
    ASSERT_EQ(caption->data(0, SidebarView::KindRole).toInt(), int(SidebarRow::Kind::caption));
    // The click on all() further down needs the library group to be open still, so this loop also
    // shows that clicking its header does not hide its rows.
    for (QTreeWidgetItem* chosen : {nativeHeader, caption, view->headerFor(SidebarGroup::Kind::library)}) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(chosen).center());
        EXPECT_EQ(selected, LibrarySection::favorites()) << chosen->text(0).toStdString();
        EXPECT_TRUE(favorites->isSelected()) << chosen->text(0).toStdString();
    }
    // This group starts closed, so the single click in the loop is what opened it.
    EXPECT_TRUE(nativeHeader->isExpanded()) << "the header still opens its group";

    // Arrowing onto a header keeps the highlight too, and arrowing on selects the next row.
    QTreeWidgetItem* all = view->rowFor(LibrarySection::all());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(all).center());
    ASSERT_EQ(selected, LibrarySection::all());
    // Current item and selection part ways here: the keyboard position moves up to the header
    // while all() stays the one selected row.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->currentItem(), view->headerFor(SidebarGroup::Kind::library));
    EXPECT_EQ(selected, LibrarySection::all());
    EXPECT_TRUE(all->isSelected());
    EXPECT_EQ(tree->selectedItems().size(), 1);
    // Two steps are needed: the first Down goes from the header back to all(), the second reaches
    // favorites().
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(selected, LibrarySection::favorites());
    EXPECT_TRUE(favorites->isSelected());
}

// Row pointers serve as the evidence: the same pointer after settle() means that the rows were
// left alone.
TEST_F(SidebarViewTest, RowsFollowTheStoreOncePerTurnAndOnlyWhenSomethingShownChanged)
{
    auto view = makeView();
    QTreeWidgetItem* allRow = view->rowFor(LibrarySection::all());
    item("A");
    item("B");
    settle();
    // The counts changed: new rows.
    allRow = view->rowFor(LibrarySection::all());
    EXPECT_EQ(allRow->data(0, SidebarView::CountRole).toLongLong(), 2);
    // A write the sidebar does not show keeps the very same rows.
    ctx.fetch<ShortcutItem>().first()->setRunCount(9);
    settle();
    // The run count is not shown in the sidebar, so this write must not cost a rebuild.
    EXPECT_EQ(view->rowFor(LibrarySection::all()), allRow);

    LibraryFolder* f = folder("Work");
    settle();
    EXPECT_NE(view->rowFor(LibrarySection::folder(f->uuid())), nullptr);
}

// A library whose sidebar scrolls, with sidebars on it in one window side by side (so that every
// one of them is drawn as alike active or inactive), each placed where the user left it: a folder
// chosen, a nested folder closed, scrolled down and pointing at a row.
class SidebarFollowsChanges : public SidebarViewTest {
protected:
    // Sidebars added to the layout become children of this window and are destroyed with it. The
    // context and `selected` belong to base classes and so outlive them.
    QWidget window;
    QHBoxLayout* layout = new QHBoxLayout(&window);
    // Indexes are one behind the names: folders[0] is "F01" and folders[6] is "F07". The nested
    // folders are not in this list.
    QList<LibraryFolder*> folders;
    LibraryFolder* nested = nullptr;
    QList<Tag*> tags;
    QList<ShortcutItem*> items;

    void SetUp() override
    {
        // The number is padded to two digits, 1 giving "F01", so that sorting by text agrees with
        // sorting by number; unpadded, "F10" would come before "F2".
        for (int i = 1; i <= 12; ++i)
            folders.append(folder(QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'))));
        // "Inner" sits in F05 and gets a child of its own, since a row without children has no
        // open or closed state to keep.
        nested = folder("Inner", folders[4]);
        folder("Deeper", nested);
        folders[7]->setName("A folder with a name far too long for the sidebar to show whole");
        tags = {tag("T1"), tag("T2"), tag("T3")};
        // Eight shortcuts go round six folders: S0 and S6 land in F01, S1 and S7 in F02, and S2 to
        // S5 in F03 to F06 one apiece. F07 and the folders after it start empty, which the count
        // checks build on.
        for (int i = 0; i < 8; ++i) {
            items.append(item(QStringLiteral("S%1").arg(i)));
            items.last()->setFolder(folders[i % 6]);
        }
        items[0]->setTags(QList<Tag*>{tags[1]});
        // Set before a sidebar exists, so the first one already starts out on F10.
        selected = LibrarySection::folder(folders[9]->uuid());
        layout->setSpacing(0);
        window.show();
    }

    // Scrolled half-way down, or to `scroll`.
    SidebarView* addSidebar(bool hover, std::optional<int> scroll = std::nullopt)
    {
        // No owner is needed here: adding the view to the layout below hands it to the window.
        auto* view = new SidebarView(ctx, SectionBinding::to(selected));
        // The height is too small for the rows, so the tree scrolls, and the size is the same for
        // every sidebar, so their pictures can be compared pixel by pixel.
        view->setFixedSize(230, 340);
        // Drawn at once, not in the middle of a row opening or closing.
        view->tree()->setAnimated(false);
        layout->addWidget(view);
        // The window is already visible, so the new child gets its place and is shown when events
        // run. Scrolling and row rectangles mean nothing before that.
        QCoreApplication::processEvents();
        QTreeWidget* tree = view->tree();
        // Closed from the keyboard on its row.
        QTreeWidgetItem* closed = view->rowFor(LibrarySection::folder(nested->uuid()));
        // visualItemRect() is relative to the viewport, so a row has to be scrolled into view
        // before its centre can be clicked.
        tree->scrollToItem(closed);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(closed).center());
        // Left closes an open row that has children. The click before it made the row current, and
        // also wrote "Inner" to the shared `selected`; the click on F10 below puts that right.
        QTest::keyClick(tree, Qt::Key_Left);
        EXPECT_FALSE(closed->isExpanded());
        QTreeWidgetItem* chosen = view->rowFor(LibrarySection::folder(folders[9]->uuid()));
        tree->scrollToItem(chosen);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(chosen).center());
        // Done after both scrollToItem() calls, which move the bar, and after "Inner" was closed,
        // which changes the maximum that the half is taken from.
        tree->verticalScrollBar()->setValue(scroll.value_or(tree->verticalScrollBar()->maximum() / 2));
        // Pointing at a row, or at none.
        if (hover)
            QTest::mouseMove(tree->viewport(), tree->visualItemRect(view->rowFor(LibrarySection::folder(folders[6]->uuid()))).center());
        else
            QTest::mouseMove(view, QPoint(view->width() / 2, 4));
        // Takes the keyboard focus off the tree, so that a sidebar made earlier and one made later
        // are not drawn differently because of it.
        window.setFocus();
        return view;
    }

    // What each row shows and how it stands, in order.
    static QStringList rows(const SidebarView* view)
    {
        QStringList out;
        // The walk is depth first and includes the children of closed rows, so hidden rows are
        // compared too. It ends when the iterator yields null.
        for (QTreeWidgetItemIterator it(view->tree()); *it; ++it) {
            const QTreeWidgetItem* r = *it;
            // One arg() call with all the values replaces the markers in a single pass, so a "%1"
            // inside a folder name stays as it is. A folder with ten shortcuts begins "F07 and
            // then some|10|", followed by symbol, tint, tool tip and state.
            out << QStringLiteral("%1|%2|%3|%4|%5|%6%7%8")
                       .arg(r->text(0), r->data(0, SidebarView::CountRole).toString(),
                            r->data(0, SidebarView::SymbolRole).toString(), r->data(0, SidebarView::TintRole).toString(),
                            r->toolTip(0), r->isExpanded() ? "open" : "shut", r->isSelected() ? " selected" : "",
                            r == view->tree()->currentItem() ? " current" : "");
        }
        return out;
    }
    // The pointers are for comparing: an equal list means the same rows in the same order, updated
    // rather than made anew.
    static QList<const QTreeWidgetItem*> rowItems(const SidebarView* view)
    {
        QList<const QTreeWidgetItem*> out;
        for (QTreeWidgetItemIterator it(view->tree()); *it; ++it)
            out << *it;
        return out;
    }
    // Grabbing the tree renders its viewport as well, so highlight, hover and scroll position all
    // show up in the picture.
    static QImage drawn(const SidebarView* view) { return view->tree()->grab().toImage(); }
};

// Changes that leave the set of rows, their order and their nesting alone must update the existing
// items in place.
TEST_F(SidebarFollowsChanges, ChangedCountsAndLooksUpdateTheRowsWhereTheyAre)
{
    SidebarView* view = addSidebar(true);
    const auto before = rowItems(view);
    const int scroll = view->tree()->verticalScrollBar()->value();
    // At position 0 the later check that the scroll position was kept would prove nothing.
    ASSERT_GT(scroll, 0);
    const QImage drawnBefore = drawn(view);

    // What a sync step does: shortcuts come, move and change; a folder gets a colour and a name
    // that keeps its place; a count grows by a digit.
    items.append(item("New"));
    // S1 leaves F02, where S7 remains, for the chosen and so far empty F10, so two counts change
    // from one move.
    items[1]->setFolder(folders[9]);
    items[2]->setIsFavorite(true);
    items[3]->setTags(QList<Tag*>{tags[0], tags[2]});
    // F07 is empty up to here, so its count goes from 0 to 10 and needs room for a second digit.
    // It is also the row the pointer rests on.
    for (int i = 0; i < 10; ++i)
        item(QStringLiteral("More %1").arg(i))->setFolder(folders[6]);
    folders[6]->setColorHex("#FF3B30");
    folders[6]->setName("F07 and then some");
    folders[9]->setSymbolName("star");
    // All the changes above reach the view together, as one batch.
    settle();

    EXPECT_EQ(rowItems(view), before) << "the rows were built again";
    EXPECT_EQ(view->tree()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view->rowFor(LibrarySection::folder(folders[6]->uuid()))->data(0, SidebarView::CountRole).toLongLong(), 10);
    // Eight shortcuts from SetUp, "New", and the ten "More" ones make 19.
    EXPECT_EQ(view->rowFor(LibrarySection::all())->data(0, SidebarView::CountRole).toLongLong(), 19);
    // Builds the contents from the store anew, so a group that the in-place update forgot would
    // show as a difference.
    EXPECT_EQ(view->groups(), SidebarContents::build(SidebarInputs::fetch(ctx), view->palette().color(QPalette::Highlight)));
    // Drawn before the pointer moves on to the next sidebar.
    const QImage drawnAfter = drawn(view);
    // Drawn as a sidebar made now and placed alike (the pointed-at row included) draws it.
    SidebarView* fresh = addSidebar(true, scroll);
    EXPECT_EQ(rows(view), rows(fresh));
    // Makes sure that the changes were visible at all; without this, two equally stale pictures
    // could pass the comparison below.
    EXPECT_NE(drawnAfter, drawnBefore);
    EXPECT_EQ(drawnAfter, drawn(fresh));
}

// Changes to which rows there are, or to their order or nesting, build the rows again, the
// choice, open rows and scroll position kept, ending as a sidebar made afterwards.
class SidebarRowChanges;
// One change to the rows. The type is declared before the fixture that it acts on, because that
// fixture takes this struct as its parameter.
struct RowChangeCase {
    // Also used as the suffix of the test name, so it has to be unique among the cases and made of
    // letters, digits and underscores.
    const char* label;
    std::function<void(SidebarRowChanges&)> change;
};

// GoogleTest finds this by argument lookup and prints the label for a failed case; otherwise it
// would fall back on the raw bytes of the struct.
void PrintTo(const RowChangeCase& c, std::ostream* os)
{
    *os << c.label;
}

// The cases are lambdas outside the class and cannot reach protected members, so this class makes
// public what they need: two lists by using-declarations, and adding and removing folders by small
// wrappers.
class SidebarRowChanges : public SidebarFollowsChanges, public ::testing::WithParamInterface<RowChangeCase> {
public:
    using SidebarFollowsChanges::folders;
    using SidebarFollowsChanges::tags;
    LibraryFolder* addFolder(const QString& name) { return folder(name); }
    void removeFolder(LibraryFolder* f) { ctx.remove(f); }
};

TEST_P(SidebarRowChanges, EndAsTheRowsMadeAfterwards)
{
    // The pointer rests on no row, so rows that shift do not change which one is drawn as hovered.
    SidebarView* view = addSidebar(false);
    const int scroll = view->tree()->verticalScrollBar()->value();
    GetParam().change(*this);
    settle();
    EXPECT_EQ(view->groups(), SidebarContents::build(SidebarInputs::fetch(ctx), view->palette().color(QPalette::Highlight)));
    EXPECT_EQ(view->tree()->verticalScrollBar()->value(), scroll);
    const QImage drawnAfter = drawn(view);
    // The old scroll value is passed on because the number of rows may have changed, and half of
    // the new maximum could be another position.
    SidebarView* fresh = addSidebar(false, scroll);
    EXPECT_EQ(rows(view), rows(fresh));
    EXPECT_EQ(drawnAfter, drawn(fresh));
}

// "F06 next" falls between F06 and F07, "Z last" goes behind the other folders, T3 moves under T1,
// and the folder removed is F04. A new case has to leave F10 and "Inner" in place, since
// addSidebar() looks up both rows and uses them unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidebarRowChanges,
    ::testing::Values(RowChangeCase{"folderAdded", [](SidebarRowChanges& t) { t.addFolder("F06 next"); }},
                      RowChangeCase{"folderRenamedToAnotherPlace", [](SidebarRowChanges& t) { t.folders[1]->setName("Z last"); }},
                      RowChangeCase{"foldersReordered", [](SidebarRowChanges& t) { t.folders[11]->setSortOrder(-1); }},
                      RowChangeCase{"tagMovedIntoAnother", [](SidebarRowChanges& t) { t.tags[2]->setParent(t.tags[0]); }},
                      RowChangeCase{"folderRemoved", [](SidebarRowChanges& t) { t.removeFolder(t.folders[3]); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SidebarViewTest, ShortcutsAppFoldersStartClosedAndOpenFromTheirHeader)
{
    item("A")->setNativeFolderName("Home");
    auto view = makeView();
    QTreeWidgetItem* header = view->headerFor(SidebarGroup::Kind::nativeFolders);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->isExpanded());
    EXPECT_TRUE(view->headerFor(SidebarGroup::Kind::library)->isExpanded());
    QTest::mouseClick(view->tree()->viewport(), Qt::LeftButton, {}, view->tree()->visualItemRect(header).center());
    // The open state is held by the view and not just by the header item, which is how it can
    // survive a rebuild.
    EXPECT_TRUE(view->showNativeFolders());
    EXPECT_TRUE(header->isExpanded());
    // Staying open across a rebuild.
    item("B")->setNativeFolderName("Work");
    settle();
    // The header is looked up again, as the pointer from before settle() may belong to a deleted
    // row.
    EXPECT_TRUE(view->headerFor(SidebarGroup::Kind::nativeFolders)->isExpanded());
}

TEST_F(SidebarViewTest, DroppedShortcutsGoIntoTheFolderOrGetTheTag)
{
    LibraryFolder* f = folder("Work");
    Tag* t = tag("Urgent");
    ShortcutItem* a = item("A");
    ShortcutItem* b = item("B");
    auto view = makeView();
    QTreeWidget* tree = view->tree();

    // Plays a whole drag by sending enter, move and drop straight to the viewport, with no real
    // drag loop. The result is true only if both the move and the drop were accepted.
    auto dropOn = [&](const LibrarySection& section, const QStringList& ids) {
        QTreeWidgetItem* row = view->rowFor(section);
        EXPECT_NE(row, nullptr);
        // The events merely borrow the data, so it has to live until the drop has been handled.
        std::unique_ptr<QMimeData> data(ShortcutDrag::makeMimeData(ids));
        const QPoint at = tree->visualItemRect(row).center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &move);
        const bool accepted = move.isAccepted();
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &drop);
        return accepted && drop.isAccepted();
    };
    EXPECT_TRUE(dropOn(LibrarySection::folder(f->uuid()), {"id-A", "id-B"}));
    EXPECT_EQ(a->folder(), f);
    EXPECT_EQ(b->folder(), f);
    // The drop changed the folder's count, so the view catches up before the next row is looked up
    // and aimed at.
    settle();
    EXPECT_TRUE(dropOn(LibrarySection::tag(t->uuid()), {"id-A"}));
    EXPECT_EQ(a->tags()->size(), 1);
    settle();
    // Rows that are no folder or tag take nothing.
    EXPECT_FALSE(dropOn(LibrarySection::all(), {"id-B"}));
    // The two accepted drops have been saved, and the refused one left nothing behind to save.
    EXPECT_FALSE(ctx.hasChanges());
}

// The rows are rebuilt whenever the counts change, also while a drag hovers over one of them:
// what is drawn and where the drop goes must not depend on the rows that were there before.
struct RebuildDuringDragCase {
    const char* label;
    // True removes the folder under the pointer in mid-drag; false keeps it and changes its count
    // instead.
    bool hoveredFolderGoes;
};

void PrintTo(const RebuildDuringDragCase& c, std::ostream* os)
{
    *os << c.label;
}

class SidebarRebuildDuringDrag : public SidebarViewTest, public ::testing::WithParamInterface<RebuildDuringDragCase> {};

TEST_P(SidebarRebuildDuringDrag, DrawsAndDropsOnTheRowsThatAreThere)
{
    LibraryFolder* work = folder("Work");
    LibraryFolder* home = folder("Home");
    ShortcutItem* a = item("A");
    ShortcutItem* b = item("B");
    auto view = makeView();
    SidebarTree* tree = view->tree();
    // Both sections are made up front, because in one of the cases `work` is removed and its uuid
    // can no longer be asked for.
    const LibrarySection workSection = LibrarySection::folder(work->uuid());
    const LibrarySection homeSection = LibrarySection::folder(home->uuid());
    std::unique_ptr<QMimeData> data(ShortcutDrag::makeMimeData({"id-A"}));
    // Looks the row up on every call, so the point belongs to the rows of that moment. For a
    // missing row the check fails, and an empty point lets the test run on.
    const auto centreOf = [&](const LibrarySection& section) {
        QTreeWidgetItem* row = view->rowFor(section);
        EXPECT_NE(row, nullptr);
        return row ? tree->visualItemRect(row).center() : QPoint();
    };
    const auto moveTo = [&](const QPoint& pos) {
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &move);
        return move.isAccepted();
    };

    const QPoint overWork = centreOf(workSection);
    QDragEnterEvent enter(overWork, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(moveTo(overWork));
    EXPECT_TRUE(tree->dropSection() == workSection);
    // repaint() paints at once, so the drop highlight is drawn with the old rows before they are
    // replaced.
    tree->viewport()->repaint();

    // A change elsewhere rebuilds every row while the drag still hovers; the window paints.
    if (GetParam().hoveredFolderGoes)
        ctx.remove(work);
    else
        b->setFolder(work);
    // No leave or move event is sent around the rebuild, so the tree still has a drop target that
    // was set on the old rows.
    settle();
    // The rows show the change (a new row may well take the old one's address, so the
    // pointers say nothing).
    if (!GetParam().hoveredFolderGoes) {
        ASSERT_NE(view->rowFor(workSection), nullptr);
        // Only "B" has been put into Work; "A" is still being dragged.
        EXPECT_EQ(view->rowFor(workSection)->data(0, SidebarView::CountRole).toLongLong(), 1);
    }
    // Painting now would touch deleted items if the tree remembered its drop target as a row and
    // not as a section.
    tree->viewport()->repaint();

    LibraryFolder* expected = work;
    LibrarySection target = workSection;
    if (GetParam().hoveredFolderGoes) {
        expected = home;
        target = homeSection;
        // With its folder gone the section has no row, so nothing can be hovered there until the
        // drag moves on.
        EXPECT_EQ(view->rowFor(workSection), nullptr);
        // The drag moves on to a row that is still there.
        EXPECT_TRUE(moveTo(centreOf(homeSection)));
        EXPECT_TRUE(tree->dropSection() == homeSection);
        tree->viewport()->repaint();
    }
    // When the folder stays, no further move comes before this drop, so the target has to be found
    // among the rebuilt rows. The centre is worked out again because rows may have shifted.
    QDropEvent drop(centreOf(target), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(tree->dropSection().has_value());
    EXPECT_EQ(a->folder(), expected);
    // The drop changed the counts once more; a last rebuild and paint show that nothing of the
    // drag is left over.
    settle();
    tree->viewport()->repaint();
}

// The label becomes the end of the test name, as in "hoveredFolderStays".
INSTANTIATE_TEST_SUITE_P(Cases, SidebarRebuildDuringDrag,
                         ::testing::Values(RebuildDuringDragCase{"hoveredFolderStays", false},
                                           RebuildDuringDragCase{"hoveredFolderGoes", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SidebarViewTest, NewMenuOpensTheEditorsForTopLevelRecords)
{
    auto view = makeView();
    EXPECT_EQ(view->newButton()->toolTip(), "New Smart List, Folder, or Tag");
    EXPECT_EQ(actionTexts(view->newMenu()), (QStringList{"New Smart List", "New Folder", "New Tag"}));
    // Each entry opens its own sheet, and closing it clears its target.
    struct Case { const char* entry; const char* title; };
    for (const Case& c : {Case{"New Folder", "New Folder"}, Case{"New Tag", "New Tag"}, Case{"New Smart List", "New Smart List"}}) {
        action(view->newMenu(), c.entry)->trigger();
        auto* sheet = qobject_cast<EditorSheet*>(view->presentedSheet());
        ASSERT_NE(sheet, nullptr) << c.entry;
        EXPECT_EQ(sheet->title(), c.title);
        EXPECT_TRUE(sheet->isVisible()) << c.entry;
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // Read without running the event loop, so cancelling has to take the sheet down at once.
        EXPECT_EQ(view->presentedSheet(), nullptr) << c.entry;
    }
    EXPECT_FALSE(view->folderEdit() || view->tagEdit() || view->smartListEdit());

    // Asked for while another sheet is up, a sheet waits for it and then opens, one at a time.
    action(view->newMenu(), "New Folder")->trigger();
    // The first sheet is still open, so these two requests wait. Their targets are set right away
    // all the same, which the assertion below relies on.
    action(view->newMenu(), "New Tag")->trigger();
    action(view->newMenu(), "New Smart List")->trigger();
    ASSERT_TRUE(view->folderEdit() && view->tagEdit() && view->smartListEdit());
    // The id tells where the new record will go: "new-root" is the top level, while a nested one
    // has the parent's uuid after "new-". Smart lists show a plain "new".
    EXPECT_EQ(view->folderEdit()->id(), "new-root");
    EXPECT_EQ(view->tagEdit()->id(), "new-root");
    EXPECT_EQ(view->smartListEdit()->id(), "new");
    // Each cancel must bring up the next sheet immediately, as the following round reads
    // presentedSheet() without processing events.
    for (const char* title : {"New Folder", "New Tag", "New Smart List"}) {
        auto* sheet = qobject_cast<EditorSheet*>(view->presentedSheet());
        ASSERT_NE(sheet, nullptr) << title;
        EXPECT_EQ(sheet->title(), title);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    }
    EXPECT_EQ(view->presentedSheet(), nullptr);
}

TEST_F(SidebarViewTest, EditorsOpenTypingIntoNameReturnSavesEscapeCancels)
{
    auto view = makeView();
    // Without an active window there is no focus widget, and the key presses below would have
    // nowhere to go.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The names are fetched on each call, so every round sees the store as it is after its own
    // sheet has closed.
    struct Case { const char* entry; std::function<QStringList()> names; };
    const Case cases[] = {
        {"New Folder", [&] { return names(ctx.fetch<LibraryFolder>()); }},
        {"New Tag", [&] { return names(ctx.fetch<Tag>()); }},
        {"New Smart List", [&] { return names(ctx.fetch<SmartList>()); }},
    };
    for (const Case& c : cases) {
        // Escape has to come first: it must leave no record, and Return then exactly one. The
        // other way round, the saved "Errands" would still be there after Escape.
        for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
            action(view->newMenu(), c.entry)->trigger();
            QWidget* sheet = view->presentedSheet();
            ASSERT_NE(sheet, nullptr) << c.entry;
            // As the window manager does with a new window.
            sheet->activateWindow();
            // Activation may arrive late, so this waits up to a second for it before any key is
            // typed.
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), sheet, 1000);
            // The keys go wherever the keyboard is, as a user's would.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Errands"));
            QTest::keyClick(QApplication::focusWidget(), close);
            EXPECT_EQ(view->presentedSheet(), nullptr) << c.entry;
            const QStringList expected = close == Qt::Key_Return ? QStringList{"Errands"} : QStringList{};
            EXPECT_EQ(c.names(), expected) << c.entry << " closed with " << (close == Qt::Key_Return ? "Return" : "Escape");
        }
    }
}

TEST_F(SidebarViewTest, CaptionRowsAreAsTallAsEveryOtherRow)
{
    // An empty library: "Folders" and "Tags" show only their captions.
    auto view = makeView();
    QStringList captions;
    QTreeWidgetItemIterator it(view->tree());
    for (; *it; ++it) {
        QTreeWidgetItem* row = *it;
        if (row->data(0, SidebarView::KindRole).toInt() != int(SidebarRow::Kind::caption))
            continue;
        captions << row->text(0);
        EXPECT_GE(view->tree()->visualItemRect(row).height(), SidebarView::rowHeight) << row->text(0).toStdString();
    }
    // Checks the order and wording, and also that the loop met captions at all; with none found,
    // the height check would pass without testing anything.
    EXPECT_EQ(captions, (QStringList{"Use + above to create a folder, then drag shortcuts onto it.", "Use + above to create a tag."}));
}

// One menu, built at the start, is used for editing, moving and deleting, so its entries must go
// on working after the folder has moved.
TEST_F(SidebarViewTest, FolderMenuCarriesTheTreeActions)
{
    LibraryFolder* top = folder("Top");
    LibraryFolder* f = folder("F", top);
    folder("Other");
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(view->rowFor(LibrarySection::folder(f->uuid()))));
    ASSERT_TRUE(menu);
    // The entry for moving out names the current parent, here "Top".
    EXPECT_EQ(actionTexts(menu.get()),
              (QStringList{"New Folder Inside…", "Edit Folder…", "-", "Move To", "Move Out of Top", "-", "Delete Folder"}));
    QMenu* moveTo = action(menu.get(), "Move To")->menu();
    // F itself is not offered as a target, while its present parent is.
    EXPECT_EQ(actionTexts(moveTo), (QStringList{"Top Level", "-", "Other", "Top"}));

    action(menu.get(), "Edit Folder…")->trigger();
    EXPECT_EQ(view->folderEdit()->id(), "edit-" + f->uuid());
    action(moveTo, "Other")->trigger();
    EXPECT_EQ(f->parent()->name(), "Other");
    EXPECT_FALSE(ctx.hasChanges());

    selected = LibrarySection::folder(f->uuid());
    // Copied because `f` must not be used once the folder has been deleted.
    const QString uuid = f->uuid();
    action(menu.get(), "Delete Folder")->trigger();
    // The deleted folder was the chosen section, so the choice falls back to all(), and does so
    // before settle() runs.
    EXPECT_EQ(selected, LibrarySection::all());
    settle();
    EXPECT_EQ(view->rowFor(LibrarySection::folder(uuid)), nullptr);
}

// A tag without a parent has nothing to move out of, so that entry is left out, while "Move To"
// stays even with no other tag around.
TEST_F(SidebarViewTest, TopLevelTagMenuHasNoMoveOut)
{
    Tag* t = tag("T");
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(view->rowFor(LibrarySection::tag(t->uuid()))));
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"New Tag Inside…", "Edit Tag…", "-", "Move To", "-", "Delete Tag"}));
    action(menu.get(), "New Tag Inside…")->trigger();
    EXPECT_EQ(view->tagEdit()->id(), "new-" + t->uuid());
    // Library rows have no menu.
    EXPECT_EQ(view->makeContextMenu(view->rowFor(LibrarySection::all())), nullptr);
}

// Duplicating takes the store from one list to two, and deleting the original leaves the copy,
// hence the final 1.
TEST_F(SidebarViewTest, SmartListMenuEditsDuplicatesAndDeletes)
{
    SmartList* list = smartList("Errands", SmartRuleSet(), 2);
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(view->rowFor(LibrarySection::smartList(list->uuid()))));
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Edit Smart List…", "Duplicate", "-", "Delete"}));
    action(menu.get(), "Duplicate")->trigger();
    EXPECT_EQ(ctx.fetch<SmartList>().size(), 2);
    action(menu.get(), "Edit Smart List…")->trigger();
    EXPECT_EQ(view->smartListEdit()->id(), "edit-" + list->uuid());
    selected = LibrarySection::smartList(list->uuid());
    action(menu.get(), "Delete")->trigger();
    EXPECT_EQ(selected, LibrarySection::all());
    EXPECT_EQ(ctx.fetch<SmartList>().size(), 1);
}

TEST_F(SidebarViewTest, NestedFoldersStartOpenAndRememberBeingClosed)
{
    LibraryFolder* top = folder("Top");
    folder("Child", top);
    auto view = makeView();
    QTreeWidgetItem* row = view->rowFor(LibrarySection::folder(top->uuid()));
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_TRUE(row->isExpanded());
    // Closes the row through the item, not with a click, so the view has to learn of it from the
    // tree in order to remember it.
    row->setExpanded(false);
    folder("Another");
    settle();
    // "Another" adds a row and so forces a rebuild; the row is looked up again and must not return
    // to the open default.
    EXPECT_FALSE(view->rowFor(LibrarySection::folder(top->uuid()))->isExpanded());
}

} // namespace
