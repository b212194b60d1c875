#pragma once

// The application's own menu items: the update check for the application menu and the library's
// actions for the File menu. One set of actions serves every library window; they reach the
// shared services directly, so they work whichever window is in front.

#include <QObject>
#include <QString>

class AppUpdater;
class LibraryNavigation;
class LibraryServices;
class QAction;
class QMenu;
class ShortcutItem;

// When each item may be chosen, and the text of the database item.
struct LibraryCommandState {
    bool checkForUpdatesEnabled = false;
    bool runSelectedEnabled = false;
    QString databaseItemText;

    static LibraryCommandState evaluate(bool canCheckForUpdates, const ShortcutItem* selectedShortcut,
                                        bool hasDatabaseFolderAccess);
};

class LibraryCommands : public QObject {
    Q_OBJECT
public:
    LibraryCommands(LibraryServices& services, LibraryNavigation& navigation, AppUpdater& updater,
                    QObject* parent = nullptr);

    // "Check for Updates…", placed after the about item.
    void addApplicationItems(QMenu* menu);
    // Sync, run, the helper shortcut, icon retries and the database link, after the new-item group.
    void addFileItems(QMenu* menu);

    // Re-reads every enabled state and the database item's text.
    void refresh();

    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* syncAction() const { return m_sync; }
    QAction* runSelectedAction() const { return m_runSelected; }
    QAction* installHelperAction() const { return m_installHelper; }
    QAction* runHelperAction() const { return m_runHelper; }
    QAction* retryIconsAction() const { return m_retryIcons; }
    QAction* databaseAction() const { return m_database; }

private:
    void linkOrRefreshDatabase();

    LibraryServices& m_services;
    LibraryNavigation& m_navigation;
    AppUpdater& m_updater;
    QAction* m_checkForUpdates;
    QAction* m_sync;
    QAction* m_runSelected;
    QAction* m_installHelper;
    QAction* m_runHelper;
    QAction* m_retryIcons;
    QAction* m_database;
};
