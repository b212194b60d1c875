/*
 * Shows the library's sections as a tree of grouped rows with counts, and turns clicks, drops and
 * menu choices into section changes, record changes or editor dialogs. Data enters through
 * reload(), which takes the groups from the shared count cache and leaves the tree alone, rewrites
 * changed rows or rebuilds it. Rows hold their values in item roles, which the delegate paints
 * from and the view reads back; records are held as ids and looked up when used. The chosen
 * section lives in the binding, not the tree, so m_updating marks stretches where the tree's
 * signals come from the code, not the user.
 */
#include "organise/SidebarView.h"

#include "model/LibraryFolder.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "organise/OutlineActions.h"
#include "organise/ShortcutDrag.h"
#include "organise/SidebarCountCache.h"
#include "organise/SmartListEditor.h"
#include "organise/TreeEditors.h"
#include "platform/DestructiveAction.h"
#include "platform/ShownText.h"
#include "platform/SymbolCatalogue.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Lets a LibrarySection travel in a QVariant, as SectionRole needs.
Q_DECLARE_METATYPE(LibrarySection)

namespace {

using RowKind = SidebarRow::Kind;

// No row counts as a header, so a click or drop on the empty area below the rows takes the paths
// that do nothing.
int kindOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, SidebarView::KindRole).toInt() : SidebarView::headerKind;
}

// For a header this number is its group's kind, not a record id, so check kindOf() before looking
// it up in the context.
PersistentId recordOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, SidebarView::RecordRole).toLongLong() : 0;
}

// Headers and captions are given no SectionRole, so they yield nullopt here, as a null row does.
std::optional<LibrarySection> sectionOf(const QTreeWidgetItem* row)
{
    const QVariant v = row ? row->data(0, SidebarView::SectionRole) : QVariant();
    if (!v.isValid())
        return std::nullopt;
    return v.value<LibrarySection>();
}

QColor tertiary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.45);
    return c;
}

QFont headerFont(const QFont& base)
{
    QFont f = base;
    f.setBold(true);
    f.setPointSizeF(base.pointSizeF() * 0.85);
    return f;
}

// Both sizeHint() and paint() take the caption font from here: a caption measured in one font and
// drawn in another could be cut off. A 10 point base gives 8.5 points.
QFont captionFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.85);
    return f;
}

} // namespace

// SidebarTree

