/*
 * Checks what the browse toolbar, the status footer and the shortcut context menu show and do,
 * from plain label functions up to live widgets. The fixture supplies the library context,
 * preferences, navigation and a services object that records its calls; a test fills these, then
 * works through buttons, menu actions or direct calls. Results are read back from the model, the
 * preferences, the navigation state and the recorded calls. Where a click or menu action writes to
 * the library, the context is also expected to hold no unsaved changes. Footer updates that follow
 * a save are awaited with the event loop running, because they may arrive later.
 */
#include "app/Preferences.h"
#include "app/browse/CollectionToolbar.h"
#include "app/browse/ElidedText.h"
#include "app/browse/ShortcutContextMenu.h"
#include "app/browse/StatusFooter.h"
#include "model/SmartList.h"
#include "organise/SidebarView.h"

#include "BrowseFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ToolbarFooterMenuTest : public BrowseFixture {};

TEST_F(ToolbarFooterMenuTest, SortTitlesAndOrderLabels)
{
    // One expected row per sort key: up is the label for ascending order, down the one for
    // descending.
    struct Row { ShortcutSort key; const char* title; const char* up; const char* down; };
    for (const Row& r : {Row{ShortcutSort::libraryOrder, "Shortcuts Order", "As in Shortcuts", "Reversed"},
                         Row{ShortcutSort::name, "Name", "A to Z", "Z to A"},
                         Row{ShortcutSort::dateAdded, "Date Added", "Oldest First", "Newest First"},
                         Row{ShortcutSort::modified, "Last Modified", "Oldest First", "Newest First"},
                         Row{ShortcutSort::lastRun, "Last Run", "Oldest First", "Newest First"},
                         Row{ShortcutSort::actionCount, "Action Count", "Oldest First", "Newest First"},
                         Row{ShortcutSort::runCount, "Run Count", "Oldest First", "Newest First"}}) {
        EXPECT_EQ(SortLabels::title(r.key), r.title);
        EXPECT_EQ(SortLabels::orderLabel(r.key, true), r.up);
        EXPECT_EQ(SortLabels::orderLabel(r.key, false), r.down);
    }
    EXPECT_EQ(SortLabels::help(ShortcutSort::libraryOrder), "Sort by Shortcuts Order");
}

TEST_F(ToolbarFooterMenuTest, ChoosingADifferentKeyResetsTheDirection)
{
    // The direction follows the newly chosen key instead of carrying over: run count starts
    // descending, and going on to name turns it back to ascending.
    SortChoice::chooseKey(*defaults, ShortcutSort::runCount);
    EXPECT_EQ(Preferences::sortKey(*defaults).key(), ShortcutSort::runCount);
    EXPECT_FALSE(Preferences::sortAscending(*defaults));
    SortChoice::chooseKey(*defaults, ShortcutSort::name);
    EXPECT_TRUE(Preferences::sortAscending(*defaults));
    // The current key again keeps a direction chosen by hand.
    SortChoice::chooseKey(*defaults, ShortcutSort::libraryOrder);
    // Set by hand after the key, since choosing a different key would overwrite it. The second
    // chooseKey has to notice that libraryOrder is already stored and leave the direction alone.
    Preferences::setSortAscending(*defaults, false);
    SortChoice::chooseKey(*defaults, ShortcutSort::libraryOrder);
    EXPECT_FALSE(Preferences::sortAscending(*defaults));
}

