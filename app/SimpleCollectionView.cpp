/*
 * Shows one section of the library as a searchable list and keeps its selection in step with the
 * shared navigation. Changes of input go through scheduleRecompute, which gathers them into one
 * recompute; that fetches the records, orders and filters them, refills the model and restores the
 * selection. Row changes made by the user go to the navigation, while those made by the code are
 * held back by m_updating.
 */
#include "app/SimpleCollectionView.h"

#include "app/LibraryNavigation.h"
#include "app/Preferences.h"
#include "app/Symbols.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Used both to draw the tile and as the view's icon size, so the two stay equal.
constexpr int iconSize = 28;
}

// Replaces every row in one model reset, which also drops the view's current row, so the caller
// has to select again. Icons are dropped too, so a shortcut whose look has changed is drawn
// afresh.
void SectionListModel::setItems(const QList<ShortcutItem*>& items)
{
    beginResetModel();
    m_items = items;
    m_icons.clear();
    endResetModel();
}

// Compares by record and not by pointer, and returns -1 when the item is not listed, for instance
// when the search has filtered it out.
int SectionListModel::rowOf(const ShortcutItem* item) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->sameRecord(item))
            return i;
    return -1;
}

// A flat list: only the invisible root has rows.
int SectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SectionListModel::data(const QModelIndex& index, int role) const
{
    // The model holds plain pointers until the next setItems, so a record may be deleted while its
    // row is still there. Such a row gives empty data until the list is recomputed.
    ShortcutItem* item = itemAt(index.row());
    if (!item || item->isDeleted())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->name();
    case Qt::ToolTipRole:
        return item->subtitle().isEmpty() ? QVariant() : QVariant(item->subtitle());
    case Qt::DecorationRole: {
        // Filled on first request and keyed by the persistent id, so scrolling back to a row does
        // not draw its tile again.
        auto it = m_icons.find(item->persistentId());
        if (it == m_icons.end()) {
            // The same picture when selected: a shortcut's colours are part of its identity.
            const QPixmap tile = Symbols::shortcutIcon(*item, iconSize);
            QIcon icon;
            icon.addPixmap(tile, QIcon::Normal);
            icon.addPixmap(tile, QIcon::Selected);
            it = m_icons.insert(item->persistentId(), icon);
        }
        return *it;
    }
    default:
        return {};
    }
}

SimpleCollectionView::SimpleCollectionView(ObjectContext& context, LibraryNavigation& navigation,
                                           UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_navigation(navigation)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("collection"));
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    m_title->setFont(big);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 16, 10);
    header->addLayout(titles, 1);
    header->addWidget(m_search, 0, Qt::AlignVCenter);

    m_model = new SectionListModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setIconSize(QSize(iconSize, iconSize));
    // Lets the view measure one row and use that size for all, which keeps layout quick in a large
    // library.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_empty = new QLabel(QStringLiteral("No Shortcuts"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);

    m_body = new QStackedLayout;
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addLayout(m_body, 1);

    // An invalid current index has row -1, for which itemAt returns null, so losing the current
    // row also clears the navigation's selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_updating)
            m_navigation.setSelectedShortcut(m_model->itemAt(current.row()));
    });
    connect(m_search, &QLineEdit::textChanged, this, &SimpleCollectionView::scheduleRecompute);
    connect(&context, &ObjectContext::changesCoalesced, this, &SimpleCollectionView::scheduleRecompute);
    connect(&navigation, &LibraryNavigation::sectionChanged, this, &SimpleCollectionView::scheduleRecompute);
    connect(&navigation, &LibraryNavigation::selectedShortcutChanged, this, &SimpleCollectionView::selectFromNavigation);
    // Only the preferences that alter which shortcuts are listed or their order matter here; other
    // keys cause no work.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::includeSubfoldersKey) || key == QLatin1String(Preferences::sortKeyKey)
            || key == QLatin1String(Preferences::sortAscendingKey))
            scheduleRecompute();
    });
    recompute();
}

// The first request in a turn queues a zero timer and later ones return at once: five keystrokes
// handled before it fires cost one recompute. If recompute is called directly meanwhile, it clears
// m_pending and the queued timer does nothing.
void SimpleCollectionView::scheduleRecompute()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending)
            recompute();
    });
}

void SimpleCollectionView::recompute()
{
    m_pending = false;
    ++m_recomputes;
    SectionInputs in;
    // Set before the fetch, because an exception leaves the assignment undone. The title can then
    // still name the section, with no records below it.
    in.section = m_navigation.effectiveSection();
    try {
        in = SectionInputs::fetch(m_context, in.section);
    } catch (const StoreError&) {
        // A failed fetch shows as an empty library.
    }
    // These follow the fetch because its result replaces the whole struct and would overwrite
    // them.
    in.includeSubfolders = Preferences::includeSubfolders(m_defaults);
    in.sortKey = Preferences::sortKey(m_defaults);
    in.sortAscending = Preferences::sortAscending(m_defaults);
    in.searchText = m_search->text();

    const QList<ShortcutItem*> visible = SectionContents::visibleItems(in);
    m_title->setText(SectionContents::title(in));
    m_count->setText(SectionContents::countText(visible.size()));
    window()->setWindowTitle(SectionContents::title(in));

    m_updating = true;
    m_model->setItems(visible);
    // Lowered before selectFromNavigation, which raises and lowers the same flag itself.
    m_updating = false;
    // The conditional needs one common pointer type, hence the cast on one branch.
    m_body->setCurrentWidget(visible.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    selectFromNavigation();
}

// Brings the list in line with the navigation. m_updating keeps the row change made here from
// being sent back as a choice by the user. A shortcut not in the list leaves nothing highlighted,
// and the navigation's own selection stays as it was.
void SimpleCollectionView::selectFromNavigation()
{
    m_updating = true;
    // Syncs and icon rounds redraw often: re-selecting must not scroll the reader away.
    const bool autoScroll = m_list->hasAutoScroll();
    m_list->setAutoScroll(false);
    const int row = m_model->rowOf(m_navigation.selectedShortcut());
    if (row >= 0)
        m_list->setCurrentIndex(m_model->index(row));
    else
        m_list->clearSelection();
    m_list->setAutoScroll(autoScroll);
    m_updating = false;
}