SidebarTree::SidebarTree(SidebarView& sidebar, QWidget* parent)
    : QTreeWidget(parent)
    , m_sidebar(sidebar)
{
    setObjectName(QStringLiteral("sidebarList"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(16);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate gives headers, captions and plain rows different heights, so the view may not
    // assume that the first row's height fits the rest.
    setUniformRowHeights(false);
    setAnimated(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // The delegate outlines the target row instead, from dropSection().
    setDropIndicatorShown(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    setItemDelegate(new SidebarDelegate(this));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    // The highlight is read before it is made transparent below. The style then paints no
    // selection of its own, and the delegate fills its rounded shape with this saved colour;
    // reading the tree's palette later would give transparent.
    m_selectionColor = p.color(QPalette::Highlight);
    p.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(p);
}

// Gives the row under the pointer only if the data holds shortcuts and the row is one the sidebar
// lets them be dropped on, otherwise null. Both the move and the drop ask here, so the outlined
// row and the accepted row follow the same rule.
QTreeWidgetItem* SidebarTree::dropTargetAt(const QPoint& pos, const QMimeData* data) const
{
    if (!ShortcutDrag::canDecode(data))
        return nullptr;
    QTreeWidgetItem* row = itemAt(pos);
    return m_sidebar.acceptsDrop(row) ? row : nullptr;
}

// The target is remembered by its section rather than its item, so the outline holds no pointer
// that a rebuild could leave dangling. A null row clears it. Drag moves come in quick succession,
// and the view is repainted only when the section differs.
void SidebarTree::setDropSection(const QTreeWidgetItem* row)
{
    std::optional<LibrarySection> section = sectionOf(row);
    if (m_dropSection == section)
        return;
    m_dropSection = std::move(section);
    viewport()->update();
}

// Accepts on the data alone, even when the pointer enters over a header: Qt sends no move events
// after an ignored enter, so the rows further in could never become targets. dragMoveEvent() then
// decides row by row.
void SidebarTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (ShortcutDrag::canDecode(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTree::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeWidgetItem* row = dropTargetAt(event->position().toPoint(), event->mimeData());
    setDropSection(row);
    if (row)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropSection(nullptr);
    event->accept();
}

void SidebarTree::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* row = dropTargetAt(event->position().toPoint(), event->mimeData());
    // Cleared before either outcome, since no leave event follows a drop.
    setDropSection(nullptr);
    if (!row) {
        event->ignore();
        return;
    }
    // The identifiers are copied out while the event and its data are still at hand, before the
    // drop changes any record.
    const QStringList ids = ShortcutDrag::identifiers(event->mimeData());
    event->acceptProposedAction();
    // The rows may be rebuilt by the change; nothing of them is used after this.
    m_sidebar.drop(row, ids);
}

void SidebarTree::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // Captions wrap to the width.
    scheduleDelayedItemsLayout();
}

// A right press is kept from the base class, which would select the row and so switch the section.
// The context menu comes through customContextMenuRequested instead and acts on the row under the
// pointer, leaving the selection as it is.
void SidebarTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SidebarTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // Rows without children get no arrow, and returning here also leaves out the style's own
    // branch drawing.
    if (!model()->hasChildren(index))
        return;
    const bool open = isExpanded(index);
    QColor c = palette().color(QPalette::Text);
    c.setAlphaF(0.55);
    const QSize s(10, 10);
    // The arrow is placed from the right edge, next to the row's content however deep the row
    // lies. With a branch area from 0 to 15 it starts at 15 - 10 - 2 = 3 and ends at 12.
    const QRect r(rect.right() - s.width() - 2, rect.center().y() - s.height() / 2, s.width(), s.height());
    painter->drawImage(r, SymbolCatalogue::image(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                 s * devicePixelRatioF(), c));
}

// SidebarDelegate

SidebarDelegate::SidebarDelegate(SidebarTree* tree)
    : QStyledItemDelegate(tree)
    , m_tree(tree)
{
}

// Widths are given as 0 because only the heights matter in this single column. The first header is
// 26 high and later ones 34, the extra 8 setting a group apart from the one above it.
QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int kind = index.data(SidebarView::KindRole).toInt();
    if (kind == SidebarView::headerKind)
        return QSize(0, index.row() == 0 && !index.parent().isValid() ? 26 : 34);
    if (kind == int(RowKind::caption)) {
        const QFontMetrics fm(captionFont(option.font));
        // Must stay no wider than what paint() draws into. In a viewport 220 wide this gives 220 -
        // 16 - 16 = 188, while a caption one level deep is painted in 204 less the insets 4 and 8,
        // which is 192, so it wraps into no more lines than were measured. The floor of 60 keeps a
        // very narrow sidebar from asking for a zero or negative width.
        const int width = std::max(60, m_tree->viewport()->width() - m_tree->indentation() - 16);
        const QRect r = fm.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, index.data().toString());
        // A caption is a row of the list too: never lower than the others.
        return QSize(0, std::max(SidebarView::rowHeight, r.height() + 10));
    }
    return QSize(0, SidebarView::rowHeight);
}

