/*
 * Checks smart-list editing at three levels: the plain SmartListEditorState, a single SmartRuleRow
 * widget, and the whole SmartListEditor sheet. The state tests populate from a target, change the
 * rules in memory and save through the fixture's ctx, then read the stored list back. The row
 * tests build a row from a SmartRule and copy what ruleChanged emits into a local, so the widgets
 * can be compared with the rule they produce. The sheet tests work the real pickers and buttons
 * and end by looking at the stored SmartList. Picks from a combo box go through one helper that
 * sets the index and emits the user signal.
 */
#include "OrganiseFixture.h"

#include "app/browse/CollectionToolbar.h"
#include "organise/Pickers.h"
#include "organise/SmartListEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

using namespace SmartRuleRowModel;
using Field = SmartRule::Field;

class SmartListEditorTest : public OrganiseFixture {
protected:
    // Belongs to the fixture, so it outlives the sheets, which are locals of the test bodies.
    const SortLabelSource labels{&SortLabels::title, &SortLabels::orderLabel};

    // Keeps index order, so one comparison covers both the wording and the order of a picker's
    // items.
    static QStringList texts(const QComboBox* combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // Imitates a pick by the user. QComboBox emits activated only for user interaction, so
    // setCurrentIndex alone would not reach a handler connected to that signal.
    static void choose(QComboBox* combo, const QString& text)
    {
        const int i = combo->findText(text);
        // A failed ASSERT returns from this helper only; the calling test carries on with the old
        // selection, so its later expectations may fail as well.
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        // Also emitted when the item was already current, a case in which setCurrentIndex signals
        // nothing.
        emit combo->activated(i);
    }
};

// Nothing is saved here: each count comes from the rules held in the state at that moment, applied
// to the same three fetched items.
TEST_F(SmartListEditorTest, NewStateIsTheDefaultAndCountsFollowTheUnsavedRules)
{
    item("A");
    item("B")->setIsFavorite(true);
    item("Gone")->setIsMissing(true);
    SmartListEditorState s = SmartListEditorState::populate(SmartListEditTarget::newList(), ctx);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.symbol, "sparkles");
    EXPECT_EQ(s.colorHex, "#AF52DE");
    EXPECT_TRUE(s.rules.matchAll);
    EXPECT_EQ(s.rules.sort, ShortcutSort::libraryOrder);
    EXPECT_TRUE(s.rules.ascending);
    EXPECT_FALSE(s.rules.includeMissing);
    ASSERT_EQ(s.rules.rules.size(), 1);
    EXPECT_EQ(s.rules.rules[0].field, Field::name);
    const auto all = ctx.fetch<ShortcutItem>();
    // The untouched default rule lets A and B through; Gone is left out only because
    // includeMissing is off, as the 3 below shows.
    EXPECT_EQ(s.matchingCount(all), 2);
    s.rules.includeMissing = true;
    EXPECT_EQ(s.matchingCount(all), 3);
    s.rules.includeMissing = false;
    // Rules are deleted by id, not by index.
    s.deleteRule(s.rules.rules[0].id);
    EXPECT_TRUE(s.rules.rules.isEmpty());
    // With no rules left, every item that is not missing matches.
    EXPECT_EQ(s.matchingCount(all), 2);
    s.addRule();
    s.rules.rules[0].field = Field::favorite;
    // Only B is a favorite.
    EXPECT_EQ(s.matchingCount(all), 1);
    s.addRule();
    s.rules.rules[1].text = "zzz";
    // Under matchAll an item must pass both rules, and no name contains "zzz".
    EXPECT_EQ(s.matchingCount(all), 0);
    s.rules.matchAll = false;
    // With any rule sufficing, B passes through the favorite rule alone, so the count goes from 0
    // back to 1.
    EXPECT_EQ(s.matchingCount(all), 1);
}

