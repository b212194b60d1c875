/*
 * Checks the detail pane of one shortcut on two levels: the plain functions that work out rows,
 * labels and button states from an item, and the live widget with its menus, chips and editors.
 * Edits made through the widget are expected in the model and saved at once, which is why so many
 * tests end by asking the context for unsaved changes. Changes made to the model go the other way:
 * they are saved first, and the widget is then given time to follow. The last test checks the
 * wrapping layout on bare numbers, without a window.
 */
#include "app/browse/ShortcutDetailView.h"
#include "app/browse/TagChips.h"
#include "organise/TreeEditors.h"

#include "BrowseFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

class DetailViewTest : public BrowseFixture {
protected:
    std::unique_ptr<ShortcutDetailView> view;
    // Can be called again within a test: the new view takes the place of the old one, so widget
    // pointers from before the call must not be used after it.
    void show(ShortcutItem* item)
    {
        view = std::make_unique<ShortcutDetailView>(context(), services);
        view->resize(380, 900);
        view->setItem(item);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Separators come out as "-", and leading spaces are kept because they show the nesting.
    static QStringList texts(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // The text has to match in full, indentation included; the first match is taken, and null
    // means there is none.
    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Sends the signal by hand, so a menu that fills itself on opening is brought up to date
    // without popping up and taking over the input.
    static QMenu* opened(QToolButton* button)
    {
        emit button->menu()->aboutToShow();
        return button->menu();
    }
};

TEST_F(DetailViewTest, DetailsRowsForAnItemWithoutShortcutsDates)
{
    // The empty colour is what leads to "Gray" below, and no native dates are set, so the rows
    // fall back to the library's own dates.
    ShortcutItem* item = addItem("Plain", "");
    item->setActionCount(0);
    const QList<ShortcutDetails::Row> rows = ShortcutDetails::rows(*item);
    // The checks below index the rows directly, so a wrong number has to stop the test here.
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], (ShortcutDetails::Row{"Shortcuts Folder", "None"}));
    EXPECT_EQ(rows[1], (ShortcutDetails::Row{"Accepts Input", "No"}));
    EXPECT_EQ(rows[2], (ShortcutDetails::Row{"Actions", "0"}));
    EXPECT_EQ(rows[3], (ShortcutDetails::Row{"Color", "Gray"}));
    // Only the titles of the two date rows are checked, since their values depend on when the test
    // runs. Once the native dates are set, the same rows become "Created" and "Last Modified".
    EXPECT_EQ(rows[4].title, "Added to Library");
    EXPECT_EQ(rows[5].title, "Last Changed");
    EXPECT_EQ(rows[6], (ShortcutDetails::Row{"Last Run", "Never"}));
    EXPECT_EQ(rows[7], (ShortcutDetails::Row{"Run Count", "0"}));
    EXPECT_EQ(rows[8], (ShortcutDetails::Row{"Identifier", "id-Plain"}));

    const QDateTime at(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime);
    item->setNativeCreatedAt(at);
    item->setNativeModifiedAt(at);
    item->setAcceptsInput(true);
    item->setColorHex("#FF3B30");
    item->setNativeFolderName("Home");
    const QList<ShortcutDetails::Row> dated = ShortcutDetails::rows(*item);
    EXPECT_EQ(dated[0].value, "Home");
    EXPECT_EQ(dated[1].value, "Yes");
    EXPECT_EQ(dated[3].value, "Red");
    EXPECT_EQ(dated[4].title, "Created");
    EXPECT_EQ(dated[5].title, "Last Modified");
}

TEST_F(DetailViewTest, RunButtonStatesAndInput)
{
    ShortcutItem* item = addItem("Runner");
    // The second argument says whether the shortcut is running. Either running or missing is
    // enough to disable the button, but only running changes its title.
    EXPECT_TRUE(ShortcutDetails::runButton(*item, false).enabled);
    EXPECT_EQ(ShortcutDetails::runButton(*item, true).title, "Running…");
    EXPECT_FALSE(ShortcutDetails::runButton(*item, true).enabled);
    item->setIsMissing(true);
    EXPECT_EQ(ShortcutDetails::runButton(*item, false).title, "Run Shortcut");
    EXPECT_FALSE(ShortcutDetails::runButton(*item, false).enabled);
    // An item that takes no input gets no value at all, and the typed text is dropped. One that
    // does gets a value even for empty text, so "no input" and "empty input" stay apart.
    EXPECT_FALSE(ShortcutDetails::runInput(*item, "typed"));
    item->setAcceptsInput(true);
    EXPECT_EQ(ShortcutDetails::runInput(*item, ""), QString(""));
}