// Headers and captions are drawn and returned from early; the rest is for selectable rows, painted
// from back to front: fill, drop outline, icon, count, title. Each way out restores the painter,
// which the view shares between rows.
void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int kind = index.data(SidebarView::KindRole).toInt();
    const QPalette& pal = opt.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (kind == SidebarView::headerKind) {
        // The text sits at the bottom of the row, so a taller header gains its space above the
        // text.
        QRect r = opt.rect.adjusted(6, 0, -8, -4);
        painter->setFont(headerFont(opt.font));
        QColor c = pal.color(QPalette::Text);
        c.setAlphaF(0.55);
        painter->setPen(c);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignBottom, opt.text);
        if (index.data(SidebarView::GroupRole).toBool()) {
            // A collapsible header shows whether it is open.
            const bool open = m_tree->isExpanded(index);
            // Drawn at 10 by 10 but requested in device pixels, 20 by 20 at a ratio of 2, so it
            // stays sharp on dense screens.
            const QSize s(10, 10);
            const QRect chevron(QPoint(r.right() - s.width(), r.bottom() - s.height() - 2), s);
            painter->drawImage(chevron, SymbolCatalogue::image(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                               s * painter->device()->devicePixelRatioF(), c));
        }
        painter->restore();
        return;
    }
    if (kind == int(RowKind::caption)) {
        painter->setFont(captionFont(opt.font));
        painter->setPen(tertiary(pal));
        // The 5 above and 5 below are the 10 that sizeHint() adds to the measured text height;
        // change them together.
        painter->drawText(opt.rect.adjusted(4, 5, -8, -5), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, opt.text);
        painter->restore();
        return;
    }

    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = opt.state & QStyle::State_MouseOver;
    const QRectF pill = QRectF(opt.rect).adjusted(1, 2, -6, -2);
    if (selected) {
        // Taken from the tree because the option's palette has a transparent highlight. It is
        // faded in an inactive window.
        QColor fill = m_tree->selectionColor();
        if (!(opt.state & QStyle::State_Active))
            fill.setAlphaF(0.75);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, 6, 6);
    } else if (hovered) {
        QColor fill = pal.color(QPalette::Text);
        fill.setAlphaF(0.06);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, 6, 6);
    }
    const QVariant rowSection = index.data(SidebarView::SectionRole);
    // Compared by value with the section under the drag, so a row made anew during the drag is
    // still outlined. Rows without a section are never targets.
    if (m_tree->dropSection() && rowSection.isValid() && rowSection.value<LibrarySection>() == *m_tree->dropSection()) {
        QPen pen(m_tree->selectionColor(), 2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(pill.adjusted(1, 1, -1, -1), 6, 6);
    }

    const QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QVariant tintValue = index.data(SidebarView::TintRole);
    QColor tint = tintValue.isValid() ? tintValue.value<QColor>() : QColor();
    // A row's own tint is used only while it is unselected. On the selection fill the icon takes
    // the highlighted text colour like the title, as a tint close to the accent would vanish
    // there.
    if (!tint.isValid() || selected)
        tint = selected ? text : pal.color(QPalette::Text);
    const QRect content = opt.rect.adjusted(6, 3, -12, -3);
    const int iconSize = 16;
    // QRect::center() rounds down, which the added 1 makes up for. For content from 3 to 24 the
    // centre is 13, so the icon runs from 6 to 21 with 3 pixels free on each side.
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    const qreal dpr = painter->device()->devicePixelRatioF();
    painter->drawImage(iconRect, SymbolCatalogue::image(index.data(SidebarView::SymbolRole).toString(),
                                                        QSize(iconSize, iconSize) * dpr, tint));

    const qlonglong count = index.data(SidebarView::CountRole).toLongLong();
    const QString countText = QString::number(count);
    QFont countFont = opt.font;
    countFont.setStyleHint(QFont::Monospace);
    const QFontMetrics cfm(countFont);
    // The count is measured first and gets its full width; the title is elided into what is left.
    const int countWidth = cfm.horizontalAdvance(countText);
    const QRect countRect(content.right() - countWidth, content.top(), countWidth, content.height());
    painter->setFont(countFont);
    painter->setPen(selected ? text : tertiary(pal));
    painter->drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, countText);

    // The 16 taken off is a gap of 8 on each side. With the icon ending at 21 and the count
    // starting at 180, the title starts at 29 and is 180 - 21 - 16 = 143 wide, ending at 171.
    const QRect titleRect(iconRect.right() + 8, content.top(), countRect.left() - iconRect.right() - 16, content.height());
    painter->setFont(opt.font);
    painter->setPen(text);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(opt.font).elidedText(opt.text, Qt::ElideRight, titleRect.width()));
    painter->restore();
}

// SidebarView