TEST_F(ToolbarFooterMenuTest, ToolbarFollowsSelectionAndSyncPhase)
{
    CollectionToolbar toolbar(context(), navigation, *defaults, services, {});
    EXPECT_EQ(toolbar.sortButton()->toolTip(), "Sort by Shortcuts Order");
    EXPECT_TRUE(toolbar.gridButton()->isChecked());
    // Nothing is selected yet, so the buttons that act on a shortcut are disabled, and the
    // favorite button falls back to its "Add" wording.
    EXPECT_FALSE(toolbar.favoriteButton()->isEnabled());
    EXPECT_FALSE(toolbar.moreButton()->isEnabled());
    EXPECT_EQ(toolbar.favoriteButton()->toolTip(), "Add to Favorites");
    // The help names this platform's key for the menu command.
    EXPECT_EQ(toolbar.syncButton()->toolTip(), "Sync with Shortcuts (Ctrl+R)");

    // The item is a favorite before it is selected, so the tooltip has to be taken from the item
    // at the moment of selection.
    ShortcutItem* item = addItem("Alpha");
    item->setIsFavorite(true);
    context().save();
    navigation.setSelectedShortcut(item);
    EXPECT_TRUE(toolbar.favoriteButton()->isEnabled());
    EXPECT_EQ(toolbar.favoriteButton()->toolTip(), "Remove from Favorites");
    toolbar.favoriteButton()->click();
    EXPECT_FALSE(item->isFavorite());
    // The click must save by itself: nothing between it and this line calls save().
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(toolbar.favoriteButton()->toolTip(), "Add to Favorites");

    // Loading icons (1 of 3) leaves the sync button usable; the syncing phase disables it.
    services.setStatus({LibrarySyncController::Phase::icons(1, 3), {}, {}, false});
    EXPECT_TRUE(toolbar.syncButton()->isEnabled());
    services.setStatus({LibrarySyncController::Phase::syncing(), {}, {}, false});
    EXPECT_FALSE(toolbar.syncButton()->isEnabled());
    // The default status enables the button again. Without this the click would do nothing,
    // because Qt ignores click() on a disabled button, and no "sync" would be recorded.
    services.setStatus({});
    toolbar.syncButton()->click();
    EXPECT_EQ(services.calls, QStringList{"sync"});

    // Read first, so the test holds whichever way the inspector starts out.
    const bool shown = navigation.showInspector();
    toolbar.detailsButton()->click();
    EXPECT_EQ(navigation.showInspector(), !shown);

    // Written straight to the preferences, not through the toolbar. The tooltip must follow at
    // once, as no event loop runs before the check.
    Preferences::setSortKey(*defaults, ShortcutSort::lastRun);
    EXPECT_EQ(toolbar.sortButton()->toolTip(), "Sort by Last Run");
}

TEST_F(ToolbarFooterMenuTest, FooterTextsByPhase)
{
    // Stands in for the question whether a shortcut lacks an icon, which costs a pass over the
    // library. Handing it to make() turns any needless asking into a test failure.
    const auto never = [] { ADD_FAILURE() << "scanned outside idle or while not blocked"; return true; };
    // The status fields are phase, last sync date, last summary and whether icon fetching is
    // blocked. Blocked is true here, yet the syncing phase must still keep the scan from running
    // and hold back the database offer.
    FooterContent c = FooterContent::make({LibrarySyncController::Phase::syncing(), {}, {}, true}, false, never);
    EXPECT_EQ(c.kind, FooterContent::Kind::syncing);
    EXPECT_EQ(c.text, "Syncing with Shortcuts…");
    EXPECT_FALSE(c.offerDatabase);

    c = FooterContent::make({LibrarySyncController::Phase::icons(0, 0), {}, {}, false}, true, never);
    EXPECT_EQ(c.text, "Loading icons 0 of 0");
    // With a total of 0 the text keeps the real number, but the progress maximum is raised to 1 so
    // that the range is not empty.
    EXPECT_EQ(c.progressMaximum, 1);
    // The grouping comma in "1,500" depends on the default locale, so it is fixed before the text
    // is made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    c = FooterContent::make({LibrarySyncController::Phase::icons(1500, 2400), {}, {}, false}, true, never);
    EXPECT_EQ(c.text, "Loading icons 1,500 of 2,400");
    EXPECT_EQ(c.progressValue, 1500);
    EXPECT_EQ(c.progressMaximum, 2400);

    // A default status with no database access: the database is offered, and since fetching is not
    // blocked the scan must not run.
    c = FooterContent::make({}, false, never);
    EXPECT_EQ(c.text, "Not synced yet");
    EXPECT_TRUE(c.offerDatabase);
    EXPECT_FALSE(c.summary);
    EXPECT_FALSE(c.offerHelper);

    // Just after midnight: the sync three hours ago was on the day before.
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(1, 0), Qt::LocalTime);
    SyncSummary summary;
    summary.total = 12;
    summary.added = 2;
    // Three hours before 01:00 on 15 June is 22:00 on 14 June. The text must count hours rather
    // than calendar days. Passing now as the last argument keeps the result independent of the
    // real clock.
    c = FooterContent::make({{}, now.addSecs(-3 * 3600), summary, true}, true, [] { return true; }, now);
    EXPECT_EQ(c.text, "Synced 3 hours ago");
    EXPECT_EQ(c.summary, summary.summaryText());
    EXPECT_FALSE(c.offerDatabase);
    EXPECT_TRUE(c.offerHelper);
    // Still blocked, but the scan finds no shortcut without an icon, so there is nothing for the
    // helper to do.
    c = FooterContent::make({{}, now, {}, true}, true, [] { return false; }, now);
    EXPECT_FALSE(c.offerHelper);
}

