#include "app/browse/ShortcutCollectionView.h"

#include <algorithm>

#include "app/LibraryNavigation.h"
#include "app/SearchTexts.h"
#include "app/SectionLists.h"
#include "app/SortKeys.h"
#include "app/browse/BrowseServices.h"
#include "app/browse/BrowseStyle.h"
#include "app/browse/CollectionToolbar.h"
#include "app/browse/ElidedText.h"
#include "app/browse/IconImageCache.h"
#include "app/browse/KeptScrollBar.h"
#include "app/browse/ShortcutContextMenu.h"
#include "app/browse/ShortcutRow.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/SpinnerClock.h"
#include "app/browse/StatusFooter.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "organise/ShortcutDrag.h"
#include "platform/QuotedText.h"
#include "platform/ShownText.h"
#include "platform/SymbolCatalogue.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

// Model

bool ShortcutListModel::setItems(const QList<ShortcutItem*>& items)
{
    if (items == m_items)
        return false;
    beginResetModel();
    m_items = items;
    m_rows.clear();
    m_rows.reserve(m_items.size());
    for (int row = 0; row < m_items.size(); ++row)
        m_rows.insert(m_items[row], row);
    endResetModel();
    return true;
}

ShortcutItem* ShortcutListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row]->isDeleted())
        return nullptr;
    return m_items[row];
}

int ShortcutListModel::rowOf(const ShortcutItem* item) const
{
    // One live object per record, so the record is found by its address.
    return item ? m_rows.value(item, -1) : -1;
}

int ShortcutListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ShortcutListModel::data(const QModelIndex& index, int role) const
{
    ShortcutItem* item = itemAt(index.row());
    if (!item)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return ShownText::oneLine(item->name());
    return {};
}

Qt::ItemFlags ShortcutListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ShortcutListModel::mimeTypes() const
{
    return {QString::fromLatin1(ShortcutDrag::mimeType), QStringLiteral("text/plain")};
}

QMimeData* ShortcutListModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (ShortcutItem* item = itemAt(index.row()))
            return ShortcutDrag::makeMimeData({item->identifier()});
    }
    return nullptr;
}

// Empty state and prompt texts

namespace {
// The empty states' fixed texts, for translation.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(EmptyState)
};
} // namespace

EmptyState EmptyState::make(bool storeHasShortcuts, const QString& searchText, const LibrarySection& section)
{
    if (!storeHasShortcuts)
        return {Kind::noShortcuts, Texts::tr("No Shortcuts Yet"), QStringLiteral("square.grid.2x2"),
                Texts::tr("Pavorin reads your library from the Shortcuts app. Sync to get started."), true};
    if (!searchText.isEmpty())
        return {Kind::noSearchResults, Texts::tr("No Results for %1").arg(curlyQuoted(searchText)),
                QStringLiteral("magnifyingglass"), Texts::tr("Check the spelling or try a new search."), false};
    QString description;
    switch (section.kind()) {
    case LibrarySection::Kind::folder:
        description = Texts::tr("Drag shortcuts onto this folder in the sidebar, or use Move to Folder.");
        break;
    case LibrarySection::Kind::tag:
        description = Texts::tr("Drag shortcuts onto this tag in the sidebar, or use the Tags menu.");
        break;
    case LibrarySection::Kind::smartList:
        description = Texts::tr("No shortcuts match these rules yet.");
        break;
    case LibrarySection::Kind::favorites:
        description = Texts::tr("Star a shortcut to keep it here.");
        break;
    default:
        description = Texts::tr("No shortcuts in this view.");
    }
    return {Kind::nothingHere, Texts::tr("Nothing Here"), QStringLiteral("tray"), description, false};
}

namespace RunWithInput {
QString title(const std::optional<QString>& name)
{
    if (!name)
        return QCoreApplication::translate("RunWithInput", "Run Shortcut with Input");
    return QCoreApplication::translate("RunWithInput", "Run %1 with Input").arg(*name);
}
} // namespace RunWithInput

// Delegate

ShortcutDelegate::ShortcutDelegate(BrowseServices& services, LibraryNavigation& navigation, IconImageCache& cache,
                                   QObject* parent)
    : QStyledItemDelegate(parent)
    , m_services(services)
    , m_navigation(navigation)
    , m_cache(cache)
{
}

