#pragma once

// The library window's leading column: the "New" menu and the list of sections with their
// counts, smart lists, folder and tag trees, and Shortcuts-app folders. Choosing a row writes the
// section through the binding; folder and tag rows take dropped shortcuts and carry the tree
// actions in their context menus. Rows follow the records once per event-loop turn in which
// records changed: when only what they show differs (counts, titles, tints, symbols) the rows are
// updated in place, and only a change of the rows themselves (which records, their order or
// nesting) builds them again.

#include "organise/EditTargets.h"
#include "organise/SectionBinding.h"
#include "organise/SidebarContents.h"
#include "organise/SmartListEditing.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWidget>

#include <optional>

class QDialog;
class QMenu;
class QToolButton;
class SidebarView;

// The list itself; handles drops and remembers which section a drag hovers over, for drawing.
class SidebarTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit SidebarTree(SidebarView& sidebar, QWidget* parent = nullptr);
    // The section of the row a drag would drop on, if any. Kept by value, not as a row: the rows
    // are rebuilt whenever the records change, also in the middle of a drag.
    const std::optional<LibrarySection>& dropSection() const { return m_dropSection; }
    // The colour of the selected row's plate (the tree's own highlight is turned off so that only
    // the row draws it, not the indentation beside it).
    QColor selectionColor() const { return m_selectionColor; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A right click opens the row's menu without choosing the row.
    void mousePressEvent(QMouseEvent* event) override;
    // Only a disclosure chevron for rows with children; selection is drawn by the row itself.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    QTreeWidgetItem* dropTargetAt(const QPoint& pos, const QMimeData* data) const;
    void setDropSection(const QTreeWidgetItem* row);

    SidebarView& m_sidebar;
    std::optional<LibrarySection> m_dropSection;
    QColor m_selectionColor;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    // Item data roles of the rows.
    enum Role { SectionRole = Qt::UserRole + 1, KindRole, RecordRole, CountRole, TintRole, SymbolRole, GroupRole };
    // KindRole of group headers; rows carry int(SidebarRow::Kind).
    static constexpr int headerKind = -1;
    static constexpr int rowHeight = 34;

    SidebarView(ObjectContext& context, SectionBinding selection, QWidget* parent = nullptr);

    SidebarTree* tree() const { return m_tree; }
    QToolButton* newButton() const { return m_newButton; }
    QMenu* newMenu() const { return m_newMenu; }
    const QList<SidebarGroup>& groups() const { return m_groups; }
    const class SidebarCountCache& countCache() const { return *m_counts; }

    // The row carrying the section, or null.
    QTreeWidgetItem* rowFor(const LibrarySection& section) const;
    QTreeWidgetItem* headerFor(SidebarGroup::Kind group) const;
    // The context menu of a row (null for rows without one); the caller owns it.
    QMenu* makeContextMenu(QTreeWidgetItem* row);
    // Whether the "Shortcuts App Folders" group is open; it starts closed with every sidebar.
    bool showNativeFolders() const { return m_showNativeFolders; }
    void setShowNativeFolders(bool show);

    // The open editor's target, if any; setting one presents its sheet.
    const std::optional<FolderEditTarget>& folderEdit() const { return m_folderEdit; }
    const std::optional<TagEditTarget>& tagEdit() const { return m_tagEdit; }
    const std::optional<SmartListEditTarget>& smartListEdit() const { return m_smartListEdit; }
    void setFolderEdit(const std::optional<FolderEditTarget>& target);
    void setTagEdit(const std::optional<TagEditTarget>& target);
    void setSmartListEdit(const std::optional<SmartListEditTarget>& target);
    // The sort-key titles and order labels the smart-list editor offers.
    void setSortLabels(SortLabelSource labels) { m_sortLabels = std::move(labels); }
    // The editor sheet on screen, or null; its dismissal clears its target.
    QDialog* presentedSheet() const { return m_sheet; }

    // Drops of shortcut identifiers onto a row; false when the row takes no drops.
    bool acceptsDrop(const QTreeWidgetItem* row) const;
    bool drop(const QTreeWidgetItem* row, const QStringList& identifiers);

public slots:
    // Rebuilds the rows when what they show changed.
    void reload();
    // Shows the binding's section as the selected row (none when no row carries it).
    void showSelection();

signals:
    void editTargetChanged();

private:
    void rebuild();
    void addRows(QTreeWidgetItem* parent, const QList<SidebarRow>& rows);
    // Writes what changed between the rows shown under `parent` and the same rows now.
    void updateRows(QTreeWidgetItem* parent, const QList<SidebarRow>& rows, const QList<SidebarRow>& shown);
    // The title, count, symbol, tint and tooltip of a row.
    void showRow(QTreeWidgetItem* item, const SidebarRow& row);
    QString expansionKey(const QTreeWidgetItem* row) const;
    void presentEditors();
    // Selects the binding's row again without moving the current row.
    void keepSelectionShown();

    ObjectContext& m_context;
    SectionBinding m_selection;
    // The context's counts, shared by every window, recounted only for what changed.
    class SidebarCountCache* m_counts;
    SidebarTree* m_tree;
    QToolButton* m_newButton;
    QMenu* m_newMenu;
    QList<SidebarGroup> m_groups;
    QSet<QString> m_collapsed;
    bool m_showNativeFolders = false;
    bool m_updating = false;
    bool m_built = false;
    // A reload is queued to count the next slice of changed shortcuts.
    bool m_reloadQueued = false;
    std::optional<FolderEditTarget> m_folderEdit;
    std::optional<TagEditTarget> m_tagEdit;
    std::optional<SmartListEditTarget> m_smartListEdit;
    QPointer<QDialog> m_sheet;
    SortLabelSource m_sortLabels;
};

// Draws headers, captions and count rows.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarDelegate(SidebarTree* tree);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    SidebarTree* m_tree;
};
