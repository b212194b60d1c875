#pragma once

// The content column: the current section's shortcuts as a grid of tiles or a list of rows, with
// the title, count, search field and toolbar above and the status footer below. Both layouts are
// one item view over one model, painted by a delegate, so thousands of shortcuts stay cheap;
// icons are decoded off the main thread when first drawn and kept by content. It recomputes at most once per
// event-loop turn, when records, the section, the search text or a preference change.

#include "app/Preferences.h"
#include "app/SectionContents.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QCoreApplication>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class BrowseServices;
class CollectionToolbar;
class IconImageCache;
class LibraryNavigation;
class ObjectContext;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedLayout;
class StatusFooter;
class UserDefaults;

class StoredObject;

class ShortcutListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // Resets only when the list differs (then true); the view repaints itself either way.
    bool setItems(const QList<ShortcutItem*>& items);
    ShortcutItem* itemAt(int row) const;
    int rowOf(const ShortcutItem* item) const;
    const QList<ShortcutItem*>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    QList<ShortcutItem*> m_items;
    // Each item's row, so finding one costs the same however long the list.
    QHash<const ShortcutItem*, int> m_rows;
};

// What the column shows when the section has nothing to show.
struct EmptyState {
    enum class Kind { noShortcuts, noSearchResults, nothingHere };
    Kind kind;
    QString title;
    QString symbol;
    QString description;
    bool offersSync = false; // "Sync with Shortcuts"

    // `storeHasShortcuts`: any item at all, missing ones counted; `searchText` raw.
    static EmptyState make(bool storeHasShortcuts, const QString& searchText, const LibrarySection& section);
};

namespace RunWithInput {
// "Run " and the name and " with Input"; "Shortcut" when there is no name.
QString title(const std::optional<QString>& name);
inline QString message() { return QCoreApplication::translate("RunWithInput", "The text is passed to the shortcut as its input."); }
// The text field's title.
inline QString fieldTitle() { return QCoreApplication::translate("RunWithInput", "Input text"); }
} // namespace RunWithInput

class ShortcutDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ShortcutDelegate(BrowseServices& services, LibraryNavigation& navigation, IconImageCache& cache, QObject* parent);

    ViewMode mode = ViewMode::grid;
    qreal tileWidth = 140;
    // The grid's cell, which is each tile's whole item; invalid in the list.
    QSize gridCell;
    static constexpr qreal gridSpacing = 13;
    qreal spinnerPhase = 0;
    QPersistentModelIndex hovered;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card inside a grid cell.
    QPointF cardOrigin(const QRect& cell) const;
    // The shortcut's properties a cell shows in the mode, as bits by property.
    static quint64 propertiesDrawn(ViewMode mode);

private:
    BrowseServices& m_services;
    LibraryNavigation& m_navigation;
    IconImageCache& m_cache;
};

class ShortcutCollectionView : public QWidget {
    Q_OBJECT
public:
    ShortcutCollectionView(ObjectContext& context, LibraryNavigation& navigation, UserDefaults& defaults,
                           BrowseServices& services, QWidget* parent = nullptr);
    ~ShortcutCollectionView() override;

    // Recomputes now (normally it waits for the end of the event-loop turn).
    void recompute();
    int recomputeCount() const { return m_recomputes; }

    // Opens the run-with-input prompt for the item, with an empty text field.
    void promptForInput(ShortcutItem* item);
    // Builds the context menu of one item (the tile's, the row's and the toolbar's More menu).
    void fillContextMenu(QMenu* menu, ShortcutItem* item);
    // Called with each run-with-input dialog as it opens (tests answer it).
    std::function<void(class QInputDialog*)> onInputDialog;
    // Called with each drag of a shortcut out of the view just before it runs (tests drive it).
    std::function<void(class QDrag*)> onDrag;

    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_view; }
    ShortcutListModel* model() const { return m_model; }
    ShortcutDelegate* delegate() const { return m_delegate; }
    CollectionToolbar* toolbar() const { return m_toolbar; }
    StatusFooter* footer() const { return m_footer; }
    IconImageCache* iconCache() const { return m_cache; }
    const std::optional<EmptyState>& emptyState() const { return m_emptyState; }
    QPushButton* emptySyncButton() const { return m_emptyButton; }
    ViewMode viewMode() const { return m_mode; }
    // The index of the item, if it is shown.
    QModelIndex indexOf(const ShortcutItem* item) const;
    // The run button's rectangle of a grid tile, in viewport coordinates.
    QRectF runButtonRect(const QModelIndex& index) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeader();
    // The window is named after the section shown.
    void showWindowTitle();
    // The list may differ (the search, the section or a preference changed): recompute soon.
    void scheduleRecompute();
    // At the end of the turn: recompute if a change can have moved the list, else redraw cells.
    void scheduleUpdate();
    void noteChange(StoredObject* object, int property);
    void repaintTouched();
    // Filters the section's list by the search text and shows it.
    void showSearched(const LibrarySection& section);
    void applyViewMode();
    void layoutGrid();
    // Drags the shortcut at the index out of the view, showing its card or row.
    void startDrag(const QModelIndex& index, QPoint pressed);
    // The card or row alone, rounded; `area` gets where it is in the viewport.
    QPixmap dragPicture(const QModelIndex& index, QRect* area) const;
    void selectFromNavigation();
    void sectionChanged();
    void updateSpinner();
    void repaintRows(const QList<int>& rows);
    // The rows whose cells are on screen, in order.
    QList<int> visibleRows() const;
    // The rows of the items, those on screen at least.
    QList<int> rowsOnScreen(const QSet<const ShortcutItem*>& items) const;

    ObjectContext& m_context;
    LibraryNavigation& m_navigation;
    UserDefaults& m_defaults;
    BrowseServices& m_services;
    IconImageCache* m_cache;
    QLabel* m_title = nullptr;
    QLabel* m_count;
    QLineEdit* m_search;
    CollectionToolbar* m_toolbar;
    QHBoxLayout* m_header;
    QListView* m_view;
    ShortcutListModel* m_model;
    ShortcutDelegate* m_delegate;
    QWidget* m_empty;
    QLabel* m_emptySymbol;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDescription;
    QPushButton* m_emptyButton;
    QStackedLayout* m_body;
    StatusFooter* m_footer;
    // The section's shortcuts in display order before the search, from the last recompute.
    QList<ShortcutItem*> m_sectionItems;
    // The sort of the last recompute, and whether the store had any shortcut then.
    ShortcutSort m_sortKey = ShortcutSort::libraryOrder;
    bool m_storeHasShortcuts = false;
    // The search text changed since the list was last filtered.
    bool m_searchStale = false;
    class SearchTexts* m_searchTexts;
    // What can move a shortcut into, out of or within the list shown (SectionContents::propertiesRead).
    quint64 m_propertiesRead = ~quint64(0);
    // A change since the last recompute can have changed the list.
    bool m_listStale = true;
    // A change since the last repaint can have changed how any cell looks.
    bool m_viewStale = true;
    // Shortcuts written since the last repaint: their cells look different, the list is the same.
    QSet<const ShortcutItem*> m_touched;
    // The shortcut the cells were last drawn as selected.
    const ShortcutItem* m_paintedSelection = nullptr;
    // The rows whose shortcut runs now: the only cells a spinner tick repaints.
    QList<int> m_runningRows;
    std::optional<EmptyState> m_emptyState;
    LibrarySection m_lastSection;
    std::optional<LibrarySection> m_shownSection;
    ViewMode m_mode = ViewMode::grid;
    bool m_pending = false;
    bool m_updating = false;
    int m_recomputes = 0;
};