QSize ShortcutDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    if (mode == ViewMode::list)
        return QSize(option.rect.width() > 0 ? option.rect.width() : 400, int(RowModel::height) + 8);
    // A whole cell, so each item's rectangle is its cell and the card is centred in it.
    if (gridCell.isValid())
        return gridCell;
    const TileGeometry g = TileGeometry::forWidth(tileWidth);
    return QSize(int(std::floor(g.width + gridSpacing)), int(std::ceil(g.height + gridSpacing)));
}

QPointF ShortcutDelegate::cardOrigin(const QRect& cell) const
{
    const TileGeometry g = TileGeometry::forWidth(tileWidth);
    return QPointF(cell.left() + (cell.width() - g.width) / 2.0, cell.top() + gridSpacing / 2.0);
}

void ShortcutDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ShortcutListModel*>(index.model());
    ShortcutItem* item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    // Coming on screen moves the icon forward in the fetch queue (the controller ignores items with icons).
    m_services.prioritizeIcon(*item);
    const ShortcutItem* selected = m_navigation.selectedShortcut();
    const bool isSelected = selected && selected->sameRecord(item);
    const bool running = m_services.isRunning(item->identifier());
    const QColor accent = BrowseStyle::accent(option.palette);
    if (mode == ViewMode::grid) {
        const TileGeometry g = TileGeometry::forWidth(tileWidth);
        const QPointF origin = cardOrigin(option.rect);
        const bool hovering = hovered.isValid() && hovered == index;
        const TileModel tile = TileModel::make(*item, isSelected, hovering, running, accent);
        ShortcutTilePainter::paint(*painter, origin, g, tile, *item, m_cache, accent, spinnerPhase);
        return;
    }
    const QRectF rowRect = QRectF(option.rect).adjusted(8, 2, -8, -2);
    if (isSelected) {
        QColor tint = accent;
        tint.setAlphaF(0.14);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(rowRect, 6, 6);
        painter->restore();
    }
    const RowModel row = RowModel::make(*item, running, accent);
    ShortcutRowPainter::paint(*painter, rowRect, row, *item, m_cache, option.palette, spinnerPhase);
}

// View

namespace {
class CollectionItemView : public QListView {
public:
    using QListView::QListView;
    std::function<bool(QMouseEvent*)> pressHandler;
    std::function<void()> resized;
    std::function<void()> keyboardMoved;
    // Starts the drag of the index pressed at the point (viewport coordinates).
    std::function<void(const QModelIndex&, QPoint)> dragStarter;
    void setMargins(int l, int t, int r, int b) { setViewportMargins(l, t, r, b); }

protected:
    // A press the handler takes (the run button) is the whole click: the view neither selects,
    // drags nor reports a click on its release, whatever it pressed before.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->position().toPoint();
        m_pressTaken = pressHandler && pressHandler(event);
        if (!m_pressTaken)
            QListView::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        m_pressTaken = pressHandler && pressHandler(event);
        if (!m_pressTaken)
            QListView::mouseDoubleClickEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_pressTaken && event->buttons() != Qt::NoButton)
            return;
        QListView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (std::exchange(m_pressTaken, false))
            return;
        QListView::mouseReleaseEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        if (resized)
            resized();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex before = currentIndex();
        QListView::keyPressEvent(event);
        if (currentIndex() != before && keyboardMoved)
            keyboardMoved();
    }
    // The view's own drag would show the whole cell; the card is dragged instead.
    void startDrag(Qt::DropActions) override
    {
        if (dragStarter)
            dragStarter(currentIndex(), m_pressed);
    }

private:
    bool m_pressTaken = false;
    QPoint m_pressed;
};

// A search field that would rather be wide enough for its whole prompt.
class SearchField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override
    {
        // Qt's own hint is room for 17 "x" with the frame, the margins and the icons around them;
        // the prompt takes the place of the x's.
        const QSize hint = QLineEdit::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        const int width = hint.width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'))
                          + metrics.horizontalAdvance(placeholderText()) + 4;
        return QSize(std::max(width, minimumWidth()), hint.height());
    }

protected:
    // Escape empties the search, as a search field's own clear button does.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
            clear();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

