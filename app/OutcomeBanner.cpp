/*
 * Turns the latest run outcome into a card that slides up from the bottom edge of its parent and
 * leaves again after a wait. A change in the services goes first to the state object, which
 * compares ids and decides which outcome is visible, then to refreshCard(), which builds the texts
 * and starts the transition. Both fade and position follow from one number, m_presence, so a
 * transition can be interrupted and turned round from where it stands.
 */
#include "app/OutcomeBanner.h"

#include "app/Symbols.h"
#include "app/browse/BrowseStyle.h"
#include "platform/ShownText.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int maxCardWidth = 520;
constexpr int padding = 14;
// Also the least gap kept at the left and right in a narrow parent.
constexpr int bottomGap = 20;
constexpr int detailLines = 4;
// For the whole way from absent to in place; a shorter way takes its share.
constexpr int transitionMs = 500;

// The detail as the lines it is drawn in: each line of the text wrapped to `width`, at most
// `lines` in all; the last one ends in an ellipsis when the text goes on.
QStringList wrapToLines(const QString& text, const QFont& font, int width, int lines)
{
    QString normal = text;
    // The pair goes first: were \r replaced alone, "a\r\nb" would become "a\n\nb" and gain a blank
    // line.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar breaker : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        normal.replace(breaker, QLatin1Char('\n'));
    const QStringList paragraphs = normal.split(QLatin1Char('\n'));
    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    QStringList out;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qsizetype start = 0;
        // The body runs at least once, so an empty paragraph still gives one blank line.
        do {
            QTextLine line = layout.createLine();
            qsizetype length = paragraph.size() - start;
            if (line.isValid()) {
                line.setLineWidth(width);
                start = line.textStart();
                length = line.textLength();
            }
            const bool paragraphGoesOn = start + length < paragraph.size();
            // Only the last permitted line needs care, and only if text follows it, in this
            // paragraph or a later one. With four lines allowed, that is when three are already
            // out.
            if (out.size() == lines - 1 && (paragraphGoesOn || p + 1 < paragraphs.size())) {
                if (paragraphGoesOn) {
                    out << metrics.elidedText(paragraph.mid(start).simplified(), Qt::ElideRight, width);
                } else {
                    // This line fits by itself, so elidedText() would add no ellipsis; it is
                    // appended by hand, and characters are dropped until both fit.
                    QString last = paragraph.mid(start, length).trimmed();
                    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width)
                        last.chop(1);
                    out << last + ellipsis;
                }
                return out;
            }
            QString piece = paragraph.mid(start, length);
            // The spaces at a wrap point belong to the line before it and would make the label
            // wider than its visible text.
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            out << piece;
            // Moves on by at least one character, so a line of no length cannot keep the loop
            // going for ever.
            start += std::max<qsizetype>(length, 1);
        } while (start < paragraph.size());
        layout.endLayout();
    }
    return out;
}

// The card's shadow, faded with the card while it comes and goes (a widget has one effect).
class FadingShadow : public QGraphicsDropShadowEffect {
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity)
    {
        if (opacity == m_opacity)
            return;
        m_opacity = opacity;
        update();
    }

protected:
    // The effect draws the card as well as its shadow, so the painter's opacity fades both
    // together, and at 0 neither is drawn.
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0)
            return;
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        QGraphicsDropShadowEffect::draw(painter);
        painter->restore();
    }

private:
    qreal m_opacity = 1;
};
} // namespace

OutcomeBannerContent OutcomeBannerContent::of(const RunOutcomeSummary& outcome)
{
    OutcomeBannerContent c;
    // The presence of an error decides, even an empty one: that gives a failure without a detail,
    // and the output is not used in its place.
    c.isFailure = outcome.error.has_value();
    c.symbolName = c.isFailure ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
    c.name = ShownText::oneLine(outcome.shortcutName);
    c.title = c.isFailure ? OutcomeBanner::tr("%1 failed").arg(c.name) : OutcomeBanner::tr("Ran %1").arg(c.name);
    const std::optional<QString>& detail = c.isFailure ? outcome.error : outcome.output;
    if (detail && !detail->isEmpty())
        c.detail = ShownText::bounded(*detail);
    return c;
}

QString OutcomeBannerContent::fittedTitle(const QFontMetrics& metrics, int width) const
{
    if (metrics.horizontalAdvance(title) <= width)
        return title;
    const QString pattern = isFailure ? OutcomeBanner::tr("%1 failed") : OutcomeBanner::tr("Ran %1");
    // Width of the fixed words alone. If they take 45 of 300, the name is cut to 255.
    const int rest = metrics.horizontalAdvance(QString(pattern).remove(QStringLiteral("%1")));
    return pattern.arg(metrics.elidedText(name, Qt::ElideRight, std::max(0, width - rest)));
}

