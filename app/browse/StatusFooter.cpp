/*
 * Turns the sync state into a small content value and shows it as a row of labels, a progress bar
 * and link buttons. Refreshing rebuilds that value from the services and then sets texts and
 * visibility from it; it runs at construction, on sync status changes, after coalesced record
 * changes, after the database button is used and each minute. Whether some shortcut lacks an icon
 * takes a search through the records, so the answer is cached, and record signals only adjust or
 * drop that cache until the next refresh asks again.
 */
#include "app/browse/StatusFooter.h"

#include "app/browse/BrowseStyle.h"
#include "app/browse/ElidedText.h"
#include "app/browse/RelativeDate.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/SpinnerClock.h"
#include "model/ShortcutItem.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// Phases are tested in order, and the first two return early, leaving the summary and both offers
// at their empty defaults. Falling through both leaves the kind at idle.
FooterContent FooterContent::make(const SyncStatus& status, bool hasFolderAccess,
                                  const std::function<bool()>& anyPresentWithoutIcon, const QDateTime& now)
{
    FooterContent c;
    if (status.phase.isSyncing()) {
        c.kind = Kind::syncing;
        c.text = QCoreApplication::translate("FooterContent", "Syncing with Shortcuts…");
        return c;
    }
    if (status.phase.isIcons()) {
        c.kind = Kind::icons;
        const QLocale locale;
        c.progressValue = status.phase.done;
        // A total of 0 would give QProgressBar the range 0 to 0, which it shows as a busy
        // indicator; with 1 the bar is simply empty. The text still shows the real total.
        c.progressMaximum = std::max(status.phase.total, 1);
        c.text = QCoreApplication::translate("FooterContent", "Loading icons %1 of %2")
                     .arg(locale.toString(status.phase.done), locale.toString(status.phase.total));
        return c;
    }
    c.text = status.lastSyncDate
        ? QCoreApplication::translate("FooterContent", "Synced %1").arg(RelativeDate::text(*status.lastSyncDate, now))
        : QCoreApplication::translate("FooterContent", "Not synced yet");
    if (status.lastSummary)
        c.summary = status.lastSummary->summaryText();
    c.offerDatabase = !hasFolderAccess;
    // The callback comes last because it may search all shortcuts: it runs only if fetching is
    // blocked, and an empty function counts as no offer.
    c.offerHelper = status.iconFetchBlocked && anyPresentWithoutIcon && anyPresentWithoutIcon();
    return c;
}

namespace {
// Turns with the shared clock, and only while it is on screen.
class MiniSpinner : public QWidget {
public:
    explicit MiniSpinner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("footerSpinner"));
        setFixedSize(12, 12);
        connect(&SpinnerClock::shared(), &SpinnerClock::ticked, this, [this] {
            // The tick reaches this widget even while it is hidden, when another client keeps the
            // clock going; only a registered spinner repaints.
            if (SpinnerClock::shared().isSpinning(this))
                update();
        });
    }

protected:
    // Show and hide events register and release the widget, so the setVisible call in refresh is
    // enough to start or stop it.
    void showEvent(QShowEvent*) override { SpinnerClock::shared().setSpinning(this, true); }
    void hideEvent(QHideEvent*) override { SpinnerClock::shared().setSpinning(this, false); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ShortcutTilePainter::paintSpinner(p, QRectF(rect()), BrowseStyle::secondary(palette()), SpinnerClock::shared().phase());
    }
};

QLabel* captionLabel(QWidget* parent, const QString& text = {})
{
    // At the column's narrowest the texts are cut with an ellipsis, never mid-letter.
    auto* l = new ElidedLabel(text, parent);
    // Plain text keeps QLabel from guessing that a string is rich text and interpreting markup in
    // it.
    l->setTextFormat(Qt::PlainText);
    l->setFont(BrowseStyle::caption());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, BrowseStyle::secondary(p));
    l->setPalette(p);
    return l;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new ElidingButton<QPushButton>(Qt::ElideRight, parent);
    b->setFullText(text);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrowseStyle::caption());
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); text-align: left; }"
                                    "QPushButton:hover { text-decoration: underline; }"));
    return b;
}
} // namespace