QLabel* plain(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

ShortcutCollectionView::ShortcutCollectionView(ObjectContext& context, LibraryNavigation& navigation,
                                               UserDefaults& defaults, BrowseServices& services, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_navigation(navigation)
    , m_defaults(defaults)
    , m_services(services)
    , m_searchTexts(&SearchTexts::of(context))
{
    setObjectName(QStringLiteral("collection"));
    // Every window of the store draws from one set of decoded icons.
    m_cache = &IconImageCache::of(context);

    // Header: title and count, toolbar, search field.
    m_title = new ElidedLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(BrowseStyle::withWeight(BrowseStyle::title2(), QFont::Bold));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_count = plain(QString(), this);
    m_count->setFont(BrowseStyle::caption());
    {
        QPalette p = m_count->palette();
        p.setColor(QPalette::WindowText, BrowseStyle::secondary(p));
        m_count->setPalette(p);
    }
    m_search = new SearchField(this);
    m_search->setPlaceholderText(tr("Search shortcuts, tags, notes"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(SymbolCatalogue::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(100); // narrow enough that the title keeps its words beside an open inspector
    m_search->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Find puts the keyboard in the search field from anywhere in the window.
    auto* find = new QAction(tr("Find"), this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    addAction(find);
    m_toolbar = new CollectionToolbar(context, navigation, defaults, services,
                                      [this](QMenu* menu, ShortcutItem* item) { fillContextMenu(menu, item); }, this);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    auto* header = new QHBoxLayout;
    m_header = header;
    header->setContentsMargins(20, 12, 14, 10);
    header->setSpacing(10);
    header->addLayout(titles, 1);
    header->addWidget(m_toolbar, 0, Qt::AlignVCenter);
    header->addWidget(m_search, 0, Qt::AlignVCenter);
    auto* headerWidget = new QWidget(this);
    headerWidget->setLayout(header);

    // Items.
    m_model = new ShortcutListModel(this);
    m_delegate = new ShortcutDelegate(services, navigation, *m_cache, this);
    auto* view = new CollectionItemView(this);
    m_view = view;
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setDragEnabled(true);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);
    m_view->setDefaultDropAction(Qt::CopyAction);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->viewport()->installEventFilter(this);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollBar(new KeptScrollBar(Qt::Vertical, m_view));
    m_view->verticalScrollBar()->setSingleStep(24);
    view->resized = [this] { layoutGrid(); };
    view->dragStarter = [this](const QModelIndex& index, QPoint pressed) { startDrag(index, pressed); };
    view->pressHandler = [this](QMouseEvent* event) {
        if (m_mode != ViewMode::grid || event->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = m_view->indexAt(event->position().toPoint());
        ShortcutItem* item = m_model->itemAt(index.row());
        if (!item || m_services.isRunning(item->identifier()) || index != m_delegate->hovered)
            return false;
        if (!runButtonRect(index).contains(event->position()))
            return false;
        m_services.run(*item, std::nullopt);
        return true;
    };

    // Empty state.
    m_empty = new QWidget(this);
    auto* e = new QVBoxLayout(m_empty);
    e->setContentsMargins(40, 40, 40, 40);
    e->setSpacing(8);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignHCenter);
    m_emptyTitle = plain(QString(), m_empty);
    m_emptyTitle->setFont(BrowseStyle::withWeight(BrowseStyle::title2(), QFont::Bold));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyDescription = plain(QString(), m_empty);
    m_emptyDescription->setWordWrap(true);
    m_emptyDescription->setAlignment(Qt::AlignHCenter);
    {
        QPalette p = m_emptyDescription->palette();
        p.setColor(QPalette::WindowText, BrowseStyle::secondary(p));
        m_emptyDescription->setPalette(p);
    }
    m_emptyButton = new QPushButton(tr("Sync with Shortcuts"), m_empty);
    m_emptyButton->setDefault(true);
    BrowseStyle::makeProminent(m_emptyButton);
    connect(m_emptyButton, &QPushButton::clicked, this, [this] { m_services.sync(); });
    e->addStretch(1);
    e->addWidget(m_emptySymbol);
    e->addWidget(m_emptyTitle);
    e->addWidget(m_emptyDescription);
    e->addSpacing(6);
    e->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    e->addStretch(2);

    m_body = new QStackedLayout;
    m_body->addWidget(m_view);
    m_body->addWidget(m_empty);

    m_footer = new StatusFooter(context, services, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerWidget);
    layout->addLayout(m_body, 1);
    layout->addWidget(m_footer);

    // A tick repaints the running cells only; the rest of the view stays as it is.
    connect(&SpinnerClock::shared(), &SpinnerClock::ticked, this, [this] {
        if (!SpinnerClock::shared().isSpinning(this))
            return;
        m_delegate->spinnerPhase = SpinnerClock::shared().phase();
        repaintRows(m_runningRows);
    });

    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (ShortcutItem* item = m_model->itemAt(index.row()))
            m_navigation.setSelectedShortcut(item);
    });
    // Arrow keys move the selection too; focus alone selects nothing.
    view->keyboardMoved = [this] {
        if (ShortcutItem* item = m_model->itemAt(m_view->currentIndex().row()))
            m_navigation.setSelectedShortcut(item);
    };
    connect(m_view, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        ShortcutItem* item = m_model->itemAt(index.row());
        if (item && Preferences::doubleClickRuns(m_defaults))
            m_services.run(*item, std::nullopt);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ShortcutItem* item = m_model->itemAt(m_view->indexAt(pos).row());
        if (!item)
            return;
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillContextMenu(menu, item);
        menu->popup(m_view->viewport()->mapToGlobal(pos));
    });

    // A keystroke filters the section's list again; nothing else about it changed.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_searchStale = true;
        scheduleUpdate();
    });
    // Icons decoded since a paint asked for them: only their cells on screen are drawn again.
    connect(m_cache, &IconImageCache::iconsReady, this, [this](const QList<PersistentId>& ids) {
        QSet<const ShortcutItem*> arrived;
        for (PersistentId id : ids)
            if (const ShortcutItem* item = m_context.find<ShortcutItem>(id))
                arrived.insert(item);
        repaintRows(rowsOnScreen(arrived));
    });
    connect(&context, &ObjectContext::objectChanged, this, &ShortcutCollectionView::noteChange);
    connect(&context, &ObjectContext::objectInserted, this, [this] { m_listStale = m_viewStale = true; });
    connect(&context, &ObjectContext::objectRemoved, this, [this] { m_listStale = m_viewStale = true; });
    connect(&context, &ObjectContext::changesCoalesced, this, &ShortcutCollectionView::scheduleUpdate);
    connect(&navigation, &LibraryNavigation::sectionChanged, this, &ShortcutCollectionView::sectionChanged);
    connect(&navigation, &LibraryNavigation::selectedShortcutChanged, this, &ShortcutCollectionView::selectFromNavigation);
    connect(&services, &BrowseServices::runningChanged, this, &ShortcutCollectionView::updateSpinner);
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::includeSubfoldersKey) || key == QLatin1String(Preferences::sortKeyKey)
            || key == QLatin1String(Preferences::sortAscendingKey))
            scheduleRecompute();
        else if (key == QLatin1String(Preferences::viewModeKey))
            applyViewMode();
    });

    m_lastSection = navigation.effectiveSection();
    applyViewMode();
    recompute();
}

