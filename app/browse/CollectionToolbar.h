#pragma once

// The collection's toolbar: sort key and direction, grid or list, sync, the details pane, the
// selected shortcut's favourite mark and its context menu. Its labels come from plain tables;
// it owns no state and redraws whenever a value it shows changes.

#include "model/ShortcutSort.h"

#include <QString>
#include <QWidget>

#include <functional>

class BrowseServices;
class LibraryNavigation;
class ObjectContext;
class QMenu;
class QToolButton;
class ShortcutItem;
class UserDefaults;

namespace SortLabels {
// "Shortcuts Order", "Name", "Date Added", "Last Modified", "Last Run", "Action Count", "Run Count".
QString title(ShortcutSort key);
// The "Order" options: for ascending (true) and for descending (false).
QString orderLabel(ShortcutSort key, bool ascending);
// "Sort by " and the key's title.
QString help(ShortcutSort key);
} // namespace SortLabels

// What the toolbar shows, derived from the values it reads.
struct ToolbarState {
    QString sortHelp;
    bool syncing = false;       // the Sync button shows a spinner and is disabled
    bool hasSelection = false;  // Favorite and More are enabled
    QString favoriteSymbol;     // "star.fill" for a selected favourite, else "star"
    QString favoriteHelp;       // "Remove from Favorites" / "Add to Favorites"

    static ToolbarState make(ShortcutSort key, bool syncing, const ShortcutItem* selected);
};

namespace SortChoice {
// Choosing a key in "Sort By": a different key resets the direction to its default.
void chooseKey(UserDefaults& defaults, ShortcutSort key);
} // namespace SortChoice

class CollectionToolbar : public QWidget {
    Q_OBJECT
public:
    // Fills the More menu for the selected shortcut (the shortcut's context menu).
    using MenuFiller = std::function<void(QMenu* menu, ShortcutItem* item)>;

    CollectionToolbar(ObjectContext& context, LibraryNavigation& navigation, UserDefaults& defaults,
                      BrowseServices& services, MenuFiller fillMenu, QWidget* parent = nullptr);

    void refresh();

    QToolButton* sortButton() const { return m_sort; }
    QToolButton* gridButton() const { return m_grid; }
    QToolButton* listButton() const { return m_list; }
    QToolButton* syncButton() const { return m_sync; }
    QToolButton* detailsButton() const { return m_details; }
    QToolButton* favoriteButton() const { return m_favorite; }
    QToolButton* moreButton() const { return m_more; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QMenu* moreMenu() const { return m_moreMenu; }

private:
    void rebuildSortMenu();
    void rebuildMoreMenu();

    ObjectContext& m_context;
    LibraryNavigation& m_navigation;
    UserDefaults& m_defaults;
    BrowseServices& m_services;
    MenuFiller m_fillMenu;
    QToolButton* m_sort;
    QToolButton* m_grid;
    QToolButton* m_list;
    QToolButton* m_sync;
    QToolButton* m_details;
    QToolButton* m_favorite;
    QToolButton* m_more;
    QMenu* m_sortMenu;
    QMenu* m_moreMenu;
};
