#pragma once

// The inspector column: the selected shortcut, or a placeholder when nothing is selected.

#include <QWidget>

#include <functional>

class LibraryNavigation;
class QStackedWidget;
class ShortcutItem;

class SelectionPane : public QWidget {
    Q_OBJECT
public:
    using ShowItem = std::function<void(ShortcutItem*)>;
    // `detailView` shows the selected shortcut; `showItem` hands it each one as it is selected.
    SelectionPane(LibraryNavigation& navigation, QWidget* detailView, ShowItem showItem, QWidget* parent = nullptr);

    static QString placeholderTitle() { return tr("No Shortcut Selected"); }
    static QString placeholderDescription() { return tr("Pick a shortcut to see its details, tags, and notes."); }

    bool showsPlaceholder() const;
    // The item shown, read again from the navigation state.
    void refresh();

private:
    LibraryNavigation& m_navigation;
    QStackedWidget* m_stack;
    ShowItem m_showItem;
};