ShortcutCollectionView::~ShortcutCollectionView() = default;

void ShortcutCollectionView::applyViewMode()
{
    m_mode = Preferences::viewMode(m_defaults);
    m_delegate->mode = m_mode;
    m_delegate->hovered = QPersistentModelIndex();
    if (m_mode == ViewMode::grid) {
        // The list layout wrapped into rows of fixed cells: a relayout is one cheap step per item,
        // where the icon layout places each item in a spatial index.
        m_view->setViewMode(QListView::ListMode);
        m_view->setFlow(QListView::LeftToRight);
        m_view->setWrapping(true);
        m_view->setResizeMode(QListView::Adjust);
        m_view->setMovement(QListView::Static);
        m_view->setSpacing(0);
        static_cast<CollectionItemView*>(m_view)->setMargins(10, 10, 10, 10);
    } else {
        m_view->setViewMode(QListView::ListMode);
        m_view->setFlow(QListView::TopToBottom);
        m_view->setWrapping(false);
        m_view->setResizeMode(QListView::Adjust);
        m_view->setMovement(QListView::Static);
        m_view->setSpacing(0);
        static_cast<CollectionItemView*>(m_view)->setMargins(0, 4, 0, 4);
    }
    // A static layout turns the view's dragging off (it only moves items about in a free one);
    // shortcuts are still dragged out, onto the sidebar.
    m_view->setDragEnabled(true);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);
    m_view->viewport()->setAcceptDrops(false);
    // Both modes paint a whole cell themselves, over the viewport's own fill: an opaque viewport
    // redraws alone, where a styled background would redraw every widget behind it too.
    const QPalette::ColorRole background = m_mode == ViewMode::grid ? QPalette::Window : QPalette::Base;
    m_view->setBackgroundRole(background);
    m_view->setAutoFillBackground(true);
    m_view->viewport()->setBackgroundRole(background);
    m_view->viewport()->setAutoFillBackground(true);
    layoutGrid();
    m_view->doItemsLayout();
}

void ShortcutCollectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeader();
}

