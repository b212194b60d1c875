/*
 * Builds the collection's row of tool buttons and keeps it in step with the preferences, the
 * selection and the sync status. Clicks write to the preferences, the item, the navigation or the
 * services; refresh() then derives the look of the buttons from those sources, so the widget keeps
 * no copy of that state. Signals from the same sources call refresh() too, which covers changes
 * made elsewhere. The two menus are filled only as they open, and the shared SpinnerClock animates
 * the sync button between refreshes.
 */
#include "app/browse/CollectionToolbar.h"

#include "app/LibraryNavigation.h"
#include "app/Preferences.h"
#include "app/browse/BrowseServices.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/SpinnerClock.h"
#include "model/ShortcutItem.h"
#include "platform/SymbolCatalogue.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace SortLabels {

namespace {
// The sort menu's fixed texts, for translation.
struct Texts {
    // Gives this plain struct a tr() with the context "SortLabels", since free functions have
    // none.
    Q_DECLARE_TR_FUNCTIONS(SortLabels)
};
} // namespace

QString title(ShortcutSort key)
{
    switch (key.key()) {
    case ShortcutSort::libraryOrder: return Texts::tr("Shortcuts Order");
    case ShortcutSort::name: return Texts::tr("Name");
    case ShortcutSort::dateAdded: return Texts::tr("Date Added");
    case ShortcutSort::modified: return Texts::tr("Last Modified");
    case ShortcutSort::lastRun: return Texts::tr("Last Run");
    case ShortcutSort::actionCount: return Texts::tr("Action Count");
    case ShortcutSort::runCount: return Texts::tr("Run Count");
    }
    return {};
}

QString orderLabel(ShortcutSort key, bool ascending)
{
    switch (key.key()) {
    case ShortcutSort::libraryOrder: return ascending ? Texts::tr("As in Shortcuts") : Texts::tr("Reversed");
    case ShortcutSort::name: return ascending ? Texts::tr("A to Z") : Texts::tr("Z to A");
    default: return ascending ? Texts::tr("Oldest First") : Texts::tr("Newest First");
    }
}

QString help(ShortcutSort key)
{
    return Texts::tr("Sort by %1").arg(title(key));
}

} // namespace SortLabels

// With nothing selected the favorite button gets the hollow star and the "Add to Favorites" text,
// the same as for an item that is not a favorite; hasSelection is what disables it.
ToolbarState ToolbarState::make(ShortcutSort key, bool syncing, const ShortcutItem* selected)
{
    ToolbarState s;
    s.sortHelp = SortLabels::help(key);
    s.syncing = syncing;
    s.hasSelection = selected != nullptr;
    const bool favorite = selected && selected->isFavorite();
    s.favoriteSymbol = favorite ? QStringLiteral("star.fill") : QStringLiteral("star");
    s.favoriteHelp = favorite ? QCoreApplication::translate("ToolbarState", "Remove from Favorites") : QCoreApplication::translate("ToolbarState", "Add to Favorites");
    return s;
}

namespace SortChoice {
void chooseKey(UserDefaults& defaults, ShortcutSort key)
{
    // Read before the new key is stored, or the comparison below would always find them equal.
    // Choosing the current key again keeps the user's direction; choosing another starts from that
    // key's default one.
    const ShortcutSort previous = Preferences::sortKey(defaults);
    Preferences::setSortKey(defaults, key);
    if (previous.key() != key.key())
        Preferences::setSortAscending(defaults, key.defaultAscending());
}
} // namespace SortChoice

namespace {
QToolButton* toolButton(const QString& text, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(SymbolCatalogue::icon(symbol));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button shows only its icon, so the text is given to assistive tools as its name.
    b->setAccessibleName(text);
    return b;
}
} // namespace

