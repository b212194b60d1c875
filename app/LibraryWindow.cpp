/*
 * Assembles one library window: the root view, a starting size and place, and the menus. Most menu
 * items lead to the shared application, command and navigation objects, so a choice made in one
 * window, such as showing the inspector, reaches the others through their signals. On closing, the
 * window asks the application for leave if no other library window is visible, then stores its
 * geometry, which restorePlacement reads when the next window is built.
 */
#include "app/LibraryWindow.h"

#include "app/LibraryApplication.h"
#include "app/LibraryCommands.h"
#include "app/LibraryNavigation.h"
#include "app/RootView.h"
#include "app/WindowPlacement.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

LibraryWindow::LibraryWindow(LibraryApplication& application, QWidget* parent)
    : QMainWindow(parent)
    , m_application(application)
{
    setWindowTitle(QStringLiteral("Pavorin"));
    m_root = new RootView({application.context(), application.navigation(), application.services(),
                           application.launchTask(), application.defaults()},
                          this);
    setCentralWidget(m_root);
    // The ideal column widths, with the inspector's counted only while it is shown, and 8 pixels
    // more.
    resize(RootView::sidebarWidth.ideal + RootView::contentWidth.ideal
               + (application.navigation().showInspector() ? RootView::inspectorWidth.ideal : 0) + 8,
           720);
    // Comes after resize, so the default size stands when there is no usable saved geometry.
    restorePlacement();

    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_newWindow = file->addAction(tr("New Window"));
    m_newWindow->setShortcut(QKeySequence::New);
    connect(m_newWindow, &QAction::triggered, &application, &LibraryApplication::newWindow);
    file->addSeparator();
    // These actions are shared by all windows; the ones made with addAction here belong to this
    // window's menus.
    application.commands().addFileItems(file);
    file->addSeparator();
    m_settings = file->addAction(tr("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, &application, &LibraryApplication::showSettings);
    file->addSeparator();
    QAction* close = file->addAction(tr("Close Window"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction* quit = file->addAction(tr("Quit Pavorin"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Sends each window through its own closeEvent, so quitting passes the same unsaved-changes
    // question; a window that refuses stops the rest from closing.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    m_inspector = view->addAction(tr("Show Inspector"));
    m_inspector->setCheckable(true);
    m_inspector->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    LibraryNavigation& navigation = application.navigation();
    // Set before toggled is connected, so opening a window does not write the preference back.
    m_inspector->setChecked(navigation.showInspector());
    connect(m_inspector, &QAction::toggled, &navigation, &LibraryNavigation::setShowInspector);
    // Keeps this window's check mark in step when another window toggles the inspector. Setting it
    // fires toggled again, but the navigation then sees an unchanged value and sends no further
    // signal, so the loop ends.
    connect(&navigation, &LibraryNavigation::showInspectorChanged, m_inspector, [this](bool show) {
        if (m_inspector->isChecked() != show)
            m_inspector->setChecked(show);
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("About Pavorin"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, &application, &LibraryApplication::showAbout);
    application.commands().addApplicationItems(help);
}

void LibraryWindow::restorePlacement()
{
    const QByteArray saved = m_application.defaults().value(QString::fromLatin1(WindowPlacement::geometryKey)).toByteArray();
    const std::optional<QRect> frame = WindowPlacement::savedFrame(saved);
    // Missing or unreadable data leaves the window at its default size, for the window system to
    // place.
    if (!frame || !restoreGeometry(saved))
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    // Saved on a screen that is gone: the window keeps its size and opens in the middle of the main one.
    if (!WindowPlacement::reachable(*frame, screens) && QGuiApplication::primaryScreen())
        move(WindowPlacement::centred(frameGeometry().size(), QGuiApplication::primaryScreen()->availableGeometry()).topLeft());
}

void LibraryWindow::closeEvent(QCloseEvent* event)
{
    // The last library window going ends the program: not while changes are unsaved, unless
    // the user says so.
    const QList<LibraryWindow*> windows = m_application.windows();
    // Closed windows may stay in the list until they are deleted, so only visible ones count. The
    // settings window is not in the list and does not keep the program open.
    const bool last = std::none_of(windows.cbegin(), windows.cend(), [this](const LibraryWindow* w) { return w != this && w->isVisible(); });
    if (last && !m_application.mayQuit()) {
        // An ignored close event keeps the window open, and its geometry is not stored.
        event->ignore();
        return;
    }
    // The next window opens where this one was.
    m_application.defaults().setValue(QString::fromLatin1(WindowPlacement::geometryKey), saveGeometry());
    QMainWindow::closeEvent(event);
}
