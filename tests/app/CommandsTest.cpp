/*
 * Checks the menu commands from their enabled states and texts to the service calls they cause.
 * One test evaluates the command state as a plain value without a window; the others trigger
 * actions or press keys and read the calls the fake services have recorded. The actions belong to
 * the application, so several tests need no window at all. Where keys are pressed, the window must
 * be shown and active first.
 */
#include "app/LibraryCommands.h"
#include "app/LibraryWindow.h"

#include "AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {
// The texts as the menu shows them: mnemonic markers taken out, "&&" shown as "&".
QStringList menuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString shown;
        const QString text = a->text();
        // A single "&" is skipped and the character after it is kept, whatever it is: "&File"
        // gives "File", and "Icons && Dates" gives "Icons & Dates". A lone "&" at the end has
        // nothing after it and is dropped.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'&' && ++i == text.size())
                break;
            shown += text[i];
        }
        out << (a->isSeparator() ? QStringLiteral("-") : shown);
    }
    return out;
}
// The title is compared with its mnemonic marker, so callers pass "&File" and not "File". Gives
// null if no menu has that title.
QMenu* menuNamed(QMainWindow* w, const QString& title)
{
    for (QAction* a : w->menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}
} // namespace

TEST(LibraryCommandState, EnabledStatesAndDatabaseText)
{
    TestStore store;
    auto* item = store.context().insert(std::make_unique<ShortcutItem>("id", "X"));
    struct Case { bool canCheck; const ShortcutItem* selected; bool access; bool updates; bool run; const char* db; };
    // Running needs a selected item, and checking for updates depends only on the updater. The
    // third case has an updater but no selection, which keeps the two apart.
    const Case cases[] = {
        {false, nullptr, false, false, false, "Link Shortcuts Database for App Icons…"},
        {true, item, true, true, true, "Refresh App Icons from Shortcuts Database"},
        {true, nullptr, false, true, false, "Link Shortcuts Database for App Icons…"},
    };
    for (const Case& c : cases) {
        const auto s = LibraryCommandState::evaluate(c.canCheck, c.selected, c.access);
        EXPECT_EQ(s.checkForUpdatesEnabled, c.updates);
        EXPECT_EQ(s.runSelectedEnabled, c.run);
        EXPECT_EQ(s.databaseItemText, c.db);
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CommandsTest : public AppFixture {};

TEST_F(CommandsTest, MenusHoldTheItemsInOrder)
{
    LibraryWindow* w = app->newWindow();
    // The whole list is compared, separators included, so an item added, moved or renamed has to
    // be changed here too.
    EXPECT_EQ(menuTexts(menuNamed(w, "&File")),
              (QStringList{"New Window", "-", "Sync with Shortcuts", "Run Selected Shortcut", "-",
                           "Install Helper Shortcut…", "Run Helper Shortcut (Icons & Dates)",
                           "Retry Icons from Shortcuts Events", "-", "Link Shortcuts Database for App Icons…", "-",
                           "Settings…", "-", "Close Window", "Quit Pavorin"}));
    EXPECT_EQ(menuTexts(menuNamed(w, "&Help")), (QStringList{"About Pavorin", "Check for Updates…"}));
    LibraryCommands& c = app->commands();
    EXPECT_EQ(c.syncAction()->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(c.runSelectedAction()->shortcut(), QKeySequence("Ctrl+Return"));
}

TEST_F(CommandsTest, KeyEquivalentsReachTheServices)
{
    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Without a window manager nothing activates the window for us.
    QApplication::setActiveWindow(w);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w, 1000);
    QTest::keyClick(w, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(services.calls.count("sync"), 1);

    // Nothing selected: Ctrl+Return does nothing.
    EXPECT_FALSE(app->commands().runSelectedAction()->isEnabled());
    QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(services.ranNames.isEmpty());

    // Selecting through the navigation is enough to enable the action; no row has to be clicked.
    navigation->setSelectedShortcut(addItem("Morning Routine"));
    EXPECT_TRUE(app->commands().runSelectedAction()->isEnabled());
    QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(services.ranNames, QStringList{"Morning Routine"});
}

TEST_F(CommandsTest, PlainItemsCallTheirOperations)
{
    LibraryCommands& c = app->commands();
    c.installHelperAction()->trigger();
    c.runHelperAction()->trigger();
    c.retryIconsAction()->trigger();
    // Each call is recorded when it starts, so the helper's run is listed although nothing has
    // finished it.
    EXPECT_EQ(services.calls, (QStringList{"installHelperShortcut", "runHelperShortcut", "refetchAllIcons"}));
}

TEST_F(CommandsTest, DatabaseItemLinksFirstThenRefreshes)
{
    LibraryCommands& c = app->commands();
    // The fake's folder panel now answers no and leaves access off, so the command must stop after
    // asking and keep its link text.
    services.grantOnChoose = false;
    c.databaseAction()->trigger(); // the user cancels the folder panel
    EXPECT_EQ(services.calls, QStringList{"chooseShortcutsFolder"});
    EXPECT_EQ(c.databaseAction()->text(), "Link Shortcuts Database for App Icons…");

    services.grantOnChoose = true;
    c.databaseAction()->trigger();
    // Access was refused the first time, so the second trigger asks again and, once granted, goes
    // on to apply the metadata in the same step.
    EXPECT_EQ(services.calls, (QStringList{"chooseShortcutsFolder", "chooseShortcutsFolder", "applyDatabaseMetadata"}));
    EXPECT_EQ(c.databaseAction()->text(), "Refresh App Icons from Shortcuts Database");

    c.databaseAction()->trigger();
    EXPECT_EQ(services.calls.last(), "applyDatabaseMetadata");
    // Still two: with access in place, the third trigger goes straight to the metadata without
    // asking.
    EXPECT_EQ(services.calls.count("chooseShortcutsFolder"), 2);
}

TEST_F(CommandsTest, CheckForUpdatesFollowsTheUpdater)
{
    QAction* check = app->commands().checkForUpdatesAction();
    EXPECT_FALSE(check->isEnabled()); // disabled until the updater says a check is possible
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 1000);
    check->trigger();
    // The result is already there when the trigger returns, so no waiting is needed.
    ASSERT_EQ(updateResults.size(), 1);
    EXPECT_EQ(updateResults[0].kind, Updater::CheckResult::Kind::noFeed);
}

TEST_F(CommandsTest, AboutShowsTheShippedSymbolsLicence)
{
    LibraryWindow* w = app->newWindow();
    QAction* about = nullptr;
    for (QAction* a : menuNamed(w, "&Help")->actions())
        if (a->text() == "About Pavorin")
            about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();

    QMessageBox* box = nullptr;
    // The box is not modal, so it can't be had as the active modal widget and is looked for among
    // the visible top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About Pavorin");
    EXPECT_FALSE(box->isModal()); // the library window stays usable
    // The path is joined at compile time from the source directory macro, so the dialog's text is
    // compared with the file in the source tree.
    QFile shipped(QStringLiteral(PAVORIN_SOURCE_DIR "/resources/symbols/LICENSE"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString licence = QString::fromUtf8(shipped.readAll());
    // Makes sure the file has real content, because every text ends with an empty string and the
    // last check would then pass for any dialog.
    ASSERT_TRUE(licence.contains("Permission is hereby granted"));
    EXPECT_TRUE(box->detailedText().startsWith("Symbols: Tabler Icons 3.57.0, under this licence:"));
    EXPECT_TRUE(box->detailedText().endsWith(licence));
    box->close();
}
