/*
 * Opens library and settings windows on the fixture's application object and checks launch work,
 * columns, alerts, keyboard handling, saved placement and the icon. The windows share one
 * navigation state, one set of defaults and one recording service, so what is done in one window
 * can be read from another or from the stored preferences. The service holds the launch upgrades
 * until finishAll is called, which lets a test look at the state in between. Where focus or screen
 * geometry matters, the tests first wait for the window to be active or exposed. The placement
 * arithmetic is also checked alone, on plain rectangles.
 */
#include "app/SelectionPane.h"
#include "app/LaunchTask.h"
#include "app/LibraryWindow.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/WindowPlacement.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/Preferences.h"

#include "AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>

class WindowTest : public AppFixture {};

TEST_F(WindowTest, WindowsShareNavigationAndEachRunsItsLaunchTask)
{
    LibraryWindow* first = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // The upgrades are now pending and stay so until finishAll, which keeps the first launch task
    // waiting while the second window opens.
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
    // Ends both upgrades at once. The syncs are compared right after, without waiting, so each
    // launch task must go on within this call.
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
    // finishAll can only end what is already pending; called too early it would leave the launch
    // task waiting for good.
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
    // The column minimums checked below add up to 210 + 440 + 320 = 970, so the three fit into
    // 1000 with 30 left for the splitter's handles.
    EXPECT_EQ(root->minimumSize(), QSize(1000, 560));
    QSplitter* split = root->splitter();
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(0)->minimumWidth(), 210);
    EXPECT_EQ(split->widget(0)->maximumWidth(), 360);
    EXPECT_EQ(split->widget(1)->minimumWidth(), 440);
    EXPECT_EQ(split->widget(2)->minimumWidth(), 320);
    EXPECT_EQ(split->widget(2)->maximumWidth(), 520);
    // Asks for less than the minimum; the window must stop at the size where all columns still
    // fit.
    w->resize(400, 300);
    EXPECT_GE(w->centralWidget()->width(), 1000);

    // Hidden and shown again from the menu; the inspector comes back with a usable width.
    w->inspectorAction()->trigger();
    EXPECT_FALSE(root->inspector()->isVisible());
    // The choice is stored as soon as the inspector is hidden, not when the window closes.
    EXPECT_FALSE(Preferences::showInspector(*defaults));
    w->inspectorAction()->trigger();
    EXPECT_TRUE(root->inspector()->isVisible());
    // Index 2 is the inspector. A splitter may bring a pane back with hardly any width, so being
    // visible is not enough; 320 is the pane's minimum.
    EXPECT_GE(split->sizes().value(2), 320);
}

TEST_F(WindowTest, InspectorShowsPlaceholderUntilSomethingIsSelected)
{
    navigation->setShowInspector(true);
    LibraryWindow* w = app->newWindow();
    SelectionPane* pane = w->rootView()->inspector();
    EXPECT_TRUE(pane->showsPlaceholder());
    // The pane follows the shared navigation state directly: no event loop runs between the change
    // and the check, here or when the selection is cleared with null.
    navigation->setSelectedShortcut(addItem("Log Water"));
    EXPECT_FALSE(pane->showsPlaceholder());
    navigation->setSelectedShortcut(nullptr);
    EXPECT_TRUE(pane->showsPlaceholder());
}

