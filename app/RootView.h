#pragma once

// The content of a library window: sidebar, shortcut collection and inspector side by side,
// the run outcome banner over the bottom centre, the "Sync Failed" alert, and the launch task
// that runs when the view is first shown.

#include <QRect>
#include <QWidget>

#include <functional>

class BoolPreference;
class SelectionPane;
class LaunchTask;
class LibraryNavigation;
class LibraryServices;
class ObjectContext;
class OutcomeBanner;
class QMessageBox;
class QSplitter;
class ShortcutDetailView;
class SyncFailureAlert;
class UserDefaults;

class RootView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ObjectContext& context;
        LibraryNavigation& navigation;
        LibraryServices& services;
        LaunchTask& launchTask;
        UserDefaults& defaults;
    };

    // Column widths in points: minimum, ideal and maximum (0: none).
    struct ColumnWidth { int minimum, ideal, maximum; };
    static constexpr ColumnWidth sidebarWidth{210, 250, 360};
    static constexpr ColumnWidth contentWidth{440, 820, 0};
    static constexpr ColumnWidth inspectorWidth{320, 360, 520};
    static constexpr QSize minimumContentSize{1000, 560};

    explicit RootView(Environment environment, QWidget* parent = nullptr);

    // Where a window framed at `frame` goes to make room for an inspector `inspector` wide, as far
    // as the screen's available area allows.
    static QRect frameForInspector(const QRect& frame, int inspector, const QRect& screen);

    QSplitter* splitter() const { return m_splitter; }
    SelectionPane* inspector() const { return m_inspector; }
    OutcomeBanner* banner() const { return m_banner; }
    // The alert while it is shown, else null.
    QMessageBox* syncFailedAlert() const { return m_alertBox; }
    bool launchTaskStarted() const { return m_launched; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Return that the focused widget left alone runs the selected shortcut, as the run button's
    // default action, wherever in the window the focus is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyInspectorVisibility();
    void updateAlert();
    void placeBanner();

    Environment m_env;
    QSplitter* m_splitter;
    QWidget* m_sidebar;
    QWidget* m_content;
    SelectionPane* m_inspector;
    ShortcutDetailView* m_detail;
    OutcomeBanner* m_banner;
    SyncFailureAlert* m_alert;
    QMessageBox* m_alertBox = nullptr;
    BoolPreference* m_syncOnLaunch;
    bool m_launched = false;
};