CollectionToolbar::CollectionToolbar(ObjectContext& context, LibraryNavigation& navigation, UserDefaults& defaults,
                                     BrowseServices& services, MenuFiller fillMenu, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_navigation(navigation)
    , m_defaults(defaults)
    , m_services(services)
    , m_fillMenu(std::move(fillMenu))
{
    setObjectName(QStringLiteral("collectionToolbar"));
    // Hides the small arrow that Qt draws on buttons that have a menu.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_sort = toolButton(tr("Sort"), QStringLiteral("arrow.up.arrow.down"), QString(), this);
    m_sortMenu = new QMenu(this);
    m_sort->setMenu(m_sortMenu);
    m_sort->setPopupMode(QToolButton::InstantPopup);
    // Rebuilt at each opening, so the check marks and order labels match the preferences at that
    // moment.
    connect(m_sortMenu, &QMenu::aboutToShow, this, &CollectionToolbar::rebuildSortMenu);

    m_grid = toolButton(tr("Grid"), QStringLiteral("square.grid.2x2"), tr("Grid or list"), this);
    m_list = toolButton(tr("List"), QStringLiteral("list.bullet"), tr("Grid or list"), this);
    for (QToolButton* b : {m_grid, m_list})
        b->setCheckable(true);
    // A click toggles the button's own check mark first, so clicking the mode already in use would
    // uncheck it. The explicit refresh() sets both buttons from the stored mode, whether or not
    // that mode changed.
    connect(m_grid, &QToolButton::clicked, this, [this] { Preferences::setViewMode(m_defaults, ViewMode::grid); refresh(); });
    connect(m_list, &QToolButton::clicked, this, [this] { Preferences::setViewMode(m_defaults, ViewMode::list); refresh(); });

    m_sync = toolButton(tr("Sync"), QStringLiteral("arrow.triangle.2.circlepath"),
                        tr("Sync with Shortcuts (Ctrl+R)"), this);
    connect(m_sync, &QToolButton::clicked, this, [this] { m_services.sync(); });

    m_details = toolButton(tr("Details"), QStringLiteral("sidebar.trailing"),
                           tr("Show or hide the details pane"), this);
    connect(m_details, &QToolButton::clicked, this, [this] { m_navigation.toggleInspector(); });

    m_favorite = toolButton(tr("Favorite"), QStringLiteral("star"), QString(), this);
    // The selection is looked up at the click, not captured, so the change goes to the item
    // selected now. It is saved at once, and refresh() then shows the item's actual state.
    connect(m_favorite, &QToolButton::clicked, this, [this] {
        if (ShortcutItem* item = m_navigation.selectedShortcut()) {
            item->setIsFavorite(!item->isFavorite());
            m_context.trySave();
        }
        refresh();
    });

    m_more = toolButton(tr("More"), QStringLiteral("ellipsis.circle"), QString(), this);
    m_moreMenu = new QMenu(this);
    m_more->setMenu(m_moreMenu);
    m_more->setPopupMode(QToolButton::InstantPopup);
    connect(m_moreMenu, &QMenu::aboutToShow, this, &CollectionToolbar::rebuildMoreMenu);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_sort);
    layout->addSpacing(6);
    layout->addWidget(m_grid);
    layout->addWidget(m_list);
    layout->addSpacing(6);
    layout->addWidget(m_sync);
    layout->addWidget(m_details);
    layout->addWidget(m_favorite);
    layout->addWidget(m_more);

    SpinnerClock& clock = SpinnerClock::shared();
    // The clock is shared, so ticks can arrive while this toolbar is not spinning; the check keeps
    // them from replacing the still sync icon.
    connect(&clock, &SpinnerClock::ticked, this, [this] {
        if (SpinnerClock::shared().isSpinning(this))
            m_sync->setIcon(ShortcutTilePainter::spinnerIcon(SpinnerClock::shared().step(), palette().color(QPalette::WindowText)));
    });
    connect(&services, &BrowseServices::syncStatusChanged, this, &CollectionToolbar::refresh);
    // The sort direction is not listened for because no button shows it; the sort menu reads it
    // when opened.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::sortKeyKey) || key == QLatin1String(Preferences::viewModeKey))
            refresh();
    });
    connect(&navigation, &LibraryNavigation::selectedShortcutChanged, this, &CollectionToolbar::refresh);
    // Catches edits made outside the toolbar, such as the selected item becoming a favorite
    // elsewhere.
    connect(&context, &ObjectContext::changesCoalesced, this, &CollectionToolbar::refresh);
    refresh();
}

void CollectionToolbar::refresh()
{
    const ToolbarState s = ToolbarState::make(Preferences::sortKey(m_defaults), m_services.syncStatus().phase.isSyncing(),
                                              m_navigation.selectedShortcut());
    m_sort->setToolTip(s.sortHelp);
    const bool grid = Preferences::viewMode(m_defaults) == ViewMode::grid;
    // setChecked() does not emit clicked, so setting the pair here does not run the handlers that
    // write the view mode.
    m_grid->setChecked(grid);
    m_list->setChecked(!grid);
    m_sync->setEnabled(!s.syncing);
    // While syncing, the ticks supply the icon. Once it ends, spinning is switched off and the
    // still symbol put back, or the last spinner frame would stay on the button.
    SpinnerClock::shared().setSpinning(this, s.syncing);
    if (!s.syncing)
        m_sync->setIcon(SymbolCatalogue::icon(QStringLiteral("arrow.triangle.2.circlepath")));
    m_favorite->setEnabled(s.hasSelection);
    m_favorite->setIcon(SymbolCatalogue::icon(s.favoriteSymbol));
    m_favorite->setToolTip(s.favoriteHelp);
    m_more->setEnabled(s.hasSelection);
}

void CollectionToolbar::rebuildSortMenu()
{
    m_sortMenu->clear();
    const ShortcutSort current = Preferences::sortKey(m_defaults);
    const bool ascending = Preferences::sortAscending(m_defaults);
    m_sortMenu->addSection(tr("Sort By"));
    auto* keys = new QActionGroup(m_sortMenu);
    for (ShortcutSort key : ShortcutSort::allCases()) {
        QAction* a = m_sortMenu->addAction(SortLabels::title(key));
        a->setCheckable(true);
        a->setChecked(key.key() == current.key());
        keys->addAction(a);
        // The key is captured by value because the loop variable is gone by the time the action is
        // triggered.
        connect(a, &QAction::triggered, this, [this, key] { SortChoice::chooseKey(m_defaults, key); });
    }
    m_sortMenu->addSection(tr("Order"));
    auto* order = new QActionGroup(m_sortMenu);
    for (bool value : {true, false}) {
        // The wording follows the current key: sorting by name offers "A to Z" and "Z to A", while
        // library order offers "As in Shortcuts" and "Reversed".
        QAction* a = m_sortMenu->addAction(SortLabels::orderLabel(current, value));
        a->setCheckable(true);
        a->setChecked(value == ascending);
        order->addAction(a);
        connect(a, &QAction::triggered, this, [this, value] { Preferences::setSortAscending(m_defaults, value); });
    }
}

// The entries come from the callback given to the constructor, for the item selected as the menu
// opens. Clearing comes first, so entries for an earlier selection never remain, even when there
// is no item or no callback and the menu stays empty.
void CollectionToolbar::rebuildMoreMenu()
{
    m_moreMenu->clear();
    if (ShortcutItem* item = m_navigation.selectedShortcut(); item && m_fillMenu)
        m_fillMenu(m_moreMenu, item);
}
