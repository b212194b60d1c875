#pragma once

// The application's scenes and what they share: the library windows (File › New Window opens
// more) and the one settings window, over one store, one navigation state, one set of services,
// one launch task and one set of menu commands.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include "app/SettingsView.h"
#include "app/LibraryWindow.h"

class AppUpdater;
class LaunchTask;
class LibraryCommands;
class LibraryNavigation;
class LibraryServices;
class LibraryWindow;
class QMessageBox;
class ObjectContext;
class SettingsView;
class UnsavedChanges;
class UserDefaults;

class LibraryApplication : public QObject {
    Q_OBJECT
public:
    struct Shared {
        ObjectContext& context;
        UserDefaults& defaults;
        LibraryNavigation& navigation;
        LibraryServices& services;
        AppUpdater& updater;
    };

    explicit LibraryApplication(Shared shared, QObject* parent = nullptr);
    ~LibraryApplication() override;

    // Opens and shows another library window.
    LibraryWindow* newWindow();
    // Shows the settings window, creating it the first time.
    SettingsView* showSettings();
    // Shows About Pavorin, with the notices of what the program ships, beside the windows.
    QMessageBox* showAbout();

    QList<LibraryWindow*> windows() const;
    // Whether the program may end now that its last library window closes: everything is
    // saved, or the user, asked because the last save failed, chose to quit anyway.
    bool mayQuit();
    UnsavedChanges& unsavedChanges() { return *m_unsaved; }
    SettingsView* settingsWindow() const { return m_settings; }

    ObjectContext& context() { return m_shared.context; }
    UserDefaults& defaults() { return m_shared.defaults; }
    LibraryNavigation& navigation() { return m_shared.navigation; }
    LibraryServices& services() { return m_shared.services; }
    AppUpdater& updater() { return m_shared.updater; }
    LaunchTask& launchTask() { return *m_launchTask; }
    LibraryCommands& commands() { return *m_commands; }

private:
    Shared m_shared;
    LaunchTask* m_launchTask;
    LibraryCommands* m_commands;
    UnsavedChanges* m_unsaved;
    QList<QPointer<LibraryWindow>> m_windows;
    QPointer<SettingsView> m_settings;
};