TEST_F(WindowTest, SyncFailedAlertShowsTheMessageAndOkClearsIt)
{
    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The tags are part of the message on purpose. With Qt's automatic text format they could be
    // taken as markup and vanish; as plain text they are shown as they stand.
    services.setLastError(QString("Shortcuts Events isn't running. <b>x</b>"));
    QMessageBox* box = w->rootView()->syncFailedAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Sync Failed");
    EXPECT_EQ(box->text(), "Shortcuts Events isn't running. <b>x</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // A newer failure changes the text of the alert that is already up, which is why the same box
    // pointer is read again and no second alert has to be found.
    services.setLastError(QString("A newer failure"));
    EXPECT_EQ(box->text(), "A newer failure");

    QAbstractButton* ok = box->buttons().value(0);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(services.lastError().has_value());
    // After the click the old box pointer must not be used any more; the later failure fetches the
    // alert anew.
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
    // Nothing has been stored yet, so these are the values used for absent preferences: three
    // switches on, automatic updates off.
    EXPECT_TRUE(settings->syncOnLaunchToggle()->isChecked());
    EXPECT_TRUE(settings->doubleClickRunsToggle()->isChecked());
    EXPECT_TRUE(settings->includeSubfoldersToggle()->isChecked());
    EXPECT_FALSE(settings->automaticUpdatesToggle()->isChecked());
    EXPECT_EQ(settings->syncOnLaunchToggle()->text(), "Sync with Shortcuts when Pavorin opens");

    QTest::mouseClick(settings->syncOnLaunchToggle(), Qt::LeftButton);
    EXPECT_FALSE(Preferences::syncOnLaunch(*defaults));
    // Shows that the click stored a value, as an absent key would read as on.
    EXPECT_TRUE(defaults->contains("syncOnLaunch"));
    QTest::mouseClick(settings->includeSubfoldersToggle(), Qt::LeftButton);
    EXPECT_FALSE(Preferences::includeSubfolders(*defaults));
    QTest::mouseClick(settings->automaticUpdatesToggle(), Qt::LeftButton);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    // This switch belongs to the updater, which keeps the setting itself; a copy in the
    // application's defaults could come to disagree with it.
    EXPECT_FALSE(defaults->contains("automaticallyChecksForUpdates"));

    // A write from elsewhere shows at once.
    Preferences::setDoubleClickRuns(*defaults, false);
    EXPECT_FALSE(settings->doubleClickRunsToggle()->isChecked());
}

TEST_F(WindowTest, FindFocusesTheSearchAndEscapeEmptiesIt)
{
    addItem("Water Log");
    addItem("Milk");
    LibraryWindow* w = app->newWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* collection = qobject_cast<ShortcutCollectionView*>(w->rootView()->splitter()->widget(1));
    ASSERT_NE(collection, nullptr);
    // The keyboard starts in the sidebar.
    QWidget* sidebar = w->rootView()->splitter()->widget(0);
    // The starting point is the first child that takes focus by Tab, or else the sidebar's focus
    // proxy or the sidebar itself.
    QWidget* start = sidebar->focusProxy() ? sidebar->focusProxy() : sidebar;
    for (QWidget* child : sidebar->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) {
            start = child;
            break;
        }
    start->setFocus();
    // If the search field had the focus already, Ctrl+F would prove nothing.
    ASSERT_NE(QApplication::focusWidget(), collection->searchField());

    // The key goes to the widget in the sidebar, so the shortcut has to work for the whole window
    // and not just inside the collection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), collection->searchField());
    QTest::keyClicks(QApplication::focusWidget(), "milk");
    EXPECT_EQ(collection->searchField()->text(), "milk");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(collection->searchField()->text(), "");
    // Escape empties the field but keeps the focus there, so the user can type the next search at
    // once.
    EXPECT_EQ(QApplication::focusWidget(), collection->searchField());
}

TEST_F(WindowTest, SettingsCloseWithEscapeAndCloseWindow)
{
    struct Case { const char* name; QKeyCombination key; };
    for (const Case& c : {Case{"Escape", QKeyCombination(Qt::Key_Escape)}, Case{"Ctrl+W", Qt::CTRL | Qt::Key_W}}) {
        // Closing may delete the window; the guarded pointer then turns null, and the check below
        // accepts either that or a hidden window.
        QPointer<SettingsView> settings = app->showSettings();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings)) << c.name;
        // The key is sent to a control inside the window, where a user's focus would be, and must
        // still close the window.
        settings->syncOnLaunchToggle()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_TRUE(!settings || !settings->isVisible()) << c.name;
        // Carries out a deletion the close may have posted, so the next round does not meet the
        // window of this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(WindowPlacement, ReadsTheSavedFrameAndKeepsWindowsWithinReach)
{
    QWidget widget;
    widget.setGeometry(120, 90, 400, 300);
    // Reads the frame back out of Qt's own saveGeometry format. Empty or unreadable data gives no
    // frame at all, never a made-up rectangle.
    const std::optional<QRect> frame = WindowPlacement::savedFrame(widget.saveGeometry());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->topLeft(), widget.frameGeometry().topLeft());
    EXPECT_FALSE(WindowPlacement::savedFrame(QByteArray()).has_value());
    EXPECT_FALSE(WindowPlacement::savedFrame(QByteArray("not geometry at all")).has_value());

    // The second screen starts 200 lower than the first, which leaves an empty area above it, to
    // the right of the first screen.
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 200, 1280, 800)};
    struct Case { QRect frame; bool reachable; };
    // At x = -990 a frame 1000 wide shows only 10 pixels, too few to take hold of; at -900 it
    // shows 100. At y = -580 the lowest 20 of 600 are visible but the title bar is not, and
    // without that the window cannot be dragged back. At (1700, 50) the title bar lies in the
    // empty area above the second screen.
    const Case cases[] = {
        {QRect(100, 100, 1000, 600), true},
        {QRect(1500, 300, 1000, 600), true},   // across both screens
        {QRect(-990, 100, 1000, 600), false},  // only a sliver on screen
        {QRect(-900, 100, 1000, 600), true},
        {QRect(5000, 5000, 1000, 600), false}, // where a screen used to be
        {QRect(100, -580, 1000, 600), false},  // title bar above every screen
        {QRect(1700, 50, 1000, 600), false},   // above the second screen, beside the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::reachable(c.frame, screens), c.reachable) << c.frame.x() << "," << c.frame.y();

    // Half of the free space goes to each side: (1600 - 1000) / 2 = 300 and (1000 - 600) / 2 =
    // 200. On the second screen its origin is added: 1600 + 140 = 1740 and 200 + 100 = 300.
    EXPECT_EQ(WindowPlacement::centred(QSize(1000, 600), QRect(0, 0, 1600, 1000)), QRect(300, 200, 1000, 600));
    EXPECT_EQ(WindowPlacement::centred(QSize(1000, 600), QRect(1600, 200, 1280, 800)), QRect(1740, 300, 1000, 600));
    // Larger than the screen: the title bar and the left edge stay on it.
    EXPECT_EQ(WindowPlacement::centred(QSize(1000, 600), QRect(0, 0, 800, 500)).topLeft(), QPoint(0, 0));
}