void ShortcutCollectionView::fitHeader()
{
    // The search field gives way first: it takes what the toolbar and the whole title leave, down
    // to its narrowest, and only then is the title cut.
    const QMargins margins = m_header->contentsMargins();
    const int whole = m_title->fontMetrics().horizontalAdvance(m_title->text()) + 2;
    const int room = width() - margins.left() - margins.right() - 2 * m_header->spacing()
                     - m_toolbar->sizeHint().width() - whole;
    const int fieldWidth = std::clamp(room, m_search->minimumWidth(), m_search->sizeHint().width());
    if (fieldWidth == m_search->maximumWidth())
        return;
    m_search->setMaximumWidth(fieldWidth);
    // At once, so the header is never drawn with the width it had before.
    m_header->activate();
}

void ShortcutCollectionView::layoutGrid()
{
    if (m_mode != ViewMode::grid) {
        m_delegate->gridCell = QSize();
        m_view->setGridSize(QSize());
        return;
    }
    // Adaptive columns between 128 and 156 points wide, 13 apart, as many as fit.
    constexpr qreal minimum = 128, maximum = 156, spacing = ShortcutDelegate::gridSpacing;
    // Cells share the width evenly; each card is centred in its cell.
    // The wrapping layout keeps room for a vertical scroll bar.
    const int scrollBar = m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    const int available = std::max(int(minimum + spacing), m_view->viewport()->width() - scrollBar - 1);
    const int columns = std::max(1, int(available / (minimum + spacing)));
    const int cell = available / columns;
    const qreal width = std::clamp(cell - spacing, minimum, maximum);
    const TileGeometry g = TileGeometry::forWidth(width);
    const QSize grid(cell, int(std::ceil(g.height + spacing)));
    if (std::abs(width - m_delegate->tileWidth) > 0.01 || m_view->gridSize() != grid) {
        m_delegate->tileWidth = width;
        m_delegate->gridCell = grid;
        m_view->setGridSize(grid);
    }
}

void ShortcutCollectionView::scheduleRecompute()
{
    m_listStale = m_viewStale = true;
    scheduleUpdate();
}

void ShortcutCollectionView::scheduleUpdate()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_pending)
            return;
        if (m_listStale) {
            recompute();
            return;
        }
        if (m_searchStale && m_shownSection) {
            m_pending = false;
            showSearched(*m_shownSection);
            return;
        }
        // Only how some shortcuts look changed: the list stays, their cells are drawn again.
        m_pending = false;
        repaintTouched();
    });
}

quint64 ShortcutDelegate::propertiesDrawn(ViewMode mode)
{
    using P = ShortcutItem::Property;
    quint64 drawn = 0;
    // The tile: name, colours, icon, marks, tag dots; the identifier says whether it runs.
    for (P p : {P::Identifier, P::Name, P::ColorHex, P::IconData, P::IconTopHex, P::IconBottomHex, P::IsMissing,
                P::IsFavorite, P::Tags})
        drawn |= quint64(1) << p;
    // The row adds the subtitle line and the last run.
    if (mode == ViewMode::list)
        for (P p : {P::Subtitle, P::ActionCount, P::Folder, P::NativeFolderName, P::LastRunAt})
            drawn |= quint64(1) << p;
    return drawn;
}

void ShortcutCollectionView::noteChange(StoredObject* object, int property)
{
    const EntityDescription& entity = object->entity();
    if (&entity == &ShortcutItem::entityDescription()) {
        const quint64 bit = quint64(1) << property;
        if (m_propertiesRead & bit)
            m_listStale = true;
        // A write to what no cell draws (a sync's "last seen" on every shortcut) redraws nothing.
        if (ShortcutDelegate::propertiesDrawn(m_mode) & bit)
            m_touched.insert(static_cast<const ShortcutItem*>(object));
        return;
    }
    // A folder's or tag's side of a shortcut moving in or out: the shortcut's own change decides.
    if ((&entity == &LibraryFolder::entityDescription() && property == LibraryFolder::Shortcuts)
        || (&entity == &Tag::entityDescription() && property == Tag::Shortcuts))
        return;
    // Folder and tag names and colours show on the cells, and sections are made of them.
    m_listStale = m_viewStale = true;
}

void ShortcutCollectionView::repaintTouched()
{
    if (m_viewStale) {
        m_view->viewport()->update();
    } else if (!m_touched.isEmpty()) {
        repaintRows(rowsOnScreen(m_touched));
    }
    m_viewStale = false;
    m_touched.clear();
}