SidebarView::SidebarView(ObjectContext& context, SectionBinding selection, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_selection(std::move(selection))
    , m_counts(&SidebarCountCache::of(context))
{
    setObjectName(QStringLiteral("sidebar"));
    setAutoFillBackground(true);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 8, 4);
    auto* title = new QLabel(QStringLiteral("Pavorin"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.1);
    title->setFont(tf);
    headerLayout->addWidget(title);
    headerLayout->addStretch();

    m_newMenu = new QMenu(this);
    QAction* newList = m_newMenu->addAction(SymbolCatalogue::icon(QStringLiteral("sparkles")), tr("New Smart List"));
    connect(newList, &QAction::triggered, this, [this] { setSmartListEdit(SmartListEditTarget::newList()); });
    QAction* newFolder = m_newMenu->addAction(SymbolCatalogue::icon(QStringLiteral("folder.badge.plus")), tr("New Folder"));
    // A null parent makes a top-level folder; the context menu passes the folder it was opened on
    // instead.
    connect(newFolder, &QAction::triggered, this, [this] { setFolderEdit(FolderEditTarget::newIn(nullptr)); });
    QAction* newTag = m_newMenu->addAction(SymbolCatalogue::icon(QStringLiteral("tag")), tr("New Tag"));
    connect(newTag, &QAction::triggered, this, [this] { setTagEdit(TagEditTarget::newIn(nullptr)); });

    m_newButton = new QToolButton;
    m_newButton->setObjectName(QStringLiteral("sidebarNewButton"));
    m_newButton->setIcon(SymbolCatalogue::icon(QStringLiteral("plus")));
    m_newButton->setText(tr("New"));
    m_newButton->setToolTip(tr("New Smart List, Folder, or Tag"));
    m_newButton->setAccessibleName(tr("New"));
    m_newButton->setAutoRaise(true);
    m_newButton->setPopupMode(QToolButton::InstantPopup);
    m_newButton->setMenu(m_newMenu);
    // The button opens its menu at once, so the small menu arrow beside the plus is hidden.
    m_newButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    headerLayout->addWidget(m_newButton);

    m_tree = new SidebarTree(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_tree);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing or refilling the tree also changes its selection; passing that on would
        // overwrite the chosen section with a passing state of the tree.
        if (m_updating)
            return;
        const auto selected = m_tree->selectedItems();
        if (selected.isEmpty()) {
            // A header or caption took the click or the arrow key: the section stays, so does its highlight.
            keepSelectionShown();
            return;
        }
        if (auto section = sectionOf(selected.first()))
            m_selection.set(*section);
    });
    // Headers cannot be selected, so a click is how a collapsible one is toggled. GroupRole holds
    // whether the group is collapsible and is false for the others.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) {
        if (kindOf(row) == headerKind && row->data(0, GroupRole).toBool())
            setShowNativeFolders(!m_showNativeFolders);
    });
    // m_collapsed lists what the user closed, not what is open, so a folder or tag seen for the
    // first time shows its children.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) {
        if (!m_updating)
            m_collapsed.remove(expansionKey(row));
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* row) {
        if (m_updating)
            return;
        if (kindOf(row) == headerKind) {
            // Only the Shortcuts-app folders fold; the other groups stay open.
            if (!row->data(0, GroupRole).toBool())
                row->setExpanded(true);
            else if (m_showNativeFolders)
                setShowNativeFolders(false);
            // Headers stay out of m_collapsed: their state is either always open or held in
            // m_showNativeFolders.
            return;
        }
        m_collapsed.insert(expansionKey(row));
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = makeContextMenu(m_tree->itemAt(pos));
        // Null when the spot offers no action, as on a header, a caption or the empty area.
        if (!menu)
            return;
        // popup() returns at once, so the menu cannot be deleted here and frees itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tree->viewport()->mapToGlobal(pos));
    });
    connect(&m_context, &ObjectContext::changesCoalesced, this, &SidebarView::reload);
    reload();
}

