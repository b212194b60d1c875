/*
 * Measures and places a wrapping row of tag chips that ends with one extra widget. Size and
 * placement come from two pure functions over the items' ideal sizes, and the layout class feeds
 * both the same list so that they agree. The chip container compares the incoming tags with what
 * its chips recorded when built, and rebuilds the row on a difference. A click on a chip's button
 * travels through its signal to the callback stored last.
 */
#include "app/browse/TagChips.h"

#include "app/browse/BrowseStyle.h"
#include "model/ColorHex.h"
#include "model/Tag.h"
#include "platform/ShownText.h"
#include "platform/SymbolCatalogue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace Flow {

QSizeF size(const QList<QSizeF>& ideals, std::optional<qreal> proposedWidth, qreal spacing)
{
    const qreal available = proposedWidth.value_or(400);
    qreal x = 0, y = 0, lineHeight = 0;
    for (const QSizeF& s : ideals) {
        // The x > 0 test keeps an item wider than the whole width on the line it starts, so no
        // blank line comes before it. place() must break lines under the same rule, or the
        // reported height would not match the positions.
        if (x > 0 && x + s.width() > available) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        x += s.width() + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    // The last line adds no spacing below it. Three 150 by 20 items at width 400 and spacing 6
    // start at x 0, 156 and 312; 312 + 150 passes 400, so the third wraps to y 26 and the height
    // is 46.
    return QSizeF(available, y + lineHeight);
}

QList<QPointF> place(const QList<QSizeF>& ideals, const QRectF& bounds, qreal spacing)
{
    QList<QPointF> out;
    qreal x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const QSizeF& s : ideals) {
        if (x + s.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        out << QPointF(x, y);
        x += s.width() + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return out;
}

} // namespace Flow

FlowLayout::FlowLayout(qreal spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    // Neither measuring nor placing reads the margins, so they have to stay zero.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, not the widgets inside them; takeAt(0) returns null once the list
    // is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QSizeF> FlowLayout::ideals() const
{
    QList<QSizeF> out;
    // An empty item, such as one for a hidden widget, still gets a zero-sized entry, because
    // setGeometry() pairs sizes with items by index.
    for (QLayoutItem* item : m_items)
        out << QSizeF(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return out;
}

QSize FlowLayout::sizeHint() const
{
    return Flow::size(ideals(), std::nullopt, m_spacing).toSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (QLayoutItem* item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest;
}

int FlowLayout::heightForWidth(int width) const
{
    // Rounds up so that a fractional height never cuts off the last line.
    return int(std::ceil(Flow::size(ideals(), qreal(width), m_spacing).height()));
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = ideals();
    const QList<QPointF> places = Flow::place(sizes, QRectF(rect), m_spacing);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRect(places[i].toPoint(), sizes[i].toSize()));
}

namespace {
class Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};
} // namespace

TagChip::TagChip(Tag& tag, QWidget* parent)
    : QWidget(parent)
    , m_tag(&tag)
    , m_colorHex(tag.colorHex())
    , m_name(tag.name())
    , m_color(colorFromHex(tag.colorHex(), BrowseStyle::accent(palette())))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 5, 9, 5);
    layout->setSpacing(4);
    auto* name = new QLabel(ShownText::oneLine(m_name), this);
    // Without this, a tag name containing markup could be drawn as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(BrowseStyle::callout());
    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(SymbolCatalogue::icon(QStringLiteral("xmark"), BrowseStyle::secondary(palette())));
    m_remove->setIconSize(QSize(9, 9));
    m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_remove->setToolTip(tr("Remove"));
    m_remove->setAccessibleName(tr("Remove %1").arg(ShownText::oneLine(m_name)));
    layout->addWidget(new Dot(m_color, this), 0, Qt::AlignVCenter);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
    connect(m_remove, &QToolButton::clicked, this, &TagChip::removeClicked);
}

bool TagChip::shows(const Tag& tag) const
{
    // Compares against the name and colour copied at construction, so a tag edited in place no
    // longer matches. The stored pointer is compared but not read.
    return m_tag == &tag && m_name == tag.name() && m_colorHex == tag.colorHex();
}

void TagChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = m_color;
    background.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    const QRectF r = QRectF(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

TagChipFlow::TagChipFlow(QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_trailing(trailing)
{
    m_layout = new FlowLayout(6, this);
    trailing->setParent(this);
    m_layout->addWidget(trailing);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TagChipFlow::setTags(const QList<Tag*>& tags, std::function<void(Tag*)> onRemove)
{
    // Stored before the early return, so kept chips call the new callback too.
    m_onRemove = std::move(onRemove);
    // The same chips stay: a store change elsewhere must not pull a chip from under the pointer.
    bool same = tags.size() == m_chips.size();
    for (int i = 0; same && i < tags.size(); ++i)
        same = m_chips[i]->shows(*tags[i]);
    if (same)
        return;
    for (TagChip* chip : std::as_const(m_chips)) {
        m_layout->removeWidget(chip);
        // Deletion waits for the event loop, since this may run inside the chip's own click
        // signal.
        chip->deleteLater();
    }
    m_chips.clear();
    // addWidget() appends, so the trailing widget is taken out and added again after the new
    // chips.
    m_layout->removeWidget(m_trailing);
    for (Tag* tag : tags) {
        auto* chip = new TagChip(*tag, this);
        // The callback is looked up at click time, while the tag pointer is fixed here and must
        // still be valid then.
        connect(chip, &TagChip::removeClicked, this, [this, tag] {
            if (m_onRemove)
                m_onRemove(tag);
        });
        m_layout->addWidget(chip);
        m_chips << chip;
    }
    m_layout->addWidget(m_trailing);
    updateGeometry();
}