QList<int> ShortcutCollectionView::rowsOnScreen(const QSet<const ShortcutItem*>& items) const
{
    // Many shortcuts cost a pass over the screenful, a few cost finding their rows (repaintRows
    // leaves out those off screen).
    QList<int> rows;
    const QList<int> onScreen = visibleRows();
    if (items.size() > onScreen.size()) {
        for (int row : onScreen)
            if (items.contains(m_model->items()[row]))
                rows << row;
    } else {
        for (const ShortcutItem* item : items)
            if (const int row = m_model->rowOf(item); row >= 0)
                rows << row;
    }
    return rows;
}

QList<int> ShortcutCollectionView::visibleRows() const
{
    // Cells are laid out in row order, so the ones on screen follow the first one there.
    QList<int> rows;
    const QRect area = m_view->viewport()->rect();
    const QModelIndex first = m_view->indexAt(area.topLeft());
    for (int row = first.isValid() ? first.row() : 0; row < m_model->rowCount(); ++row) {
        const QRect cell = m_view->visualRect(m_model->index(row));
        if (cell.top() > area.bottom())
            break;
        if (cell.intersects(area))
            rows << row;
    }
    return rows;
}

void ShortcutCollectionView::sectionChanged()
{
    const LibrarySection section = m_navigation.effectiveSection();
    if (section != m_lastSection) {
        m_lastSection = section;
        // Opening a smart list brings its own order into the application-wide sort preferences.
        if (section.kind() == LibrarySection::Kind::smartList) {
            SectionInputs in;
            in.section = section;
            try {
                in.smartLists = m_context.fetch<SmartList>();
            } catch (const StoreError&) {
            }
            if (SmartList* list = SectionContents::currentSmartList(in)) {
                const SmartRuleSet rules = list->rules();
                Preferences::setSortKey(m_defaults, rules.sort);
                Preferences::setSortAscending(m_defaults, rules.ascending);
            }
        }
    }
    scheduleRecompute();
}

void ShortcutCollectionView::recompute()
{
    m_pending = false;
    ++m_recomputes;
    SectionInputs in;
    in.section = m_navigation.effectiveSection();
    in.includeSubfolders = Preferences::includeSubfolders(m_defaults);
    in.sortKey = Preferences::sortKey(m_defaults);
    in.sortAscending = Preferences::sortAscending(m_defaults);
    in.sortKeys = &SortKeys::of(m_context);
    // The section in display order before the search: a keystroke only filters it again. A
    // stable order keeps any subset in the same order, so this is what ordering the kept ones gives.
    // Another window of the store that recomputed in this turn has made it already.
    try {
        const SectionLists::Contents& contents = SectionLists::of(m_context).contents(in);
        in = contents.inputs;
        m_sectionItems = contents.items;
    } catch (const StoreError&) {
        // A failed fetch shows as an empty library.
        m_sectionItems.clear();
    }
    m_listStale = false;
    m_sortKey = in.sortKey;
    m_storeHasShortcuts = !in.shortcuts.isEmpty();

    const QString title = SectionContents::title(in);
    m_title->setText(title);
    m_title->setToolTip(ShownText::forRichText(title));
    fitHeader();
    showWindowTitle();
    showSearched(in.section);
}

void ShortcutCollectionView::showWindowTitle()
{
    if (m_title && window() != this)
        window()->setWindowTitle(ShownText::forWindowTitle(m_title->text()));
}

bool ShortcutCollectionView::event(QEvent* event)
{
    // The first list is made before the view is placed in its window: the window takes the
    // section's title as soon as it holds the view, and again when it is shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        showWindowTitle();
    return QWidget::event(event);
}