TEST_F(ToolbarFooterMenuTest, FooterOffersAndTheirActions)
{
    ShortcutItem* gone = addItem("Gone");
    gone->setIsMissing(true);
    context().save();
    // Set on the field directly because no footer exists yet to be told; the footer picks it up
    // when it is built.
    services.status.iconFetchBlocked = true;
    StatusFooter footer(context(), services);
    // Needed for the isVisible() checks below: a child widget does not count as visible until its
    // parent is shown.
    footer.show();
    // The only item without an icon is missing: no helper offer.
    EXPECT_FALSE(footer.content().offerHelper);
    // Has no icon and is not missing, so this one item turns the offer on. The wait runs the event
    // loop for up to a second to let the footer catch up with the save.
    addItem("Present");
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(footer.content().offerHelper, 1000);
    EXPECT_TRUE(footer.helperButton()->isVisible());
    footer.helperButton()->click();
    EXPECT_EQ(services.calls, QStringList{"runHelperShortcut"});

    services.calls.clear();
    footer.databaseButton()->click(); // the panel is cancelled
    EXPECT_EQ(services.calls, QStringList{"chooseShortcutsFolder"});
    // A cancelled choice must leave the button in place, so the user can try again.
    EXPECT_TRUE(footer.databaseButton()->isVisible());
    // From here on the choice succeeds, which must lead on to applying the metadata and hiding the
    // button.
    services.grantOnChoose = true;
    footer.databaseButton()->click();
    // The first entry is left from the cancelled click, as the list was not cleared in between.
    // Only the second choice is followed by applyDatabaseMetadata.
    EXPECT_EQ(services.calls, (QStringList{"chooseShortcutsFolder", "chooseShortcutsFolder", "applyDatabaseMetadata"}));
    EXPECT_FALSE(footer.databaseButton()->isVisible());
}

TEST_F(ToolbarFooterMenuTest, FooterAtTheColumnsNarrowestCutsTextsWithAnEllipsis)
{
    addItem("Present");
    context().save();
    SyncSummary summary;
    summary.total = 1000;
    summary.added = 120;
    summary.updated = 340;
    summary.missing = 5;
    // A past sync with a long summary, plus both offers, puts as much text as possible into the
    // row so that something has to be cut.
    services.status.lastSyncDate = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    services.status.lastSummary = summary;
    services.status.iconFetchBlocked = true;
    StatusFooter footer(context(), services);
    footer.resize(440, footer.sizeHint().height()); // the content column's narrowest
    footer.show();
    // Widths are meaningful only after the layout has run, so the test waits until the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&footer));
    ASSERT_TRUE(footer.helperButton()->isVisible());
    ASSERT_TRUE(footer.databaseButton()->isVisible());
    const QString ellipsis(QChar(0x2026));
    int cut = 0;
    for (QWidget* part : footer.findChildren<QWidget*>()) {
        if (!part->isVisible())
            continue;
        // QRect::right() is left + width - 1, so in a footer 440 wide the last permitted pixel is
        // 439.
        EXPECT_LE(part->geometry().right(), footer.width() - 1) << part->metaObject()->className();
        QString drawn, whole;
        if (auto* label = dynamic_cast<ElidedLabel*>(part)) {
            drawn = label->shownText();
            whole = label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(part)) {
            // For a button text() is already the cut form and fullText() the original; for a label
            // it is the other way round, with shownText() as the cut form.
            drawn = button->text();
            // The cast is unchecked, so each visible QPushButton in the footer must be an
            // ElidingButton. Adding a plain one would make this undefined behaviour.
            whole = static_cast<ElidingButton<QPushButton>*>(button)->fullText();
        } else {
            continue;
        }
        // Each text is drawn whole, or cut and ending in an ellipsis, within its own width.
        EXPECT_LE(part->fontMetrics().horizontalAdvance(drawn), part->contentsRect().width()) << drawn.toStdString();
        if (drawn != whole) {
            EXPECT_TRUE(drawn.endsWith(ellipsis)) << drawn.toStdString();
            ++cut;
        }
    }
    // If nothing was cut, the checks in the loop would not have tried the ellipsis at all.
    EXPECT_GT(cut, 0);
    // With this variable set to a directory, the narrow footer is also saved there as a picture;
    // unset or empty, the step is skipped.
    const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
    if (!dir.isEmpty())
        footer.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/footer-narrow.png"));
}