TEST_F(DetailViewTest, HeaderNotesAndRunning)
{
    ShortcutItem* item = addItem("Phone");
    // An identifier made from the name, in place of the fixture's own, is what brings up the
    // placeholder note.
    item->setIdentifier("name:Phone");
    item->setIsMissing(true);
    item->setActionCount(1);
    context().save();
    show(item);
    EXPECT_EQ(view->nameLabel()->text(), "Phone");
    EXPECT_EQ(view->subtitleLabel()->text(), "1 actions");
    EXPECT_TRUE(view->missingNote()->isVisible());
    EXPECT_TRUE(view->placeholderNote()->isVisible());
    EXPECT_EQ(view->placeholderNote()->findChildren<QLabel*>().last()->text(),
              "Added from iPhone or iPad; a sync on this computer will link its identifier");
    EXPECT_FALSE(view->inputField()->isVisible());
    // Missing takes away running but not opening, so the two buttons are checked apart.
    EXPECT_FALSE(view->runButton()->isEnabled());
    EXPECT_TRUE(view->openButton()->isEnabled());
    view->openButton()->click();
    EXPECT_EQ(services.calls, QStringList{"open Phone"});

    // The pane is already open, so the note, the field and the button have to change in place
    // after the save.
    item->setIsMissing(false);
    item->setAcceptsInput(true);
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(view->runButton()->isEnabled(), 1000);
    EXPECT_FALSE(view->missingNote()->isVisible());
    ASSERT_TRUE(view->inputField()->isVisible());
    QTest::keyClicks(view->inputField(), "hello");
    view->runButton()->click();
    EXPECT_EQ(services.runs, QStringList{"Phone with hello"});
    // Running leaves the text in the field, ready to be used again.
    EXPECT_EQ(view->inputField()->toPlainText(), "hello");
    // The running state is kept by identifier and not by name, and the button follows the signal
    // at once, without a save or a wait.
    services.setRunning("name:Phone", true);
    EXPECT_EQ(view->runButton()->text(), "Running…");
    EXPECT_FALSE(view->runButton()->isEnabled());
    services.setRunning("name:Phone", false);
    EXPECT_EQ(view->runButton()->text(), "Run Shortcut");
}

// Each locale writes dates its own way: order, month names and clock are the locale's.
TEST_F(DetailViewTest, DatesFollowTheLocale)
{
    // The default locale is shared by the whole process. The old one is read on construction and
    // put back by the destructor, so later tests are not affected even when this one ends early.
    const struct RestoreLocale {
        QLocale saved;
        ~RestoreLocale() { QLocale::setDefault(saved); }
    } restore;
    ShortcutItem* item = addItem("Dated");
    const QDateTime at(QDate(2026, 6, 15), QTime(15, 4), Qt::LocalTime);
    item->setNativeCreatedAt(at);
    // One day on and six hours back: 15 June 15:04 becomes 16 June 09:04. The morning hour shows
    // which locales write a leading zero, and the pair covers both AM and PM.
    item->setLastRunAt(at.addDays(1).addSecs(-3600 * 6));
    context().save();
    struct Case { QLocale locale; const char* created; const char* lastRun; };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jun 15, 2026 3:04 PM", "Jun 16, 2026 9:04 AM"},
        {QLocale(QLocale::German, QLocale::Germany), "15. Juni 2026 15:04", "16. Juni 2026 09:04"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2026年6月15日 15:04", "2026年6月16日 9:04"},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "2026. j\u00FAn. 15. 15:04", "2026. j\u00FAn. 16. 9:04"},
    };
    for (const Case& c : cases) {
        // Set before the view is built, so that its labels are written in this locale from the
        // start.
        QLocale::setDefault(c.locale);
        show(item);
        const auto rows = view->detailRows();
        EXPECT_EQ(rows[4].second->text(), QString::fromUtf8(c.created)) << c.locale.name().toStdString();
        EXPECT_EQ(rows[6].second->text(), QString::fromUtf8(c.lastRun)) << c.locale.name().toStdString();
    }
}

TEST_F(DetailViewTest, ReturnRunsOnlyWhileTheRunButtonIsEnabled)
{
    ShortcutItem* item = addItem("Keyed");
    item->setNotes("line");
    context().save();
    show(item);
    view->runButton()->setFocus();
    QTest::keyClick(view->runButton(), Qt::Key_Return);
    EXPECT_EQ(services.runs, QStringList{"Keyed"});
    // In the notes, Return is a new line.
    view->notesEditor()->setFocus();
    // The cursor may start at the front, where Return would give "\nline" instead of "line\n".
    view->notesEditor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view->notesEditor(), Qt::Key_Return);
    EXPECT_EQ(item->notes(), "line\n");
    EXPECT_EQ(services.runs, QStringList{"Keyed"});
    // Running disables the button, so the same key press that ran the shortcut before now does
    // nothing.
    services.setRunning("id-Keyed", true);
    QTest::keyClick(view->runButton(), Qt::Key_Return);
    EXPECT_EQ(services.runs, QStringList{"Keyed"});
}