// Covers three uses of save: creating a list, editing a stored one, and repairing one whose rules
// cannot be read.
TEST_F(SmartListEditorTest, SaveTrimsAndPlacesNewListsLast)
{
    SmartListEditorState s;
    s.name = "  First ";
    SmartList* first = s.save(SmartListEditTarget::newList(), ctx);
    EXPECT_EQ(first->name(), "First");
    // The first list in an empty store starts the order at 0.
    EXPECT_EQ(first->sortOrder(), 0);
    smartList("Far", SmartRuleSet(), 3);
    s.name = "Next";
    // The new position is one past the highest in use, not the number of lists: with lists at 0
    // and 3 the result is 4, where a count would give 2 and land before "Far".
    EXPECT_EQ(s.save(SmartListEditTarget::newList(), ctx)->sortOrder(), 4);

    // Editing keeps uuid, sortOrder and creation date.
    const auto target = SmartListEditTarget::edit(first);
    SmartListEditorState e = SmartListEditorState::populate(target, ctx);
    EXPECT_EQ(e.name, "First");
    // Copied before the save, because first is the same object that the save updates.
    const QString uuid = first->uuid();
    const QDateTime created = first->createdAt();
    e.name = "Renamed";
    e.symbol = "star";
    e.colorHex = "#F36F74";
    e.rules.rules[0].text = "x";
    e.save(target, ctx);
    EXPECT_EQ(first->name(), "Renamed");
    EXPECT_EQ(first->uuid(), uuid);
    EXPECT_EQ(first->sortOrder(), 0);
    EXPECT_EQ(first->createdAt(), created);
    EXPECT_EQ(first->rules(), e.rules);
    // The save commits by itself; the test never calls ctx.save().
    EXPECT_FALSE(ctx.hasChanges());

    // Unreadable stored rules open as the default set and are replaced on save.
    SmartList* damaged = smartList("Damaged");
    // A lone brace is incomplete JSON, so no rule set can be parsed from it.
    damaged->setRulesData("{");
    SmartListEditorState d = SmartListEditorState::populate(SmartListEditTarget::edit(damaged), ctx);
    EXPECT_EQ(d.rules.rules.size(), 1);
    d.save(SmartListEditTarget::edit(damaged), ctx);
    // Parsing succeeds only if the save replaced the damaged text.
    EXPECT_TRUE(SmartRuleSet::fromJson(damaged->rulesData()).has_value());
}

// countText takes no locale argument, so each case is set up through the application's default
// locale.
TEST_F(SmartListEditorTest, CountTextUsesTheLocalesGrouping)
{
    struct Case { QLocale locale; qsizetype count; QString text; };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 3, "3 match"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 12345, "12,345 match"},
        {QLocale(QLocale::German, QLocale::Germany), 12345, "12.345 match"},
        {QLocale(QLocale::German, QLocale::Germany), 1234567, "1.234.567 match"},
    };
    // A default-constructed QLocale copies the current default, which has to be put back because
    // setDefault affects the whole process.
    const QLocale before;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        // EXPECT, not ASSERT: returning from the loop early would skip the restore below and leave
        // a foreign locale to later tests.
        EXPECT_EQ(SmartListEditorState::countText(c.count), c.text) << c.locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