TEST_F(ToolbarFooterMenuTest, FooterLooksThroughTheLibraryOnlyWhenItsAnswerCanHaveChanged)
{
    const QByteArray icon = sampleIcon(QStringLiteral("focus-timer.png"));
    // An empty icon would leave the items without one and turn the expectations below upside down,
    // so the test stops here.
    ASSERT_FALSE(icon.isEmpty());
    QList<ShortcutItem*> items;
    for (int i = 0; i < 20; ++i) {
        items << addItem(QStringLiteral("Item %1").arg(i));
        items.last()->setIconData(icon);
    }
    context().save();
    services.status.iconFetchBlocked = true;
    StatusFooter footer(context(), services);
    EXPECT_FALSE(footer.content().offerHelper);
    // Building the footer costs one pass. Later counts are compared with this value.
    const int scans = footer.iconScans();
    EXPECT_EQ(scans, 1);

    // Renames, notes and runs say nothing about icons.
    for (ShortcutItem* item : items)
        item->setNotes(QStringLiteral("noted"));
    context().save();
    // Lets a queued refresh run before the counter is compared; otherwise a late scan would go
    // unnoticed.
    QApplication::processEvents();
    EXPECT_EQ(footer.iconScans(), scans);
    // One shortcut loses its icon: the offer shows without a pass over the library.
    items[7]->setIconData(std::nullopt);
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(footer.content().offerHelper, 1000);
    EXPECT_EQ(footer.iconScans(), scans);
    // It gets one again: only now is the library looked through.
    items[7]->setIconData(icon);
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(!footer.content().offerHelper, 1000);
    // Gaining an icon cannot settle the answer from the change alone, because another shortcut
    // might still lack one. That takes one more pass, from 1 to 2.
    EXPECT_EQ(footer.iconScans(), scans + 1);
    // A new shortcut without an icon, then that shortcut deleted.
    ShortcutItem* fresh = addItem(QStringLiteral("Fresh"));
    // Deleting the one shortcut without an icon must withdraw the offer, just as giving it an icon
    // does.
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(footer.content().offerHelper, 1000);
    context().remove(fresh);
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(!footer.content().offerHelper, 1000);
}

namespace {
// Flattens one menu level for comparison: dividers become "-", and children are not descended
// into.
QStringList titles(const QList<ContextMenuEntry>& entries)
{
    QStringList out;
    for (const ContextMenuEntry& e : entries)
        out << (e.kind == ContextMenuEntry::Kind::divider ? QStringLiteral("-") : e.title);
    return out;
}
// Gives the first entry with this title, or an empty static one if none matches. The reference
// points into the caller's list, so that list must be kept in a variable for as long as the entry
// is used.
const ContextMenuEntry& submenu(const QList<ContextMenuEntry>& entries, const QString& title)
{
    for (const ContextMenuEntry& e : entries)
        if (e.title == title)
            return e;
    static ContextMenuEntry none;
    return none;
}
} // namespace

