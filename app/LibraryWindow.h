#pragma once

// One library window: the root view under the application's menus. Every library window shares
// the navigation state, the services, the launch task and the store of its application.

#include <QMainWindow>

class LibraryApplication;
class QAction;
class RootView;

class LibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LibraryWindow(LibraryApplication& application, QWidget* parent = nullptr);

    RootView* rootView() const { return m_root; }
    QAction* newWindowAction() const { return m_newWindow; }
    QAction* settingsAction() const { return m_settings; }
    QAction* inspectorAction() const { return m_inspector; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Size and place of the last library window closed, when there is one.
    void restorePlacement();

    LibraryApplication& m_application;
    RootView* m_root;
    QAction* m_newWindow;
    QAction* m_settings;
    QAction* m_inspector;
};