TEST_F(DetailViewTest, FolderMenuAndLabel)
{
    ShortcutItem* item = addItem("Filed");
    LibraryFolder* top = addFolder("Top");
    LibraryFolder* middle = addFolder("Middle", top);
    LibraryFolder* leaf = addFolder("Leaf", middle);
    // Only the leaf has its own symbol, so the star below shows that the label takes it from the
    // item's folder and not from the top of the path.
    leaf->setSymbolName("star");
    context().save();
    EXPECT_EQ(ShortcutDetails::folderLabel(*item).title, "None");
    EXPECT_EQ(ShortcutDetails::folderLabel(*item).symbol, "folder");
    show(item);
    QMenu* menu = opened(view->folderButton());
    // Four spaces for each level, parents before their children, with "None" set apart at the top.
    EXPECT_EQ(texts(menu), (QStringList{"None", "-", "Top", "    Middle", "        Leaf"}));
    action(menu, "        Leaf")->trigger();
    EXPECT_EQ(item->folder(), leaf);
    // Choosing a folder saves by itself; nothing is left for the caller to commit.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(ShortcutDetails::folderLabel(*item).title, "Top › Middle › Leaf");
    EXPECT_EQ(ShortcutDetails::folderLabel(*item).symbol, "star");
    QTRY_COMPARE_WITH_TIMEOUT(view->folderButton()->text(), QString("Top › Middle › Leaf"), 1000);
    action(opened(view->folderButton()), "None")->trigger();
    EXPECT_EQ(item->folder(), nullptr);
}

TEST_F(DetailViewTest, TagsChipsAndAddTagMenu)
{
    ShortcutItem* item = addItem("Tagged");
    context().save();
    show(item);
    // With no tags in the store there is nothing to set apart, so the separator is missing as
    // well.
    EXPECT_EQ(texts(opened(view->addTagButton())), QStringList{"New Tag…"});

    Tag* parent = addTag("Parent");
    Tag* child = addTag("Child", "#FF0000", parent);
    item->addTag(parent);
    context().save();
    QTRY_COMPARE_WITH_TIMEOUT(view->tagFlow()->chips().size(), 1, 1000);
    // A child is offered although its parent is on the item.
    EXPECT_EQ(texts(opened(view->addTagButton())), (QStringList{"    Child", "-", "New Tag…"}));
    // Uses the menu filled on the line above as it stands; opening it again could replace the
    // actions.
    action(view->addTagButton()->menu(), "    Child")->trigger();
    EXPECT_EQ(item->sortedTags().size(), 2);
    EXPECT_FALSE(context().hasChanges());
    QTRY_COMPARE_WITH_TIMEOUT(view->tagFlow()->chips().size(), 2, 1000);
    // Both tags are on the item, so none is offered, but the separator stays because the store
    // does have tags.
    EXPECT_EQ(texts(opened(view->addTagButton())), (QStringList{"-", "New Tag…"}));

    // Removing the chip takes the tag off the item; the tag stays.
    TagChip* childChip = view->tagFlow()->chips()[0];
    // The chips are in name order, so "Child" comes before "Parent" although it was added later.
    // The wrong chip would make the removal below test something else.
    ASSERT_EQ(childChip->name(), "Child");
    childChip->removeButton()->click();
    EXPECT_EQ(item->sortedTags(), QList<Tag*>{parent});
    EXPECT_FALSE(child->isDeleted());

    // The default opens the tag editor for a new top-level tag; saving puts the tag on the item.
    action(opened(view->addTagButton()), "New Tag…")->trigger();
    auto* sheet = qobject_cast<TagEditor*>(view->tagSheet());
    ASSERT_NE(sheet, nullptr);
    // The spaces around the name are there to be trimmed; the tag is expected as "Fresh" below.
    QTest::keyClicks(sheet->nameField(), "  Fresh ");
    sheet->saveButton()->click();
    // The sheet goes away some time after the save, and the pointer to it must not be used from
    // here on.
    QTRY_VERIFY_WITH_TIMEOUT(!view->tagSheet(), 1000);
    QStringList names;
    for (const Tag* t : item->sortedTags())
        names << t->name();
    EXPECT_EQ(names, (QStringList{"Fresh", "Parent"}));
    EXPECT_FALSE(context().hasChanges());

    QList<ShortcutItem*> asked;
    // An editor set from outside takes the place of the built-in sheet and is told which item the
    // new tag is for.
    view->setNewTagEditor([&](ShortcutItem* target, QWidget*) { asked << target; });
    action(opened(view->addTagButton()), "New Tag…")->trigger();
    EXPECT_EQ(asked, QList<ShortcutItem*>{item});
}

