/*
 * Builds the two-page column that follows the navigation's selected shortcut. A change of
 * selection arrives as a signal and leads to refresh, which reads the selection again, hands a
 * shortcut to the showItem callback and picks the page. The stacked widget's current index is the
 * only record of which page is up, so showsPlaceholder asks it directly.
 */
#include "app/SelectionPane.h"

#include "app/LibraryNavigation.h"
#include "app/Symbols.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

SelectionPane::SelectionPane(LibraryNavigation& navigation, QWidget* detailView, ShowItem showItem, QWidget* parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_showItem(std::move(showItem))
{
    setObjectName(QStringLiteral("inspectorPane"));
    setMinimumWidth(320);
    // The order of the two addWidget calls is the page number used everywhere else: 0 is the
    // placeholder, 1 is the detail view. Swapping them would invert both refresh and
    // showsPlaceholder.
    m_stack = new QStackedWidget(this);

    // Nothing selected: the unavailable-content placeholder, 80 points from the top.
    auto* placeholder = new QWidget;
    auto* p = new QVBoxLayout(placeholder);
    p->setContentsMargins(24, 80, 24, 24);
    p->setSpacing(8);
    auto* symbol = new QLabel(placeholder);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("square.grid.2x2"), 44, placeholder->palette().color(QPalette::PlaceholderText)));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* title = plainLabel(placeholderTitle(), placeholder);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    auto* description = plainLabel(placeholderDescription(), placeholder);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    p->addWidget(symbol);
    p->addWidget(title);
    p->addWidget(description);
    p->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(placeholder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(scroll);

    // A shortcut selected: the detail view.
    m_stack->addWidget(detailView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(&navigation, &LibraryNavigation::selectedShortcutChanged, this, &SelectionPane::refresh);
    // The signal reports later changes only, so the starting page is set here, once both pages
    // exist.
    refresh();
}

bool SelectionPane::showsPlaceholder() const
{
    return m_stack->currentIndex() == 0;
}

// The item is handed over before the page is turned, so the detail view already holds the new
// shortcut when it appears. showItem must be callable, as an empty std::function throws when
// invoked.
void SelectionPane::refresh()
{
    ShortcutItem* item = m_navigation.selectedShortcut();
    if (!item) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_showItem(item);
    m_stack->setCurrentIndex(1);
}