// Ends in one of three ways: the groups are the same shared list as last time and nothing is done,
// the rows match and only changed ones are rewritten, or the tree is rebuilt. It repeats itself
// through a zero timer while the cache has changes left to count.
void SidebarView::reload()
{
    // Built once for every window of the store.
    QList<SidebarGroup> groups = m_counts->groups(palette().color(QPalette::Highlight));
    // Many shortcuts changed: the rest are counted in the next turns, the rows showing the last
    // complete counts meanwhile.
    if (m_counts->pending() && !m_reloadQueued) {
        // Keeps one timer waiting at most. Other changes may call reload() before it fires, and
        // without the flag each call would start a further chain of reloads.
        m_reloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reloadQueued = false;
            reload();
        });
    }
    // The very groups shown already: nothing changed since.
    if (m_built && groups.isSharedWith(m_groups))
        return;
    // m_built makes the first call go on to rebuild() rather than be compared with the empty list
    // the view starts with.
    if (m_built && SidebarContents::sameRows(groups, m_groups)) {
        // Only what rows show changed (a sync's counts, a rename that kept the order): the rows
        // stay, and with them the expansion, selection, current row, scroll position and hover.
        for (qsizetype g = 0; g < groups.size(); ++g)
            if (!(groups[g] == m_groups[g]))
                updateRows(m_tree->topLevelItem(int(g)), groups[g].rows, m_groups[g].rows);
        // Replaced only now, because updateRows() needs the old groups to tell which rows differ.
        m_groups = std::move(groups);
        return;
    }
    m_groups = std::move(groups);
    rebuild();
}

// Walks new rows, old rows and tree items by the same index, so it may run only after sameRows()
// has held; otherwise an index could run past the end or reach another record's item. Equal rows
// are skipped together with their children.
void SidebarView::updateRows(QTreeWidgetItem* parent, const QList<SidebarRow>& rows, const QList<SidebarRow>& shown)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == shown[i])
            continue;
        QTreeWidgetItem* item = parent->child(int(i));
        showRow(item, rows[i]);
        updateRows(item, rows[i].children, shown[i].children);
    }
}

void SidebarView::showRow(QTreeWidgetItem* item, const SidebarRow& r)
{
    // Each write that changes a value repaints its row; equal values are left alone.
    item->setText(0, r.title);
    // A caption is just its text, with no count, symbol or tool tip to fill in.
    if (r.kind == RowKind::caption)
        return;
    item->setData(0, CountRole, qlonglong(r.count));
    item->setData(0, SymbolRole, r.symbol);
    // Writes when there is a tint to set or an old one to remove, so a row that never had one is
    // not touched. Removing it leaves an empty value, which paint() answers with the text colour.
    if (r.tint.isValid() || item->data(0, TintRole).isValid())
        item->setData(0, TintRole, r.tint.isValid() ? QVariant(r.tint) : QVariant());
    // Qt shows a tool tip that looks like HTML as rich text, so a user's title goes through
    // ShownText first.
    item->setToolTip(0, ShownText::forRichText(r.title));
}

// Items are thrown away on each rebuild, so folding is remembered by kind and record id. Kind 2
// with record 7 gives "2:7"; the kind keeps a folder and a tag with the same number apart.
QString SidebarView::expansionKey(const QTreeWidgetItem* row) const
{
    return QString::number(kindOf(row)) + u':' + QString::number(recordOf(row));
}

