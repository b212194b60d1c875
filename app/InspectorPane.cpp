/*
 * Builds a stack of two pages, the placeholder at index 0 and the details at index 1, and switches
 * between them as the navigation's selection changes. Each change leads to refresh, which reads
 * the selection again and either shows the placeholder, hands the item to the installed detail
 * callback, or fills the built-in labels. The page indexes are fixed by the order of insertion,
 * and both refresh and showsPlaceholder rely on them.
 */
#include "app/InspectorPane.h"

#include "app/LibraryNavigation.h"
#include "app/Symbols.h"
#include "model/ShortcutItem.h"
#include "model/LibraryFolder.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A QLabel guesses the format by default; a shortcut name such as "<b>x</b>" must appear as
    // typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

InspectorPane::InspectorPane(LibraryNavigation& navigation, QWidget* parent)
    : QWidget(parent)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("inspectorPane"));
    setMinimumWidth(320);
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
    // Relative to the label's own font, so it follows the system size: 10 points become 13.5.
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
    // Lets the placeholder take the full width of the viewport, which the centred labels need, and
    // scroll when the pane is too low.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(scroll);

    // A shortcut selected: its icon, name and a few facts.
    auto* details = new QWidget;
    auto* d = new QVBoxLayout(details);
    d->setContentsMargins(24, 28, 24, 24);
    d->setSpacing(6);
    m_icon = new QLabel(details);
    m_icon->setAlignment(Qt::AlignHCenter);
    m_name = plainLabel(QString(), details);
    m_name->setFont(big);
    m_name->setAlignment(Qt::AlignHCenter);
    m_name->setWordWrap(true);
    m_subtitle = plainLabel(QString(), details);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_facts = plainLabel(QString(), details);
    m_facts->setWordWrap(true);
    d->addWidget(m_icon);
    d->addWidget(m_name);
    d->addWidget(m_subtitle);
    d->addSpacing(14);
    d->addWidget(m_facts);
    d->addStretch(1);
    // Must be the second page added: setDetailView takes out whatever sits at index 1.
    m_stack->addWidget(details);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(&navigation, &LibraryNavigation::selectedShortcutChanged, this, &InspectorPane::refresh);
    refresh();
}

bool InspectorPane::showsPlaceholder() const
{
    return m_stack->currentIndex() == 0;
}

// Takes over `view`: the stack becomes its parent, and a later call deletes it as the page being
// replaced. `show` must be callable, because without it refresh would fall back to the built-in
// labels, which go away with the first page replaced here.
void InspectorPane::setDetailView(QWidget* view, std::function<void(ShortcutItem*)> show)
{
    QWidget* plain = m_stack->widget(1);
    // removeWidget only takes the page out of the stack without deleting it, hence the
    // deleteLater.
    m_stack->removeWidget(plain);
    plain->deleteLater();
    m_stack->addWidget(view);
    // Set before refresh, which would otherwise still write to the old labels.
    m_showDetail = std::move(show);
    refresh();
}

void InspectorPane::refresh()
{
    ShortcutItem* item = m_navigation.selectedShortcut();
    if (!item) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_showDetail) {
        // Filled before the page is switched, so the previous item is not shown first.
        m_showDetail(item);
        m_stack->setCurrentIndex(1);
        return;
    }
    m_icon->setPixmap(Symbols::shortcutIcon(*item, 72));
    m_name->setText(item->name());
    m_subtitle->setText(item->subtitle());
    // A hidden label takes no room in the layout, so an empty subtitle leaves no gap.
    m_subtitle->setVisible(!item->subtitle().isEmpty());
    QStringList facts;
    // The default locale groups digits, so 1234 runs read "1,234" in US English.
    const QLocale locale;
    facts << QStringLiteral("Actions: %1").arg(locale.toString(item->actionCount()));
    facts << QStringLiteral("Runs: %1").arg(locale.toString(item->runCount()));
    if (auto last = item->lastRunAt())
        facts << QStringLiteral("Last run: %1").arg(locale.toString(last->toLocalTime(), QLocale::ShortFormat));
    if (LibraryFolder* folder = item->folder())
        facts << QStringLiteral("Folder: %1").arg(folder->name());
    if (!item->nativeFolderName().isEmpty())
        facts << QStringLiteral("Shortcuts folder: %1").arg(item->nativeFolderName());
    m_facts->setText(facts.join(QLatin1Char('\n')));
    m_stack->setCurrentIndex(1);
}