// Pins, for each field, the editor kind, the label of the first picker and its options in order.
// Other tests here choose options by these exact texts, so a change of wording affects them too.
TEST_F(SmartListEditorTest, EachFieldOffersItsOwnControls)
{
    struct Case { Field field; Editor editor; QString label; QStringList options; };
    const Case cases[] = {
        {Field::name, Editor::text, "Comparison", {"contains", "does not contain", "is", "begins with", "ends with"}},
        {Field::nativeFolder, Editor::text, "Comparison", {"contains", "does not contain", "is", "begins with", "ends with"}},
        {Field::tag, Editor::tag, "Has", {"has", "does not have"}},
        {Field::folder, Editor::folder, "In", {"is in", "is not in"}},
        {Field::favorite, Editor::toggle, "Value", {"is on", "is off"}},
        {Field::acceptsInput, Editor::toggle, "Value", {"is on", "is off"}},
        {Field::missing, Editor::toggle, "Value", {"is missing", "is present"}},
        {Field::runCount, Editor::number, "Comparison", {"is", "is greater than", "is less than"}},
        {Field::dateAdded, Editor::date, "Comparison", {"in the last", "not in the last"}},
        {Field::lastRun, Editor::date, "Comparison", {"in the last", "not in the last", "never"}},
        {Field::color, Editor::color, "Is", {"is", "is not"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editorFor(c.field), c.editor) << SmartRule::title(c.field).toStdString();
        EXPECT_EQ(firstLabel(c.field), c.label);
        QStringList got;
        for (const Option& o : firstOptions(c.field))
            got << o.label;
        EXPECT_EQ(got, c.options) << SmartRule::title(c.field).toStdString();
    }
    EXPECT_EQ(dayLabel(1), "1 day");
    EXPECT_EQ(dayLabel(2), "2 days");
    // Day counts carry no grouping separator, unlike the match counts from countText.
    EXPECT_EQ(dayLabel(3650), "3650 days");
}

// One rule is led through several fields. A value that the current field does not use has to stay
// in the rule, so that returning to an earlier field brings it back.
TEST_F(SmartListEditorTest, SwitchingFieldsKeepsEveryValue)
{
    LibraryFolder* f = folder("F");
    Tag* t = tag("T");
    SmartRule rule;
    rule.text = "hello";
    // The row is given the tags and folders it may offer, here one of each.
    SmartRuleRow row(rule, {t}, {f});
    // Starts as the initial rule, so it holds a meaningful value even before the first
    // ruleChanged.
    SmartRule latest = rule;
    QObject::connect(&row, &SmartRuleRow::ruleChanged, [&](const SmartRule& r) { latest = r; });
    EXPECT_EQ(row.fieldPicker()->currentText(), "Name");
    EXPECT_EQ(row.firstPicker()->currentText(), "contains");
    EXPECT_EQ(row.textField()->text(), "hello");

    choose(row.fieldPicker(), "Tag");
    EXPECT_EQ(row.firstPicker()->currentText(), "has");
    // The entry for any tag comes first, ahead of the actual tags, and is the choice while no uuid
    // is stored.
    EXPECT_EQ(texts(row.secondPicker()), (QStringList{"any tag", "T"}));
    EXPECT_EQ(row.secondPicker()->currentText(), "any tag");
    choose(row.secondPicker(), "T");
    // The pick is stored as a uuid, not as the tag's name. Folder rules read the same
    // referenceUUID, which is why the next switch meets a tag's uuid.
    EXPECT_EQ(latest.referenceUUID, t->uuid());
    // The tag's uuid names no folder: the folder picker shows no choice.
    choose(row.fieldPicker(), "Folder");
    EXPECT_EQ(row.firstPicker()->currentText(), "is in");
    EXPECT_EQ(row.secondPicker()->currentIndex(), -1);
    choose(row.fieldPicker(), "Favorite");
    EXPECT_EQ(row.firstPicker()->currentText(), "is on");
    // A toggle field needs only the first picker, so callers must expect a null second picker.
    EXPECT_EQ(row.secondPicker(), nullptr);

    // A word that is no colour name stays; the picker then shows nothing.
    choose(row.fieldPicker(), "Color");
    // Name and color rules share the text value, so "hello" is still there when the field becomes
    // Color.
    EXPECT_EQ(latest.text, "hello");
    EXPECT_EQ(row.secondPicker()->currentIndex(), -1);
    choose(row.fieldPicker(), "Name");
    EXPECT_EQ(row.textField()->text(), "hello");
    EXPECT_EQ(latest.field, Field::name);
    EXPECT_EQ(latest.referenceUUID, t->uuid());
}

TEST_F(SmartListEditorTest, AStoredColorRuleWithoutTextOpensAsBlueInTheEditorsRulesTooAndSavesIt)
{
    item("Blue One")->setColorHex("#007AFF");
    item("Red One")->setColorHex("#FF3B30");
    SmartRuleSet rules;
    // front() relies on a default SmartRuleSet already holding one rule.
    rules.rules.front().field = Field::color;
    rules.rules.front().text = "";
    SmartList* list = smartList("Colours", rules);
    ctx.save();
    SmartListEditor sheet(SmartListEditTarget::edit(list), ctx, labels);
    sheet.show();
    ASSERT_EQ(sheet.ruleRows().size(), 1);
    // Empty text is not shown as an empty choice: the row falls back to Blue.
    EXPECT_EQ(sheet.ruleRows()[0]->secondPicker()->currentText(), "Blue");
    // What the row shows is what the editor counts and saves.
    ASSERT_EQ(sheet.state().rules.rules.size(), 1);
    EXPECT_EQ(sheet.state().rules.rules[0].text, "Blue");
    // Blue One matches and Red One does not. Had the editor kept the empty text, the count could
    // disagree with the picker.
    EXPECT_EQ(sheet.countLabel()->text(), "1 match");
    // Saved without touching any control, so the "Blue" found in the list afterwards comes from
    // opening the sheet alone.
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(list->rules().rules.front().text, "Blue");
    // Running the stored rules gives the same single item that the label announced.
    EXPECT_EQ(list->rules().select(ctx.fetch<ShortcutItem>()).size(), 1);
}

TEST_F(SmartListEditorTest, ColorRulesStartBlueAndDateRulesHideTheStepperForNever)
{
    SmartRule rule;
    rule.field = Field::color;
    SmartRule latest;
    SmartRuleRow colorRow(rule, {}, {});
    EXPECT_EQ(colorRow.secondPicker()->currentText(), "Blue");
    EXPECT_EQ(colorRow.secondPicker()->count(), 11);

    SmartRule run;
    run.field = Field::lastRun;
    SmartRuleRow row(run, {}, {});
    // A child widget reports isVisible() as false while its window is hidden, so the stepper
    // checks need the row shown first.
    row.show();
    QObject::connect(&row, &SmartRuleRow::ruleChanged, [&](const SmartRule& r) { latest = r; });
    ASSERT_NE(row.dayStepper(), nullptr);
    EXPECT_TRUE(row.dayStepper()->isVisible());
    EXPECT_EQ(row.dayStepper()->minimum(), 1);
    EXPECT_EQ(row.dayStepper()->maximum(), 3650);
    choose(row.firstPicker(), "never");
    EXPECT_FALSE(row.dayStepper()->isVisible());
    // "never" has no option under Date Added: nothing is chosen and the stepper stays hidden.
    choose(row.fieldPicker(), "Date Added");
    // The operator survives the field switch although the new field cannot offer it; only an
    // explicit pick replaces it.
    EXPECT_EQ(latest.dateOp, SmartRule::DateOp::never);
    EXPECT_EQ(row.firstPicker()->currentIndex(), -1);
    EXPECT_FALSE(row.dayStepper()->isVisible());
    choose(row.firstPicker(), "in the last");
    EXPECT_TRUE(row.dayStepper()->isVisible());
    row.dayStepper()->setValue(1);
    // The suffix follows the value, singular at 1.
    EXPECT_EQ(row.dayStepper()->suffix(), " day");
    EXPECT_EQ(latest.days, 1);
}

// Uses real key presses, because setText would bypass the filtering of typed input. Letters must
// change neither the text nor the rule.
TEST_F(SmartListEditorTest, TheNumberFieldTakesOnlyNumbersAndAlwaysShowsWhatTheRuleHolds)
{
    SmartRule rule;
    rule.field = Field::runCount;
    rule.number = 20;
    SmartRuleRow row(rule, {}, {});
    SmartRule latest = rule;
    QObject::connect(&row, &SmartRuleRow::ruleChanged, [&](const SmartRule& r) { latest = r; });
    row.show();
    row.activateWindow();
    // Key events are sent to the focus widget, and a window must be active to have one; without it
    // the lambda below would pass null to keyClick.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.textField()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), row.textField());
    auto type = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };

    // Selects the whole number, so an accepted letter would replace it and show up at once.
    type(Qt::Key_A, Qt::ControlModifier);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        type(key);
    // The expected text is formatted with the current locale, as the digits shown may depend on
    // it.
    EXPECT_EQ(row.textField()->text(), QLocale().toString(20));
    EXPECT_EQ(latest.number, 20);

    // Emptied, the field shows the stored number again once editing ends.
    type(Qt::Key_A, Qt::ControlModifier);
    type(Qt::Key_Backspace);
    EXPECT_EQ(row.textField()->text(), "");
    // An empty field is no number, so the rule keeps 20 while the user is still editing.
    EXPECT_EQ(latest.number, 20);
    // Return ends the editing, which is when the stored number is put back.
    type(Qt::Key_Return);
    EXPECT_EQ(row.textField()->text(), QLocale().toString(20));

    type(Qt::Key_A, Qt::ControlModifier);
    type(Qt::Key_3);
    type(Qt::Key_5);
    type(Qt::Key_X);
    // The 3 replaces the selected 20, the 5 makes it 35, and the X is dropped.
    EXPECT_EQ(row.textField()->text(), QLocale().toString(35));
    EXPECT_EQ(latest.number, 35);
}