void SidebarView::addRows(QTreeWidgetItem* parent, const QList<SidebarRow>& rows)
{
    for (const SidebarRow& r : rows) {
        // Filled before it joins the tree, so that no write announces a change.
        auto* item = new QTreeWidgetItem;
        item->setData(0, KindRole, int(r.kind));
        item->setData(0, RecordRole, qlonglong(r.record));
        showRow(item, r);
        if (r.kind == RowKind::caption) {
            // Enabled but not selectable, so a caption can never become the chosen section.
            item->setFlags(Qt::ItemIsEnabled);
            parent->addChild(item);
            continue;
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The section is dereferenced unchecked: each row that is not a caption must come with
        // one.
        item->setData(0, SectionRole, QVariant::fromValue(*r.section));
        parent->addChild(item);
        addRows(item, r.children);
        // Expansion is kept by the view, so setExpanded() works only once the item is in the tree,
        // and it has its children by now. This is why the parent passed in must already belong to
        // the tree.
        if (!r.children.isEmpty())
            item->setExpanded(!m_collapsed.contains(expansionKey(item)));
    }
}

// Makes all items anew, so any item pointer held from before is dangling afterwards. Expansion
// comes back from m_collapsed and m_showNativeFolders, the selection from the binding, and the
// scroll position from the value saved before clearing.
void SidebarView::rebuild()
{
    m_updating = true;
    const int scroll = m_tree->verticalScrollBar()->value();
    m_tree->clear();
    for (const SidebarGroup& g : m_groups) {
        auto* header = new QTreeWidgetItem(m_tree, {g.header});
        header->setFlags(Qt::ItemIsEnabled);
        header->setData(0, KindRole, headerKind);
        header->setData(0, GroupRole, g.collapsible);
        // headerFor() finds a group again by this value.
        header->setData(0, RecordRole, qlonglong(g.kind));
        addRows(header, g.rows);
        header->setExpanded(!g.collapsible || m_showNativeFolders);
    }
    m_built = true;
    m_updating = false;
    showSelection();
    // Restored last, as making a row current in showSelection() can scroll the tree to it.
    m_tree->verticalScrollBar()->setValue(scroll);
}

// The choice is stored even when there is no such group at the moment, and rebuild() applies it
// once one appears. The guard keeps the collapse handler from calling back in here.
void SidebarView::setShowNativeFolders(bool show)
{
    m_showNativeFolders = show;
    if (QTreeWidgetItem* header = headerFor(SidebarGroup::Kind::nativeFolders)) {
        m_updating = true;
        header->setExpanded(show);
        m_updating = false;
        m_tree->viewport()->update();
    }
}

// Searches depth first, including rows inside folded parents, and gives null when no row stands
// for the section, for instance after its record was deleted.
QTreeWidgetItem* SidebarView::rowFor(const LibrarySection& section) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const auto s = sectionOf(*it);
        if (s && *s == section)
            return *it;
    }
    return nullptr;
}

// Looks at top-level items alone, where the record value is a group kind. Deeper down, a folder
// whose id happened to equal that number would match too.
QTreeWidgetItem* SidebarView::headerFor(SidebarGroup::Kind group) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* h = m_tree->topLevelItem(i);
        if (recordOf(h) == qlonglong(group))
            return h;
    }
    return nullptr;
}

// Brings the tree in line with the binding, never the other way round. The guard is a plain flag
// that ends as false, so calling this inside another guarded stretch would end that one early;
// rebuild() therefore calls it after lifting its own.
void SidebarView::showSelection()
{
    m_updating = true;
    const auto section = m_selection.get();
    QTreeWidgetItem* row = section ? rowFor(*section) : nullptr;
    if (row) {
        m_tree->setCurrentItem(row);
    } else {
        m_tree->clearSelection();
        m_tree->setCurrentItem(nullptr);
    }
    m_updating = false;
}

// Unlike showSelection(), leaves the tree as it is when the section has no row.
void SidebarView::keepSelectionShown()
{
    const auto section = m_selection.get();
    QTreeWidgetItem* row = section ? rowFor(*section) : nullptr;
    if (!row)
        return;
    // Selects without moving the current row, so the arrow keys go on from where the user is.
    m_updating = true;
    m_tree->selectionModel()->select(m_tree->indexFromItem(row), QItemSelectionModel::ClearAndSelect);
    m_updating = false;
}

bool SidebarView::acceptsDrop(const QTreeWidgetItem* row) const
{
    const int kind = kindOf(row);
    return kind == int(RowKind::folder) || kind == int(RowKind::tag);
}

// Kind and id are read from the row before any record changes, since the change may rebuild the
// tree and delete the row. Returns false when the row takes no drops or its record is gone by now.
bool SidebarView::drop(const QTreeWidgetItem* row, const QStringList& identifiers)
{
    const int kind = kindOf(row);
    const PersistentId id = recordOf(row);
    if (kind == int(RowKind::folder)) {
        if (LibraryFolder* folder = m_context.find<LibraryFolder>(id)) {
            OutlineActions::dropOnFolder(identifiers, folder, m_context);
            return true;
        }
    } else if (kind == int(RowKind::tag)) {
        if (Tag* tag = m_context.find<Tag>(id)) {
            OutlineActions::dropOnTag(identifiers, tag, m_context);
            return true;
        }
    }
    return false;
}