TEST_F(DetailViewTest, ChipsStayThroughAnUnrelatedChangeAndFollowTheirTags)
{
    ShortcutItem* item = addItem("Tagged");
    ShortcutItem* other = addItem("Other");
    Tag* home = addTag("Home");
    Tag* work = addTag("Work");
    item->addTag(home);
    item->addTag(work);
    context().save();
    show(item);
    // The pointers are kept, not just the names, because the point is that the very same widgets
    // survive.
    const QList<TagChip*> chips = view->tagFlow()->chips();
    ASSERT_EQ(chips.size(), 2);

    // A sync touching other records, or this one's other fields, leaves the chips under the pointer.
    other->setName("Renamed");
    item->setNotes("A note");
    context().save();
    // Two rounds, so that a refresh which queues another one is over before the chips are found
    // unchanged.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(view->tagFlow()->chips(), chips);
    // Uses a chip from before the change, which works only because the chips were not rebuilt.
    chips[0]->removeButton()->click();
    EXPECT_EQ(item->sortedTags(), QList<Tag*>{work});

    // A renamed or recoloured tag gets a chip that shows it.
    QTRY_COMPARE_WITH_TIMEOUT(view->tagFlow()->chips().size(), 1, 1000);
    work->setName("Office");
    context().save();
    QTRY_COMPARE_WITH_TIMEOUT(view->tagFlow()->chips().value(0)->name(), QString("Office"), 1000);
    TagChip* office = view->tagFlow()->chips()[0];
    work->setColorHex("#00FF00");
    context().save();
    // The name is the same after a new colour, so the change is seen by the chip being a different
    // object.
    QTRY_VERIFY_WITH_TIMEOUT(view->tagFlow()->chips().value(0) != office, 1000);
}

TEST_F(DetailViewTest, NotesAreSavedOnEveryChange)
{
    ShortcutItem* item = addItem("Noted");
    item->setNotes("old");
    context().save();
    show(item);
    EXPECT_EQ(view->notesEditor()->toPlainText(), "old");
    // Filling the editor when the item is set must not count as an edit.
    EXPECT_FALSE(context().hasChanges());
    view->notesEditor()->selectAll();
    // The first key replaces the selected "old" and the others add to it, so each of the three is
    // a change with its own save.
    QTest::keyClicks(view->notesEditor(), "new");
    EXPECT_EQ(item->notes(), "new");
    EXPECT_FALSE(context().hasChanges());
    view->notesEditor()->clear();
    EXPECT_EQ(item->notes(), "");
    EXPECT_FALSE(context().hasChanges());
}

TEST(FlowLayoutTest, WrapsLikeWords)
{
    // With a width of 100 and gaps of 6, the second box spans 46 to 86 and the third would run
    // from 92 to 122, so it wraps. The first line is as high as its tallest box, 24, which puts
    // the next at 24 + 6 = 30 and makes the whole 30 + 20 = 50 high.
    const QList<QSizeF> three{{40, 20}, {40, 24}, {30, 20}};
    EXPECT_EQ(Flow::place(three, QRectF(0, 0, 100, 100), 6), (QList<QPointF>{{0, 0}, {46, 0}, {0, 30}}));
    EXPECT_EQ(Flow::size(three, 100.0, 6), QSizeF(100, 50));
    EXPECT_EQ(Flow::size({}, 100.0, 6), QSizeF(100, 0));
    // With no width to fill, the layout falls back to 400; the height is 0 because there is
    // nothing to place.
    EXPECT_EQ(Flow::size({}, std::nullopt, 6), QSizeF(400, 0));
    // Ending exactly at the edge stays on the line; one point more wraps.
    EXPECT_EQ(Flow::place({{50, 10}, {44, 10}}, QRectF(0, 0, 100, 50), 6).last(), QPointF(56, 0));
    // 50 + 6 + 45 is 101, one over, whereas 44 ends at exactly 100. The new line begins at 10 + 6
    // = 16.
    EXPECT_EQ(Flow::place({{50, 10}, {45, 10}}, QRectF(0, 0, 100, 50), 6).last(), QPointF(0, 16));
    // Too wide: not shrunk, on a line of its own, and the next starts another.
    EXPECT_EQ(Flow::place({{10, 10}, {150, 10}, {10, 10}}, QRectF(0, 0, 100, 50), 6),
              (QList<QPointF>{{0, 0}, {0, 16}, {0, 32}}));
    // A box that is too wide but comes first stays on the first line, with no empty line above it,
    // and positions start from the rectangle's own corner.
    EXPECT_EQ(Flow::place({{150, 10}}, QRectF(5, 7, 100, 50), 6), (QList<QPointF>{{5, 7}}));
}