TEST_F(WindowTest, TheNextWindowOpensWhereTheLastOneClosedOrMidScreenWhenThatIsGone)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    LibraryWindow* first = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // A little above the minimum, so the resize is not held back by it and the restored size can
    // be told from the smallest one.
    const QSize size = first->minimumSizeHint().expandedTo(first->minimumSize()) + QSize(24, 16);
    // A screen smaller than the window (the headless platform's) makes any restore shrink it.
    const bool fits = screen.width() >= size.width() + 80 && screen.height() >= size.height() + 80;
    first->move(screen.topLeft() + QPoint(30, 40));
    first->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(first->size(), size, 1000);
    // Taken once the new size has arrived; a resize may take effect only later, and an earlier
    // reading would be compared with the wrong rectangle.
    const QRect placed = first->geometry();
    first->close();

    // The next launch reads the same defaults; a closed window is no front window to step from.
    LibraryWindow* next = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
    if (fits) {
        EXPECT_EQ(next->geometry(), placed);
    }
    // Ideal sidebar and content widths plus 8, by 720, is the size a window must not have here: it
    // would mean that the saved frame was ignored. This holds even on a screen too small for the
    // exact comparison above.
    EXPECT_NE(next->size(), QSize(RootView::sidebarWidth.ideal + RootView::contentWidth.ideal + 8, 720));

    // Saved where no screen is any more.
    next->resize(size);
    // 30000 pixels right and down lies beyond any usual arrangement of screens, as if the monitor
    // had been unplugged.
    next->move(screen.topLeft() + QPoint(30000, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(next->pos(), screen.topLeft() + QPoint(30000, 30000), 1000);
    next->close();
    LibraryWindow* back = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(back));
    const QRect frame = back->frameGeometry();
    // Checked on small screens too: the corner with the title bar must be within reach even if the
    // window had to shrink.
    EXPECT_TRUE(screen.contains(frame.topLeft())) << frame.x() << "," << frame.y();
    if (fits) {
        EXPECT_EQ(back->size(), size);
        // One pixel of difference is allowed, since centres are whole numbers and odd widths
        // cannot be halved evenly.
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
    }
}

TEST_F(WindowTest, WindowsShowTheApplicationsOwnIcon)
{
    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QIcon icon = w->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Both images are brought to the same format, so the comparison at the end is about the pixels
    // and not how they are stored.
    const QImage drawn = icon.pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The positions read below make sense only on a drawing of exactly this size.
    ASSERT_EQ(drawn.size(), QSize(128, 128));
    const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
    if (!dir.isEmpty())
        drawn.save(QString::fromLocal8Bit(dir) + QStringLiteral("/window-icon.png"));
    // The shipped drawing: a plate with transparent rounded corners and a light glyph on it.
    EXPECT_EQ(drawn.pixelColor(1, 1).alpha(), 0);
    // Together with the clear corner at (1, 1), an opaque point at the middle of the top edge
    // shows that the plate was drawn and its corners cut.
    EXPECT_EQ(drawn.pixelColor(64, 8).alpha(), 255);
    EXPECT_GT(drawn.pixelColor(64, 72).lightness(), 200);
    // The same resource drawn at the same size must match pixel for pixel, which rules out some
    // other icon that happens to pass the three samples.
    EXPECT_EQ(drawn, QIcon(QStringLiteral(":/icons/pavorin.svg")).pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32));
}