void ShortcutCollectionView::showSearched(const LibrarySection& section)
{
    m_searchStale = false;
    const QString searchText = m_search->text();
    const QString query = SectionContents::searchQuery(searchText);
    m_propertiesRead = SectionContents::propertiesRead(section, m_sortKey, !query.isEmpty());
    const QList<ShortcutItem*> visible = query.isEmpty() ? m_sectionItems : m_searchTexts->filter(m_sectionItems, query);
    m_count->setText(SectionContents::countText(visible.size()));

    // Syncs and icon rounds redraw often: the reader stays where they were, unless the section changed.
    const bool sameSection = section == m_shownSection;
    m_shownSection = section;
    const int scrolled = m_view->verticalScrollBar()->value();
    m_updating = true;
    const bool reset = m_model->setItems(visible);
    m_updating = false;
    if (reset && sameSection) {
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scrolled);
    } else if (!sameSection) {
        // Another section is another list: it starts at its top.
        m_view->verticalScrollBar()->setValue(0);
    }
    // A reset redraws everything anyway; otherwise only what looks different.
    if (reset) {
        m_viewStale = false;
        m_touched.clear();
    } else {
        repaintTouched();
    }
    if (visible.isEmpty()) {
        m_emptyState = EmptyState::make(m_storeHasShortcuts, searchText, section);
        m_emptySymbol->setPixmap(SymbolCatalogue::icon(m_emptyState->symbol, BrowseStyle::tertiary(palette())).pixmap(48, 48));
        m_emptyTitle->setText(m_emptyState->title);
        m_emptyDescription->setText(m_emptyState->description);
        m_emptyButton->setVisible(m_emptyState->offersSync);
        m_body->setCurrentWidget(m_empty);
    } else {
        m_emptyState.reset();
        m_body->setCurrentWidget(m_view);
    }
    selectFromNavigation();
    updateSpinner();
}

void ShortcutCollectionView::selectFromNavigation()
{
    m_updating = true;
    const bool autoScroll = m_view->hasAutoScroll();
    m_view->setAutoScroll(false);
    const int row = m_model->rowOf(m_navigation.selectedShortcut());
    if (row >= 0)
        m_view->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    else
        m_view->clearSelection();
    m_view->setAutoScroll(autoScroll);
    m_updating = false;
    // The delegate draws the navigation's selection: the cells it leaves and enters change.
    const ShortcutItem* selected = m_navigation.selectedShortcut();
    if (selected != m_paintedSelection) {
        repaintRows({m_model->rowOf(m_paintedSelection), row});
        m_paintedSelection = selected;
    }
}

void ShortcutCollectionView::updateSpinner()
{
    // Only a handful of shortcuts run at once: nothing running costs no pass over the list.
    QList<int> rows;
    const QSet<QString> running = m_services.runningIdentifiers();
    if (!running.isEmpty()) {
        const QList<ShortcutItem*>& items = m_model->items();
        for (int row = 0; row < items.size(); ++row)
            if (!items[row]->isDeleted() && running.contains(items[row]->identifier()))
                rows << row;
    }
    // Cells that stopped running lose their spinner, cells that started gain one.
    repaintRows(m_runningRows);
    m_runningRows = rows;
    repaintRows(m_runningRows);
    SpinnerClock::shared().setSpinning(this, !m_runningRows.isEmpty());
}

void ShortcutCollectionView::repaintRows(const QList<int>& rows)
{
    QWidget* viewport = m_view->viewport();
    QList<QRect> cells;
    for (int row : rows)
        if (row >= 0 && row < m_model->rowCount()) {
            const QRect cell = m_view->visualRect(m_model->index(row));
            if (cell.intersects(viewport->rect()))
                cells << cell;
        }
    // Many cells are drawn within one rectangle around them: a clip of many pieces sends every
    // picture through the painter's slow path.
    constexpr qsizetype pieces = 4;
    if (cells.size() > pieces) {
        QRect around;
        for (const QRect& cell : std::as_const(cells))
            around |= cell;
        viewport->update(around);
        return;
    }
    for (const QRect& cell : std::as_const(cells))
        viewport->update(cell);
}

QModelIndex ShortcutCollectionView::indexOf(const ShortcutItem* item) const
{
    const int row = m_model->rowOf(item);
    return row >= 0 ? m_model->index(row) : QModelIndex();
}

QRectF ShortcutCollectionView::runButtonRect(const QModelIndex& index) const
{
    const QRect cell = m_view->visualRect(index);
    const TileGeometry g = TileGeometry::forWidth(m_delegate->tileWidth);
    return g.cornerRect(m_delegate->cardOrigin(cell));
}

