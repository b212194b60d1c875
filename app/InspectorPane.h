#pragma once

// The inspector column: the selected shortcut, or a placeholder when nothing is selected.

#include <QWidget>

#include <functional>

class LibraryNavigation;
class QLabel;
class QStackedWidget;
class ShortcutItem;

class InspectorPane : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPane(LibraryNavigation& navigation, QWidget* parent = nullptr);

    static QString placeholderTitle() { return QStringLiteral("No Shortcut Selected"); }
    static QString placeholderDescription() { return QStringLiteral("Pick a shortcut to see its details, tags, and notes."); }

    bool showsPlaceholder() const;
    // Replaces the plain details page; `show` is handed each selected shortcut.
    void setDetailView(QWidget* view, std::function<void(ShortcutItem*)> show);
    // The item shown, read again from the navigation state.
    void refresh();

private:
    LibraryNavigation& m_navigation;
    QStackedWidget* m_stack;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_subtitle;
    QLabel* m_facts;
    std::function<void(ShortcutItem*)> m_showDetail;
};