TEST_F(ToolbarFooterMenuTest, ContextMenuEntries)
{
    ShortcutItem* item = addItem("Alpha");
    LibraryFolder* a = addFolder("A");
    a->setSymbolName("tray");
    // B lies inside A, and each level of nesting indents a title by four spaces, hence "    B"
    // below.
    LibraryFolder* b = addFolder("B", a);
    item->setFolder(b);
    Tag* parent = addTag("Parent");
    addTag("Child", "#FF0000", parent);
    const QList<ContextMenuEntry> present = ShortcutContextMenu::entries(*item, {a, b}, {parent});
    EXPECT_EQ(titles(present), (QStringList{"Run", "Run with Input…", "-", "Add to Favorites", "Move to Folder", "Tags", "-",
                                            "Open in Shortcuts", "Copy Name"}));
    const ContextMenuEntry& move = submenu(present, "Move to Folder");
    EXPECT_EQ(titles(move.children), (QStringList{"None", "-", "A", "    B"}));
    // Index 0 is "None" and 1 the divider, so 2 is A with its own symbol. At 3 is B, the item's
    // current folder, which shows a checkmark.
    EXPECT_EQ(move.children[2].symbol, "tray");
    EXPECT_EQ(move.children[3].symbol, "checkmark");
    const QList<Tag*> allTags = context().fetch<Tag>();
    // Index 1 is expected to be Child, which the titles and checked flags below confirm.
    item->addTag(allTags[1]);
    const QList<ContextMenuEntry> tagged = ShortcutContextMenu::entries(*item, {}, allTags);
    const ContextMenuEntry& tags = submenu(tagged, "Tags");
    EXPECT_EQ(titles(tags.children), (QStringList{"Parent", "    Child"}));
    EXPECT_FALSE(tags.children[0].checked);
    EXPECT_TRUE(tags.children[1].checked);
    // Without any tags the submenu holds one placeholder line instead of being empty.
    const QList<ContextMenuEntry> untagged = ShortcutContextMenu::entries(*item, {}, {});
    EXPECT_EQ(titles(submenu(untagged, "Tags").children), QStringList{"No tags yet"});

    item->setIsFavorite(true);
    item->setIsMissing(true);
    const QList<ContextMenuEntry> missing = ShortcutContextMenu::entries(*item, {}, {});
    // Index 3 follows Run, Run with Input and the first divider.
    EXPECT_EQ(missing[3].title, "Remove from Favorites");
    EXPECT_EQ(missing[3].symbol, "star.slash");
    EXPECT_EQ(titles(missing).mid(missing.size() - 2), (QStringList{"-", "Remove from Library"}));
    EXPECT_TRUE(missing.last().destructive);
}