TEST_F(SmartListEditorTest, TheDayStepperNamesTheCountItShows)
{
    struct Case { qint64 stored; const char* shown; };
    // Stored values outside 1 to 3650 are shown clamped: 0 and -5 as "1 day", 99999 as "3650
    // days". The unit must fit the clamped number, not the stored one.
    const Case cases[] = {{0, "1 day"}, {-5, "1 day"}, {1, "1 day"}, {2, "2 days"}, {3650, "3650 days"}, {99999, "3650 days"}};
    for (const Case& c : cases) {
        SmartRule rule;
        rule.field = Field::dateAdded;
        rule.days = c.stored;
        SmartRuleRow row(rule, {}, {});
        ASSERT_NE(row.dayStepper(), nullptr);
        EXPECT_EQ(row.dayStepper()->text(), c.shown) << c.stored;
        EXPECT_EQ(row.dayStepper()->accessibleName(), c.shown) << c.stored;
    }
    SmartRule rule;
    rule.field = Field::lastRun;
    rule.days = 7;
    SmartRuleRow row(rule, {}, {});
    // Going from 7 to 1 and then to 12 crosses the singular in both directions, so text and
    // accessible name must be updated on change and not only at construction.
    row.dayStepper()->setValue(1);
    EXPECT_EQ(row.dayStepper()->text(), "1 day");
    EXPECT_EQ(row.dayStepper()->accessibleName(), "1 day");
    row.dayStepper()->setValue(12);
    EXPECT_EQ(row.dayStepper()->text(), "12 days");
}

