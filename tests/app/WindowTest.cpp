#include "app/SelectionPane.h"
#include "app/LaunchTask.h"
#include "app/LibraryWindow.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/Preferences.h"

#include "AppFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

class WindowTest : public AppFixture {};

TEST_F(WindowTest, WindowsShareNavigationAndEachRunsItsLaunchTask)
{
    LibraryWindow* first = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    QTRY_COMPARE_WITH_TIMEOUT(services.calls, QStringList{"launchUpgrades"}, 1000);

    // File › New Window while the first window's upgrades still run.
    first->newWindowAction()->trigger();
    ASSERT_EQ(app->windows().size(), 2);
    LibraryWindow* second = app->windows().last();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    // Its launch task waits for the upgrades too; each window then asks for a sync (the
    // controller refuses the second while the first runs).
    QTRY_COMPARE_WITH_TIMEOUT(services.calls.size(), 2, 1000);
    EXPECT_EQ(services.calls.count("sync"), 0);
    services.finishAll();
    EXPECT_EQ(services.calls, (QStringList{"launchUpgrades", "launchUpgrades", "sync", "sync"}));

    // One navigation state: the inspector shown from one window shows in both.
    second->inspectorAction()->trigger();
    EXPECT_TRUE(navigation->showInspector());
    EXPECT_TRUE(first->rootView()->inspector()->isVisible());
    EXPECT_TRUE(first->inspectorAction()->isChecked());
}

TEST_F(WindowTest, SyncOnLaunchOffOnlyQueuesIcons)
{
    Preferences::setSyncOnLaunch(*defaults, false);
    app->newWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!services.pending.empty(), 1000);
    services.finishAll();
    EXPECT_EQ(services.calls, (QStringList{"launchUpgrades", "queueMissingIcons"}));
}

TEST_F(WindowTest, ColumnsAndMinimumSize)
{
    navigation->setShowInspector(true);
    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    RootView* root = w->rootView();
    EXPECT_EQ(root->minimumSize(), QSize(1000, 560));
    QSplitter* split = root->splitter();
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(0)->minimumWidth(), 210);
    EXPECT_EQ(split->widget(0)->maximumWidth(), 360);
    EXPECT_EQ(split->widget(1)->minimumWidth(), 440);
    EXPECT_EQ(split->widget(2)->minimumWidth(), 320);
    EXPECT_EQ(split->widget(2)->maximumWidth(), 520);
    w->resize(400, 300);
    EXPECT_GE(w->centralWidget()->width(), 1000);

    // Hidden and shown again from the menu; the inspector comes back with a usable width.
    w->inspectorAction()->trigger();
    EXPECT_FALSE(root->inspector()->isVisible());
    EXPECT_FALSE(Preferences::showInspector(*defaults));
    w->inspectorAction()->trigger();
    EXPECT_TRUE(root->inspector()->isVisible());
    EXPECT_GE(split->sizes().value(2), 320);
}

TEST_F(WindowTest, InspectorShowsPlaceholderUntilSomethingIsSelected)
{
    navigation->setShowInspector(true);
    LibraryWindow* w = app->newWindow();
    SelectionPane* pane = w->rootView()->inspector();
    EXPECT_TRUE(pane->showsPlaceholder());
    navigation->setSelectedShortcut(addItem("Log Water"));
    EXPECT_FALSE(pane->showsPlaceholder());
    navigation->setSelectedShortcut(nullptr);
    EXPECT_TRUE(pane->showsPlaceholder());
}

TEST_F(WindowTest, SyncFailedAlertShowsTheMessageAndOkClearsIt)
{
    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    services.setLastError(QString("Shortcuts Events isn't running. <b>x</b>"));
    QMessageBox* box = w->rootView()->syncFailedAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Sync Failed");
    EXPECT_EQ(box->text(), "Shortcuts Events isn't running. <b>x</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    services.setLastError(QString("A newer failure"));
    EXPECT_EQ(box->text(), "A newer failure");

    QAbstractButton* ok = box->buttons().value(0);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(services.lastError().has_value());
    EXPECT_EQ(w->rootView()->syncFailedAlert(), nullptr);

    // A later failure presents it again; Escape dismisses and clears it too.
    services.setLastError(QString("Later"));
    box = w->rootView()->syncFailedAlert();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(services.lastError().has_value());
}

TEST_F(WindowTest, SettingsReadDefaultsAndWriteOnToggle)
{
    SettingsView* settings = app->showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->width(), 440);
    EXPECT_EQ(app->showSettings(), settings); // one settings window
    EXPECT_TRUE(settings->syncOnLaunchToggle()->isChecked());
    EXPECT_TRUE(settings->doubleClickRunsToggle()->isChecked());
    EXPECT_TRUE(settings->includeSubfoldersToggle()->isChecked());
    EXPECT_FALSE(settings->automaticUpdatesToggle()->isChecked());
    EXPECT_EQ(settings->syncOnLaunchToggle()->text(), "Sync with Shortcuts when Pavorin opens");

    QTest::mouseClick(settings->syncOnLaunchToggle(), Qt::LeftButton);
    EXPECT_FALSE(Preferences::syncOnLaunch(*defaults));
    EXPECT_TRUE(defaults->contains("syncOnLaunch"));
    QTest::mouseClick(settings->includeSubfoldersToggle(), Qt::LeftButton);
    EXPECT_FALSE(Preferences::includeSubfolders(*defaults));
    QTest::mouseClick(settings->automaticUpdatesToggle(), Qt::LeftButton);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(defaults->contains("automaticallyChecksForUpdates"));

    // A write from elsewhere shows at once.
    Preferences::setDoubleClickRuns(*defaults, false);
    EXPECT_FALSE(settings->doubleClickRunsToggle()->isChecked());
}