TEST_F(ToolbarFooterMenuTest, ContextMenuActionsWriteAndSave)
{
    ShortcutItem* item = addItem("Alpha");
    LibraryFolder* folder = addFolder("Work");
    Tag* tag = addTag("Red");
    context().save();
    QMenu menu;
    QList<ShortcutItem*> prompted;
    ShortcutContextMenu::fill(&menu, *item, context(), navigation, services, [&](ShortcutItem* i) { prompted << i; });
    // Looks through one menu level and gives null when the title is absent. The last check uses
    // that to show that an item still present gets no removal entry.
    auto find = [](QMenu* m, const QString& title) -> QAction* {
        for (QAction* a : m->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    find(&menu, "Run")->trigger();
    find(&menu, "Run with Input…")->trigger();
    // Run with Input must go to the prompt callback and not start a run itself, so just one run is
    // recorded after both triggers.
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    EXPECT_EQ(prompted, QList<ShortcutItem*>{item});
    find(&menu, "Add to Favorites")->trigger();
    EXPECT_TRUE(item->isFavorite());
    QMenu* move = find(&menu, "Move to Folder")->menu();
    find(move, "Work")->trigger();
    EXPECT_EQ(item->folder(), folder);
    find(move, "None")->trigger();
    EXPECT_EQ(item->folder(), nullptr);
    find(find(&menu, "Tags")->menu(), "Red")->trigger();
    // Triggering an unchecked tag adds it to the item.
    EXPECT_EQ(item->sortedTags(), QList<Tag*>{tag});
    EXPECT_FALSE(context().hasChanges());
    find(&menu, "Open in Shortcuts")->trigger();
    EXPECT_TRUE(services.calls.contains("open Alpha"));
    find(&menu, "Copy Name")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Alpha");
    EXPECT_EQ(find(&menu, "Remove from Library"), nullptr);
}

TEST_F(ToolbarFooterMenuTest, RemovingAMissingItemClearsItsSelectionOnly)
{
    ShortcutItem* selected = addItem("Selected");
    ShortcutItem* other = addItem("Other");
    for (ShortcutItem* i : {selected, other})
        i->setIsMissing(true);
    context().save();
    // Built by hand with just its action set; perform() has to manage with that.
    ContextMenuEntry remove;
    remove.action = ContextMenuEntry::Action::remove;
    navigation.setSelectedShortcut(selected);
    // Removing a shortcut that is not selected must leave the selection alone.
    ShortcutContextMenu::perform(remove, *other, context(), navigation, services, {});
    EXPECT_EQ(navigation.selectedShortcut(), selected);
    ShortcutContextMenu::perform(remove, *selected, context(), navigation, services, {});
    // The selection must be dropped together with its shortcut, or navigation would keep pointing
    // at a deleted object.
    EXPECT_EQ(navigation.selectedShortcut(), nullptr);
    EXPECT_TRUE(context().fetch<ShortcutItem>().isEmpty());
    EXPECT_FALSE(context().hasChanges());
}

// Every item that deletes looks the same, in the shortcut's menu and in the sidebar's.
TEST_F(ToolbarFooterMenuTest, DeletingItemsShareOneRedLookInEveryMenu)
{
    ShortcutItem* item = addItem("Gone");
    item->setIsMissing(true);
    LibraryFolder* folder = addFolder("Work");
    Tag* tag = addTag("Red");
    SmartList* list = context().insert(std::make_unique<SmartList>("Recent Runs", SmartRuleSet()));
    context().save();
    // Draws the icon at 16 by 16 in one fixed pixel format, so that two looks can be compared as
    // images.
    auto look = [](const QAction* a) { return a->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32); };
    auto find = [](const QMenu* m, const QString& title) -> QAction* {
        for (QAction* a : m->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };

    QMenu menu;
    ShortcutContextMenu::fill(&menu, *item, context(), navigation, services, {});
    QAction* remove = find(&menu, "Remove from Library");
    ASSERT_NE(remove, nullptr);
    const QImage red = look(remove);
    // The glyph is drawn in red, not in the text colour.
    bool sawRed = false;
    // Pixels with alpha of 200 or less are passed over, since blended edges say little about the
    // colour. One strongly red pixel is enough.
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (const QColor c = red.pixelColor(x, y); c.alpha() > 200)
                sawRed = sawRed || (c.red() > 180 && c.green() < 90 && c.blue() < 90);
    EXPECT_TRUE(sawRed);

    // Declared before the sidebar that is bound to it, so it is destroyed after it.
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView sidebar(context(), SectionBinding::to(selected));
    struct Case { LibrarySection section; const char* title; };
    for (const Case& c : {Case{LibrarySection::folder(folder->uuid()), "Delete Folder"}, Case{LibrarySection::tag(tag->uuid()), "Delete Tag"},
                          Case{LibrarySection::smartList(list->uuid()), "Delete"}}) {
        // The caller owns the returned menu; the pointer frees it at the end of each round.
        std::unique_ptr<QMenu> sidebarMenu(sidebar.makeContextMenu(sidebar.rowFor(c.section)));
        ASSERT_TRUE(sidebarMenu) << c.title;
        QAction* del = find(sidebarMenu.get(), c.title);
        ASSERT_NE(del, nullptr) << c.title;
        // Compared pixel for pixel with the shortcut menu's icon, so a different glyph fails as
        // well as a different red.
        EXPECT_EQ(look(del), red) << c.title;
    }
}