// Follows one sheet from its opening defaults through edits to the stored list. The steps build on
// each other: the toggle and sort key set early are checked in the saved list at the end.
TEST_F(SmartListEditorTest, SheetStartsAsANewListAndSavesWhatWasEdited)
{
    item("A");
    item("B")->setIsMissing(true);
    SmartListEditor sheet(SmartListEditTarget::newList(), ctx, labels);
    sheet.show();
    EXPECT_EQ(sheet.title(), "New Smart List");
    EXPECT_GE(sheet.minimumWidth(), 560);
    EXPECT_GE(sheet.minimumHeight(), 600);
    // Without a name there is nothing to save under; typing one below enables the button.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.matchPicker()->currentText(), "All of the rules");
    EXPECT_FALSE(sheet.includeMissingToggle()->isChecked());
    EXPECT_EQ(sheet.ruleRows().size(), 1);
    EXPECT_EQ(sheet.sortPicker()->currentText(), "Shortcuts Order");
    EXPECT_EQ(sheet.orderPicker()->currentIndex(), 0);
    EXPECT_EQ(sheet.colorPicker()->checkedCell(), nullptr);
    EXPECT_EQ(sheet.symbolPicker()->selectedCell(), sheet.symbolPicker()->cell("sparkles"));
    // B is missing and not counted until the toggle is switched on.
    EXPECT_EQ(sheet.countLabel()->text(), "1 match");

    sheet.includeMissingToggle()->setChecked(true);
    EXPECT_EQ(sheet.countLabel()->text(), "2 match");
    // Sort key changes keep the direction and relabel it.
    choose(sheet.sortPicker(), "Name");
    choose(sheet.orderPicker(), "Z to A");
    choose(sheet.sortPicker(), "Date Added");
    // "Z to A" made the order descending, and descending reads "Newest First" for dates.
    EXPECT_EQ(sheet.orderPicker()->currentText(), "Newest First");
    EXPECT_FALSE(sheet.state().rules.ascending);

    QTest::mouseClick(sheet.ruleRows()[0]->deleteButton(), Qt::LeftButton);
    // Lets queued events run before the rows are counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.ruleRows().isEmpty());
    QTest::mouseClick(sheet.addRuleButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.ruleRows().size(), 1);

    QTest::keyClicks(sheet.nameField(), "  Everything ");
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    // Saving also closes the sheet.
    EXPECT_FALSE(sheet.isVisible());
    const auto lists = ctx.fetch<SmartList>();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]->name(), "Everything");
    EXPECT_TRUE(lists[0]->rules().includeMissing);
    EXPECT_EQ(lists[0]->rules().sort, ShortcutSort::dateAdded);
}

TEST_F(SmartListEditorTest, CancelLeavesTheListAsStored)
{
    SmartRuleSet rules;
    rules.rules.front().text = "keep";
    SmartList* list = smartList("Keep", rules);
    // Committed first, so that hasChanges() at the end can only report something the sheet did.
    ctx.save();
    SmartListEditor sheet(SmartListEditTarget::edit(list), ctx, labels);
    sheet.show();
    EXPECT_EQ(sheet.title(), "Edit Smart List");
    EXPECT_EQ(sheet.nameField()->text(), "Keep");
    EXPECT_EQ(sheet.ruleRows()[0]->textField()->text(), "keep");
    sheet.nameField()->setText("Changed");
    QTest::mouseClick(sheet.addRuleButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(list->name(), "Keep");
    // Compared with the local copy, which the sheet never had access to. The changed name and the
    // added rule stayed in the sheet.
    EXPECT_EQ(list->rules(), rules);
    EXPECT_FALSE(ctx.hasChanges());
}

} // namespace
