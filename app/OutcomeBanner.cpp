#include "app/OutcomeBanner.h"

#include "app/Symbols.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int maxCardWidth = 520;
constexpr int padding = 14;
constexpr int bottomGap = 20;
constexpr int detailLines = 4;

// The text cut to at most `lines` wrapped lines, the last one ending in an ellipsis when cut.
QString elideToLines(const QString& text, const QFont& font, int width, int lines)
{
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int length = line.textLength();
        if (i == lines - 1 && start + length < text.size()) {
            QFontMetrics metrics(font);
            out += metrics.elidedText(text.mid(start).simplified(), Qt::ElideRight, width);
            break;
        }
        out += text.mid(start, length);
    }
    layout.endLayout();
    return out;
}
} // namespace

OutcomeBannerContent OutcomeBannerContent::of(const RunOutcomeSummary& outcome)
{
    OutcomeBannerContent c;
    c.isFailure = outcome.error.has_value();
    c.symbolName = c.isFailure ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
    c.title = c.isFailure ? outcome.shortcutName + QStringLiteral(" failed") : QStringLiteral("Ran ") + outcome.shortcutName;
    const std::optional<QString>& detail = c.isFailure ? outcome.error : outcome.output;
    if (detail && !detail->isEmpty())
        c.detail = *detail;
    return c;
}

OutcomeBannerState::OutcomeBannerState(std::optional<QUuid> initialOutcomeId, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(std::move(scheduler))
    , m_lastSeen(std::move(initialOutcomeId))
{
    if (!m_scheduler) {
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

void OutcomeBannerState::observeLatestOutcome(const std::optional<QUuid>& id)
{
    if (id == m_lastSeen)
        return;
    m_lastSeen = id;
    setVisibleID(id);
    if (!id)
        return;
    // Each outcome gets its own wait; a newer outcome or the close button makes this one a no-op.
    const QUuid captured = *id;
    m_scheduler(visibleFor, [this, captured] {
        if (m_visibleID == captured)
            setVisibleID(std::nullopt);
    });
}

void OutcomeBannerState::close()
{
    setVisibleID(std::nullopt);
}

bool OutcomeBannerState::shows(const std::optional<RunOutcomeSummary>& latest) const
{
    return latest && m_visibleID && latest->id == *m_visibleID;
}

void OutcomeBannerState::setVisibleID(const std::optional<QUuid>& id)
{
    if (id == m_visibleID)
        return;
    m_visibleID = id;
    emit visibleIDChanged();
}

OutcomeBanner::OutcomeBanner(LibraryServices& services, OutcomeBannerState::Scheduler scheduler, QWidget* parent)
    : QFrame(parent)
    , m_services(services)
{
    const auto latest = services.latestOutcome();
    m_state = new OutcomeBannerState(latest ? std::optional<QUuid>(latest->id) : std::nullopt, std::move(scheduler), this);

    setObjectName(QStringLiteral("outcomeBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(maxCardWidth);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(22, 22);
    m_title = new QLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setTextFormat(Qt::PlainText);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(Symbols::icon(QStringLiteral("xmark"), palette().color(QPalette::PlaceholderText)));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    row->addWidget(m_close, 0, Qt::AlignTop);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, int(0.15 * 255)));
    setGraphicsEffect(shadow);

    connect(m_close, &QToolButton::clicked, m_state, &OutcomeBannerState::close);
    connect(m_state, &OutcomeBannerState::visibleIDChanged, this, &OutcomeBanner::refreshCard);
    connect(&services, &LibraryServices::latestOutcomeChanged, this, [this] {
        const auto outcome = m_services.latestOutcome();
        m_state->observeLatestOutcome(outcome ? std::optional<QUuid>(outcome->id) : std::nullopt);
        refreshCard();
    });
    hide();
}

void OutcomeBanner::refreshCard()
{
    const auto outcome = m_services.latestOutcome();
    if (!m_state->shows(outcome)) {
        hide();
        return;
    }
    const auto content = OutcomeBannerContent::of(*outcome);
    const QColor tint = content.isFailure ? QColor(0xFF, 0x95, 0x00) : QColor(0x34, 0xC7, 0x59);
    m_icon->setPixmap(Symbols::pixmap(content.symbolName, 22, tint));
    m_title->setText(content.title);
    const int textWidth = maxCardWidth - 2 * padding - 22 - 10 - 10 - m_close->sizeHint().width();
    m_detail->setVisible(content.detail.has_value());
    if (content.detail)
        m_detail->setText(elideToLines(*content.detail, m_detail->font(), textWidth, detailLines));
    adjustSize();
    const bool appearing = !isVisible();
    show();
    raise();
    emit placementNeeded();
    if (appearing && parentWidget() && parentWidget()->isVisible()) {
        // A short rise from the bottom edge with a slight overshoot.
        auto* rise = new QPropertyAnimation(this, "pos", this);
        rise->setDuration(380);
        rise->setStartValue(pos() + QPoint(0, 24));
        rise->setEndValue(pos());
        rise->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
        rise->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

QRect OutcomeBanner::placement(const QSize& parentSize) const
{
    const int width = std::min({sizeHint().width(), maxCardWidth, std::max(0, parentSize.width() - 2 * bottomGap)});
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    return QRect((parentSize.width() - width) / 2, parentSize.height() - bottomGap - height, width, height);
}

void OutcomeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.97);
    painter.fillPath(card, fill);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(card);
}