bool ShortcutCollectionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip && m_mode == ViewMode::grid) {
        const QPointF pos = static_cast<QHelpEvent*>(event)->pos();
        const QModelIndex index = m_view->indexAt(pos.toPoint());
        ShortcutItem* item = m_model->itemAt(index.row());
        if (item && index == m_delegate->hovered && !m_services.isRunning(item->identifier())
            && runButtonRect(index).contains(pos)) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), ShownText::forRichText(TileModel::runHelp(ShownText::oneLine(item->name()))),
                               m_view->viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (watched == m_view->viewport()) {
        // Hover follows the card's rounded shape, not its cell's spacing or the corners outside it.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove || event->type() == QEvent::Leave
            || event->type() == QEvent::HoverLeave) {
            QPersistentModelIndex hovered;
            if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
                const QPointF pos = event->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(event)->position()
                                                                       : static_cast<QHoverEvent*>(event)->position();
                const QModelIndex index = m_view->indexAt(pos.toPoint());
                if (index.isValid() && m_mode == ViewMode::grid) {
                    const TileGeometry g = TileGeometry::forWidth(m_delegate->tileWidth);
                    if (g.cardShape(m_delegate->cardOrigin(m_view->visualRect(index))).contains(pos))
                        hovered = index;
                }
            }
            if (hovered != m_delegate->hovered) {
                const QModelIndex old = m_delegate->hovered;
                m_delegate->hovered = hovered;
                if (old.isValid())
                    m_view->viewport()->update(m_view->visualRect(old));
                if (hovered.isValid())
                    m_view->viewport()->update(m_view->visualRect(hovered));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutCollectionView::promptForInput(ShortcutItem* item)
{
    if (!item)
        return;
    const PersistentId id = item->persistentId();
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = RunWithInput::title(ShownText::oneLine(item->name()));
    dialog->setWindowTitle(ShownText::forWindowTitle(title));
    dialog->setLabelText(ShownText::forRichText(RunWithInput::message()));
    dialog->setTextValue(QString());
    // An alert shows its title inside, above the message: window managers may show no title bar.
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("runWithInputTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(BrowseStyle::withWeight(BrowseStyle::body(), QFont::Bold));
    heading->setWordWrap(true);
    // The dialog builds its column on the first question about its size; the heading goes on
    // top of it, so it is laid out with the message instead of drawn over it.
    dialog->sizeHint();
    if (auto* column = qobject_cast<QBoxLayout*>(dialog->layout()))
        column->insertWidget(0, heading);
    else
        delete heading;
    if (auto* field = dialog->findChild<QLineEdit*>()) {
        field->setPlaceholderText(RunWithInput::fieldTitle());
        field->setAccessibleName(RunWithInput::fieldTitle());
    }
    dialog->setOkButtonText(tr("Run"));
    dialog->setCancelButtonText(tr("Cancel"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QInputDialog::textValueSelected, this, [this, id](const QString& text) {
        if (ShortcutItem* target = m_context.find<ShortcutItem>(id))
            m_services.run(*target, text);
    });
    dialog->open();
    if (onInputDialog)
        onInputDialog(dialog);
}

QPixmap ShortcutCollectionView::dragPicture(const QModelIndex& index, QRect* area) const
{
    const QRect cell = m_view->visualRect(index);
    QRectF shape;
    qreal radius = 6;
    if (m_mode == ViewMode::grid) {
        const TileGeometry g = TileGeometry::forWidth(m_delegate->tileWidth);
        shape = g.card(m_delegate->cardOrigin(cell));
        radius = g.cornerRadius;
    } else {
        shape = QRectF(cell).adjusted(8, 2, -8, -2);
    }
    const QRect bounds = shape.toAlignedRect();
    *area = bounds;
    const qreal ratio = m_view->devicePixelRatioF();
    QPixmap picture(bounds.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-bounds.topLeft());
    // The picture is the rounded card or row alone; outside it the desktop shows through.
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    painter.setClipPath(outline);
    if (m_mode == ViewMode::list)
        painter.fillPath(outline, m_view->palette().color(QPalette::Base));
    QStyleOptionViewItem option;
    option.initFrom(m_view->viewport());
    option.rect = cell;
    m_delegate->paint(&painter, option, index);
    return picture;
}

void ShortcutCollectionView::startDrag(const QModelIndex& index, QPoint pressed)
{
    if (!m_model->itemAt(index.row()))
        return;
    auto* drag = new QDrag(m_view);
    drag->setMimeData(m_model->mimeData({index}));
    QRect area;
    drag->setPixmap(dragPicture(index, &area));
    drag->setHotSpot(area.contains(pressed) ? pressed - area.topLeft() : QPoint(area.width() / 2, area.height() / 2));
    if (onDrag)
        onDrag(drag);
    // Filing or tagging adds: the shortcut stays where it is shown.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ShortcutCollectionView::fillContextMenu(QMenu* menu, ShortcutItem* item)
{
    if (!item)
        return;
    ShortcutContextMenu::fill(menu, *item, m_context, m_navigation, m_services,
                              [this](ShortcutItem* target) { promptForInput(target); });
}