StatusFooter::StatusFooter(ObjectContext& context, BrowseServices& services, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_services(services)
{
    setObjectName(QStringLiteral("statusFooter"));
    m_spinner = new MiniSpinner(this);
    m_progress = new QProgressBar(this);
    m_progress->setFixedWidth(110);
    m_progress->setFixedHeight(6);
    m_progress->setTextVisible(false);
    m_text = captionLabel(this);
    // What the sync is doing, or did, is the last text to give way.
    m_text->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_summarySeparator = captionLabel(this, QStringLiteral("\u00B7"));
    m_summary = captionLabel(this);
    m_databaseSeparator = captionLabel(this, QStringLiteral("\u00B7"));
    m_database = linkButton(FooterContent::databaseOfferText(), this);
    m_helperSeparator = captionLabel(this, QStringLiteral("\u00B7"));
    m_helper = linkButton(FooterContent::helperOfferText(), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(12);
    for (QWidget* w : std::initializer_list<QWidget*>{m_spinner, m_progress, m_text, m_summarySeparator, m_summary,
                                                      m_databaseSeparator, m_database, m_helperSeparator, m_helper})
        layout->addWidget(w, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, keeping the row at the left edge.
    layout->addStretch(1);

    connect(m_database, &QPushButton::clicked, this, [this] {
        if (m_services.chooseShortcutsFolder())
            m_services.applyDatabaseMetadata();
        // Runs even when no folder was chosen; after a successful choice it reads the folder
        // access again, which decides whether the offer stays.
        refresh();
    });
    connect(m_helper, &QPushButton::clicked, this, [this] { m_services.runHelperShortcut(); });
    connect(&services, &BrowseServices::syncStatusChanged, this, &StatusFooter::refresh);
    // The answer to "any present shortcut without an icon?" is kept: writes to icons and
    // missing marks, inserts and deletes are what can change it.
    connect(&context, &ObjectContext::objectChanged, this, &StatusFooter::noteChange);
    // Inserts and removals concern no single property; -1 passes the property filter in
    // noteChange.
    connect(&context, &ObjectContext::objectInserted, this, [this](StoredObject* o) { noteChange(o, -1); });
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* o) { noteChange(o, -1); });
    // noteChange touches only the cached answer; the visible footer follows here, once for a batch
    // of changes.
    connect(&context, &ObjectContext::changesCoalesced, this, &StatusFooter::refresh);
    // The relative date is written anew each minute.
    auto* minute = new QTimer(this);
    minute->setInterval(60 * 1000);
    connect(minute, &QTimer::timeout, this, &StatusFooter::refresh);
    minute->start();
    // Must stay after the widgets are created, since refresh uses them all.
    refresh();
}

void StatusFooter::refresh()
{
    m_content = FooterContent::make(m_services.syncStatus(), m_services.hasFolderAccess(),
                                    [this] { return anyPresentWithoutIcon(); });
    const bool idle = m_content.kind == FooterContent::Kind::idle;
    m_spinner->setVisible(m_content.kind == FooterContent::Kind::syncing);
    m_progress->setVisible(m_content.kind == FooterContent::Kind::icons);
    // The maximum goes first because QProgressBar ignores a value outside its current range. The
    // value is capped for the same reason: 5 done of 3 is set as 3.
    m_progress->setMaximum(m_content.progressMaximum);
    m_progress->setValue(std::min(m_content.progressValue, m_content.progressMaximum));
    m_text->setText(m_content.text);
    m_summarySeparator->setVisible(idle && m_content.summary.has_value());
    m_summary->setVisible(idle && m_content.summary.has_value());
    m_summary->setText(m_content.summary.value_or(QString()));
    m_databaseSeparator->setVisible(idle && m_content.offerDatabase);
    m_database->setVisible(idle && m_content.offerDatabase);
    m_helperSeparator->setVisible(idle && m_content.offerHelper);
    m_helper->setVisible(idle && m_content.offerHelper);
}

namespace {
// Shortcuts marked missing do not count, so they alone never bring up the helper offer.
bool lacksIcon(const ShortcutItem& item)
{
    return !item.isDeleted() && !item.hasIconData() && !item.isMissing();
}
} // namespace

// Updates the cached answer without a search where it can. While the answer is unknown nothing
// needs doing, as the next question searches anyway. While it is "some", changes to other
// shortcuts are ignored, because the witness still proves it.
void StatusFooter::noteChange(StoredObject* object, int property)
{
    // The signals carry objects of any entity, so this check must precede the static_cast.
    if (&object->entity() != &ShortcutItem::entityDescription())
        return;
    const auto* item = static_cast<const ShortcutItem*>(object);
    if (property >= 0 && property != ShortcutItem::IconData && property != ShortcutItem::IsMissing)
        return;
    if (m_withoutIcon == Answer::some && item == m_witness) {
        // The one found may have its icon now.
        m_withoutIcon = Answer::unknown;
    } else if (m_withoutIcon == Answer::none && lacksIcon(*item)) {
        // One shortcut lacking an icon settles the answer, so "none" becomes "some" with this item
        // as witness and no search.
        m_withoutIcon = Answer::some;
        m_witness = item;
    }
}

bool StatusFooter::anyPresentWithoutIcon()
{
    if (m_withoutIcon == Answer::unknown) {
        ++m_scans;
        // Assumes "none" until the loop finds a shortcut without an icon, so an empty fetch also
        // gives "none". The first find ends the search and becomes the witness that noteChange
        // compares by address.
        m_withoutIcon = Answer::none;
        for (const ShortcutItem* item : m_context.fetchOrNone<ShortcutItem>())
            if (lacksIcon(*item)) {
                m_withoutIcon = Answer::some;
                m_witness = item;
                break;
            }
    }
    return m_withoutIcon == Answer::some;
}

void StatusFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A background slightly darker than the window, with a faint one-pixel line along the top
    // edge; both derive from the palette and so follow the theme.
    p.fillRect(rect(), palette().color(QPalette::Window).darker(103));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    p.fillRect(QRect(0, 0, width(), 1), line);
}