OutcomeBannerState::OutcomeBannerState(std::optional<QUuid> initialOutcomeId, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(std::move(scheduler))
    , m_lastSeen(std::move(initialOutcomeId))
{
    if (!m_scheduler) {
        // With this object as the timer's context, a pending action is dropped when the object is
        // destroyed. A scheduler passed in has no such tie and must not run its action after that.
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

void OutcomeBannerState::observeLatestOutcome(const std::optional<QUuid>& id)
{
    // Repeated reports of one outcome end here, so a card that was closed or timed out does not
    // come back with them.
    if (id == m_lastSeen)
        return;
    m_lastSeen = id;
    setVisibleID(id);
    if (!id)
        return;
    // Each outcome gets its own wait; a newer outcome or the close button makes this one a no-op.
    const QUuid captured = *id;
    // If A arrives at 0 s and B at 2 s, A's action at 6 s finds B visible and does nothing; B
    // hides at 8 s.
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
    // Read before any signal is connected, so the outcome already there counts as seen.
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
    // Names and details are shown as written; the label would otherwise interpret text that looks
    // like markup.
    m_title->setTextFormat(Qt::PlainText);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    // Wrapped here, line by line, so the card is as wide as its widest line and four lines high at most.
    m_detail->setWordWrap(false);
    m_detail->setFont(BrowseStyle::callout());
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(Symbols::icon(QStringLiteral("xmark"), palette().color(QPalette::PlaceholderText)));
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));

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

    auto* shadow = new FadingShadow(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, int(0.15 * 255)));
    setGraphicsEffect(shadow);
    // applyTransition() and opacity() cast this back to FadingShadow. The widget owns the effect
    // and deletes it if another is set, so it must stay in place.
    m_shadow = shadow;

    m_transition = new QVariantAnimation(this);
    m_transition->setEasingCurve(QEasingCurve(QEasingCurve::OutCubic));
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyTransition(v.toReal()); });
    // Stopping halfway does not emit finished, so a card called back while it leaves is not
    // hidden.
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        if (m_presence <= 0)
            hide();
    });

    connect(m_close, &QToolButton::clicked, m_state, &OutcomeBannerState::close);
    connect(m_state, &OutcomeBannerState::visibleIDChanged, this, &OutcomeBanner::refreshCard);
    connect(&services, &LibraryServices::latestOutcomeChanged, this, [this] {
        const auto outcome = m_services.latestOutcome();
        m_state->observeLatestOutcome(outcome ? std::optional<QUuid>(outcome->id) : std::nullopt);
        // A new id has already refreshed the card through visibleIDChanged; this call also covers
        // an outcome that changed under the same id.
        refreshCard();
    });
    // An explicit hide also keeps the card from appearing when its parent is shown.
    hide();
}

void OutcomeBanner::refreshCard()
{
    const auto outcome = m_services.latestOutcome();
    if (!m_state->shows(outcome)) {
        // The old texts stay in the labels, so the card leaves with its content intact.
        transitionTo(0);
        return;
    }
    const auto content = OutcomeBannerContent::of(*outcome);
    const QColor tint = content.isFailure ? QColor(0xFF, 0x95, 0x00) : QColor(0x34, 0xC7, 0x59);
    m_icon->setPixmap(Symbols::pixmap(content.symbolName, 22, tint));
    // The icon's 22 and the row's two gaps of 10 go off as well: 520 - 28 - 22 - 20 leaves 450,
    // less the close button.
    const int textWidth = maxCardWidth - 2 * padding - 22 - 10 - 10 - m_close->sizeHint().width();
    m_title->setText(content.fittedTitle(m_title->fontMetrics(), textWidth));
    m_detail->setVisible(content.detail.has_value());
    if (content.detail)
        m_detail->setText(wrapToLines(*content.detail, m_detail->font(), textWidth, detailLines).join(QLatin1Char('\n')));
    adjustSize();
    // Must come before transitionTo(), which skips the movement for a card that is not visible.
    show();
    raise();
    emit placementNeeded();
    transitionTo(1);
}

void OutcomeBanner::transitionTo(qreal presence)
{
    // m_presence keeps the value the stopped run had reached, and the next run starts from it.
    m_transition->stop();
    if (!parentWidget() || !parentWidget()->isVisible() || !isVisible()) {
        // Nothing on screen to move: the card is simply there, or gone.
        m_presence = presence;
        applyTransition(presence);
        setVisible(presence > 0);
        return;
    }
    if (m_presence == presence) {
        // No movement is due, but new texts may have changed the card's size and so its place.
        applyTransition(presence);
        setVisible(presence > 0);
        return;
    }
    m_transition->setStartValue(m_presence);
    m_transition->setEndValue(presence);
    // Time in proportion to the way left: turning back at 0.4 takes 500 * 0.4 = 200 ms.
    m_transition->setDuration(std::max(1, int(transitionMs * std::abs(presence - m_presence))));
    applyTransition(m_presence);
    m_transition->start();
}

void OutcomeBanner::applyTransition(qreal presence)
{
    m_presence = presence;
    static_cast<FadingShadow*>(m_shadow)->setOpacity(std::clamp(presence, 0.0, 1.0));
    if (!parentWidget())
        return;
    // From the bottom edge to the resting place: absent, the card's top lies on the edge.
    const QRect rest = placement(parentWidget()->size());
    // With a parent 600 high and a card 80 high, the resting top is 500 and the drop 100: the top
    // is at 600 for presence 0, 550 for 0.5 and 500 for 1.
    const int drop = parentWidget()->height() - rest.top();
    move(rest.left(), rest.top() + qRound((1 - presence) * drop));
}

qreal OutcomeBanner::opacity() const
{
    return static_cast<const FadingShadow*>(m_shadow)->opacity();
}

QRect OutcomeBanner::placement(const QSize& parentSize) const
{
    // A parent 400 wide leaves 360, so a card that wants 500 gets 360 and starts at x = 20.
    const int width = std::min({sizeHint().width(), maxCardWidth, std::max(0, parentSize.width() - 2 * bottomGap)});
    // heightForWidth() is negative when the layout's height does not depend on its width; the size
    // hint serves then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    return QRect((parentSize.width() - width) / 2, parentSize.height() - bottomGap - height, width, height);
}

void OutcomeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel inwards, so the one-pixel outline lies within the widget and is not clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.97);
    painter.fillPath(card, fill);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(card);
}