namespace {

// Fills the menu shared by folders and tags. The actions hold the id, not the node, because the
// record may be deleted while the menu is open; each looks it up again and does nothing if it is
// gone. The view is the receiver of each connection, so none runs after the view is destroyed. The
// context is held by reference and must outlive the view.
template <class Node, class EditTarget>
void addTreeMenu(QMenu* menu, SidebarView* view, ObjectContext& context, PersistentId id, const SectionBinding& selection,
                 const QString& newTitle, const QString& newSymbol, const QString& editTitle, const QString& deleteTitle,
                 void (SidebarView::*setEdit)(const std::optional<EditTarget>&), const QList<Node*>& all)
{
    Node* node = context.find<Node>(id);
    // Leaves the menu empty, which makeContextMenu() turns into no menu at all.
    if (!node)
        return;
    auto icon = [](const char* name) { return SymbolCatalogue::icon(QString::fromLatin1(name)); };
    QObject::connect(menu->addAction(SymbolCatalogue::icon(newSymbol), newTitle), &QAction::triggered, view,
                     [view, &context, id, setEdit] {
                         if (Node* n = context.find<Node>(id))
                             (view->*setEdit)(EditTarget::newIn(n));
                     });
    QObject::connect(menu->addAction(icon("pencil"), editTitle), &QAction::triggered, view, [view, &context, id, setEdit] {
        if (Node* n = context.find<Node>(id))
            (view->*setEdit)(EditTarget::edit(n));
    });
    menu->addSeparator();
    QMenu* moveTo = menu->addMenu(icon("arrow.right.doc.on.clipboard"), SidebarView::tr("Move To"));
    QObject::connect(moveTo->addAction(SymbolCatalogue::icon(OutlineActions::topLevelSymbol(!node->parent())),
                                       SidebarView::tr("Top Level")),
                     &QAction::triggered, view, [&context, id] {
                         if (Node* n = context.find<Node>(id))
                             OutlineActions::moveToTopLevel(n);
                     });
    moveTo->addSeparator();
    for (const OutlineActions::MoveTarget& t : OutlineActions::moveTargets(node, all)) {
        // Copied as an id, since the list of targets ends with the loop and that record too may
        // vanish before the click.
        const PersistentId target = t.target;
        // Qt takes an ampersand in an action's text as a shortcut marker, so labels built from
        // user titles go through ShownText.
        QObject::connect(moveTo->addAction(SymbolCatalogue::icon(t.symbol), ShownText::forMnemonics(t.label)), &QAction::triggered, view,
                         [&context, id, target] {
                             Node* n = context.find<Node>(id);
                             Node* into = context.find<Node>(target);
                             if (n && into)
                                 OutlineActions::moveInto(n, into);
                         });
    }
    // Without a title there is nowhere to move out to, and the entry is left out.
    if (const auto title = OutlineActions::moveOutTitle(node))
        QObject::connect(menu->addAction(icon("arrow.up.left"), ShownText::forMnemonics(*title)), &QAction::triggered, view, [&context, id] {
            if (Node* n = context.find<Node>(id))
                OutlineActions::moveOut(n);
        });
    menu->addSeparator();
    QAction* remove = DestructiveAction::add(menu, QStringLiteral("trash"), deleteTitle);
    QObject::connect(remove, &QAction::triggered, view, [&context, id, selection] {
        if (Node* n = context.find<Node>(id)) {
            // Any node type other than LibraryFolder is deleted as a tag, so a third type would
            // need its own branch.
            if constexpr (std::is_same_v<Node, LibraryFolder>)
                OutlineActions::deleteFolder(n, selection, context);
            else
                OutlineActions::deleteTag(n, selection, context);
        }
    });
}

} // namespace

// Returns a menu the caller must show and dispose of, or null if the row offers nothing. The tree
// is its parent, which only frees it if the tree goes first.
QMenu* SidebarView::makeContextMenu(QTreeWidgetItem* row)
{
    const int kind = kindOf(row);
    const PersistentId id = recordOf(row);
    auto* menu = new QMenu(m_tree);
    // Fetched without the shortcuts: the menu needs just the folders and tags to list as move
    // targets, and a large library would make it slow to open.
    const SidebarInputs in = SidebarInputs::fetch(m_context, false);
    if (kind == int(RowKind::folder)) {
        addTreeMenu<LibraryFolder, FolderEditTarget>(menu, this, m_context, id, m_selection, tr("New Folder Inside…"),
                                                     QStringLiteral("folder.badge.plus"), tr("Edit Folder…"),
                                                     tr("Delete Folder"), &SidebarView::setFolderEdit, in.folders);
    } else if (kind == int(RowKind::tag)) {
        addTreeMenu<Tag, TagEditTarget>(menu, this, m_context, id, m_selection, tr("New Tag Inside…"),
                                        QStringLiteral("tag"), tr("Edit Tag…"), tr("Delete Tag"),
                                        &SidebarView::setTagEdit, in.tags);
    } else if (kind == int(RowKind::smartList) && m_context.find<SmartList>(id)) {
        connect(menu->addAction(SymbolCatalogue::icon(QStringLiteral("pencil")), tr("Edit Smart List…")),
                &QAction::triggered, this, [this, id] {
                    if (SmartList* list = m_context.find<SmartList>(id))
                        setSmartListEdit(SmartListEditTarget::edit(list));
                });
        connect(menu->addAction(SymbolCatalogue::icon(QStringLiteral("plus.square.on.square")), tr("Duplicate")),
                &QAction::triggered, this, [this, id] {
                    if (SmartList* list = m_context.find<SmartList>(id))
                        OutlineActions::duplicateSmartList(list, m_context);
                });
        menu->addSeparator();
        QAction* remove = DestructiveAction::add(menu, QStringLiteral("trash"), tr("Delete"));
        connect(remove, &QAction::triggered, this, [this, id] {
            if (SmartList* list = m_context.find<SmartList>(id))
                OutlineActions::deleteSmartList(list, m_selection, m_context);
        });
    }
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Setting a target asks for the editor, and nullopt marks it as finished. Both go through
// presentEditors(), so clearing one target can bring up another that was waiting.
void SidebarView::setFolderEdit(const std::optional<FolderEditTarget>& target)
{
    m_folderEdit = target;
    emit editTargetChanged();
    presentEditors();
}

void SidebarView::setTagEdit(const std::optional<TagEditTarget>& target)
{
    m_tagEdit = target;
    emit editTargetChanged();
    presentEditors();
}

void SidebarView::setSmartListEdit(const std::optional<SmartListEditTarget>& target)
{
    m_smartListEdit = target;
    emit editTargetChanged();
    presentEditors();
}

// Opens at most one editor, taking a folder before a tag before a smart list. If a tag target is
// set while the folder editor is open, the call returns here; when that editor finishes, clearing
// the folder target calls in again and the tag editor opens.
void SidebarView::presentEditors()
{
    if (m_sheet)
        return;
    QDialog* sheet = nullptr;
    std::function<void()> clear;
    if (m_folderEdit) {
        sheet = new FolderEditor(*m_folderEdit, m_context, window());
        clear = [this] { setFolderEdit(std::nullopt); };
    } else if (m_tagEdit) {
        // Tags made here are added to no shortcut.
        sheet = new TagEditor(*m_tagEdit, 0, m_context, window());
        clear = [this] { setTagEdit(std::nullopt); };
    } else if (m_smartListEdit) {
        sheet = new SmartListEditor(*m_smartListEdit, m_context, m_sortLabels, window());
        clear = [this] { setSmartListEdit(std::nullopt); };
    }
    if (!sheet)
        return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks this window alone. open() returns at once, so the result is handled in finished
    // rather than after the call.
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, clear] {
        // Must come before clear(), which calls presentEditors() again: with the old sheet still
        // set, that call would return early and a waiting editor would not open.
        m_sheet = nullptr;
        clear();
    });
    sheet->open();
}
