#include "app/browse/ShortcutTile.h"

#include "app/browse/IconImageCache.h"
#include "app/browse/ShortcutIconView.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "platform/ShownText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

TileGeometry TileGeometry::forWidth(qreal w)
{
    return {w, w / 1.46, 0.145 * w, 0.142 * w, 0.113 * w, 0.09 * w, 0.1 * w,
            0.097 * w, 0.145 * w, 0.075 * w, 0.006 * w, 0.04 * w};
}

QPainterPath TileGeometry::cardShape(QPointF origin) const
{
    QPainterPath shape;
    shape.addRoundedRect(card(origin), cornerRadius, cornerRadius);
    return shape;
}

QRectF TileGeometry::badgeRect(QPointF origin) const
{
    return QRectF(origin + QPointF(paddingSides, paddingTop), QSizeF(badge, badge));
}

QRectF TileGeometry::cornerRect(QPointF origin) const
{
    return QRectF(origin + QPointF(width - paddingSides - runCircle, paddingTop), QSizeF(runCircle, runCircle));
}

TileModel TileModel::make(const ShortcutItem& item, bool selected, bool hovering, bool running, const QColor& accent)
{
    TileModel m;
    m.name = ShownText::oneLine(item.name());
    m.identifier = item.identifier();
    m.selected = selected;
    m.opacity = item.isMissing() ? 0.55 : 1.0;
    if (running)
        m.corner = Corner::spinner;
    else if (hovering)
        m.corner = Corner::runButton;
    else if (item.isFavorite())
        m.corner = Corner::star;
    m.playColor = toColor(rgbComponents(item.colorHex()));
    const QList<Tag*> tags = item.sortedTags();
    for (int i = 0; i < tags.size() && i < maximumDots; ++i)
        m.dots << colorFromHex(tags[i]->colorHex(), accent);
    m.gradient = item.iconGradient();
    return m;
}

namespace ShortcutTilePainter {

void paintSpinner(QPainter& painter, const QRectF& square, const QColor& color, qreal phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = square.center();
    const qreal r = square.width() / 2;
    constexpr int spokes = 8;
    const int lead = int(std::floor(phase * spokes)) % spokes;
    for (int i = 0; i < spokes; ++i) {
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        QColor shade = color;
        const int age = (lead - i + spokes) % spokes;
        shade.setAlphaF(color.alphaF() * (1.0 - 0.11 * age));
        QPen pen(shade, std::max<qreal>(1.2, r * 0.22), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(c + QPointF(std::cos(angle), std::sin(angle)) * r * 0.45,
                         c + QPointF(std::cos(angle), std::sin(angle)) * r * 0.95);
    }
    painter.restore();
}

QIcon spinnerIcon(int step, const QColor& color)
{
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSpinner(painter, QRectF(4, 4, 24, 24), color, step / 8.0);
    return QIcon(pixmap);
}

namespace {
int laidOutNames = 0;

// Up to two lines of the name in the given width; the second line elided.
QStringList wrapName(const QString& name, const QFont& font, qreal width)
{
    ++laidOutNames;
    QStringList lines;
    QTextLayout layout(name, font);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (i == 1) {
            lines << QFontMetricsF(font).elidedText(name.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        } else {
            lines << name.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}
int drawnCards = 0;

// The value kept for the key, made and kept first if there is none; past `bound` values
// the kept ones start afresh.
template <class Key, class Value, class Make>
const Value& kept(std::map<Key, Value>& values, const Key& key, size_t bound, Make make)
{
    auto found = values.find(key);
    if (found != values.end())
        return found->second;
    if (values.size() >= bound)
        values.clear();
    return values.emplace(key, make()).first->second;
}

// The lines of each name drawn lately, by name, font and width: a repaint lays out only names
// it has not drawn in that width (a rename or a resize), and every window shares them.
// A name's lines, each also as a static text: drawn again, in any window, it is not shaped again.
struct KeptName {
    QStringList lines;
    QList<QStaticText> texts;
};

const KeptName& keptName(const QString& name, const QFont& font, qreal width)
{
    using Key = std::tuple<QString, QString, qreal>;
    thread_local std::map<Key, KeptName> names;
    // Some screenfuls of tiles in a few windows.
    return kept(names, Key{name, font.key(), width}, 4096, [&] {
        KeptName kept{wrapName(name, font, width), {}};
        for (const QString& line : std::as_const(kept.lines)) {
            QStaticText text(line);
            text.setTextFormat(Qt::PlainText); // a name is never markup
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            kept.texts << text;
        }
        return kept;
    });
}

const QStringList& keptNameLines(const QString& name, const QFont& font, qreal width)
{
    return keptName(name, font, width).lines;
}

// What every card of one size, place within a pixel and pixel ratio shares, whatever its
// colours: how much of each pixel its rounded shape covers, and its faint inner edge alone.
struct CardShape {
    QImage coverage; // the shape filled in white
    QImage edge;     // the edge stroked on transparency
};

int drawnShapes = 0;

CardShape drawCardShape(const TileGeometry& g, QPointF offset, qreal dpr)
{
    ++drawnShapes;
    const QRectF card = g.card(offset);
    const QSize logical(int(std::ceil(card.right())) + 1, int(std::ceil(card.bottom())) + 1);
    CardShape shape;
    for (QImage* image : {&shape.coverage, &shape.edge}) {
        *image = QImage((QSizeF(logical) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
        image->fill(Qt::transparent);
    }
    {
        QPainter painter(&shape.coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(g.cardShape(offset), Qt::white);
    }
    {
        QPainter painter(&shape.edge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.08)), 0.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF edge = card.adjusted(0.25, 0.25, -0.25, -0.25);
        painter.drawRoundedRect(edge, g.cornerRadius - 0.25, g.cornerRadius - 0.25);
    }
    return shape;
}

const CardShape& cardShape(const TileGeometry& g, QPointF offset, qreal dpr)
{
    using Key = std::tuple<qreal, qreal, qreal, qreal, qreal>;
    thread_local std::map<Key, CardShape> shapes;
    return kept(shapes, Key{g.width, offset.x(), offset.y(), dpr, g.cornerRadius}, 64,
                [&] { return drawCardShape(g, offset, dpr); });
}

// The card's gradient within its shape and the faint inner edge over it, its top left `offset`
// into the picture, which starts on a whole pixel. A card of new colours only blends its rows
// into the kept shape: filling and stroking the rounded outline again would cost several times more.
QImage drawCard(const TileGeometry& g, QPointF offset, const QColor& top, const QColor& bottom, qreal dpr)
{
    ++drawnCards;
    const CardShape& shape = cardShape(g, offset, dpr);
    const QRectF card = g.card(offset);
    QImage image(shape.coverage.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    const QRgb from = top.rgba(), to = bottom.rgba();
    for (int y = 0; y < image.height(); ++y) {
        // The gradient runs from the card's top edge to its bottom edge, read at pixel centres.
        const qreal t = std::clamp(((y + 0.5) / dpr - card.top()) / card.height(), 0.0, 1.0);
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        const int red = mix(qRed(from), qRed(to)), green = mix(qGreen(from), qGreen(to)),
                  blue = mix(qBlue(from), qBlue(to)), alpha = mix(qAlpha(from), qAlpha(to));
        const auto* covered = reinterpret_cast<const QRgb*>(shape.coverage.constScanLine(y));
        const auto* edge = reinterpret_cast<const QRgb*>(shape.edge.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const QRgb inside = qPremultiply(qRgba(red, green, blue, alpha));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb e = edge[x];
            // Most of the card is wholly inside its outline and off its edge, or wholly outside.
            if (e == 0 && (covered[x] == 0 || qAlpha(covered[x]) == 255)) {
                out[x] = covered[x] ? inside : 0;
                continue;
            }
            // The gradient premultiplied by the shape's coverage, then the edge over it.
            const int cover = qAlpha(covered[x]) * alpha; // 0...255 * 255
            const int keep = 255 - qAlpha(e);
            const auto blend = [cover, keep](int own, int over) { return over + (own * cover / 255 * keep + 255 * 255 / 2) / (255 * 255); };
            out[x] = qRgba(blend(red, qRed(e)), blend(green, qGreen(e)), blend(blue, qBlue(e)), blend(255, qAlpha(e)));
        }
    }
    return image;
}

// The card's picture for its size, colours, place within a pixel and pixel ratio, kept for the
// next tile that looks the same (a library uses a few colours; a screenful is some dozens).
const QImage& cardPicture(const TileGeometry& g, QPointF offset, const QColor& top, const QColor& bottom, qreal dpr)
{
    using Key = std::tuple<qreal, qreal, qreal, qreal, QRgb, QRgb, qreal>;
    thread_local std::map<Key, QImage> pictures;
    const Key key{g.width, offset.x(), offset.y(), dpr, top.rgba(), bottom.rgba(), g.cornerRadius};
    return kept(pictures, key, 512, [&] { return drawCard(g, offset, top, bottom, dpr); });
}

} // namespace

namespace {
void paintCard(QPainter& painter, QPointF origin, const TileGeometry& g, const TileModel& m, const ShortcutItem& item,
               IconImageCache& cache, const QColor& accent, qreal spinnerPhase)
{
    painter.save();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF card = g.card(origin);
    // The card itself is drawn once per look and kept: filling and stroking a rounded shape
    // costs far more than copying the picture of it.
    const QPointF pixel(std::floor(card.left()), std::floor(card.top()));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // An item view paints with smooth transforms on, which sends even this unscaled copy through
    // the transformed path, many times slower.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pixel, cardPicture(g, card.topLeft() - pixel, toColor(m.gradient.top), toColor(m.gradient.bottom), ratio));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);

    ShortcutIconView::paint(painter, g.badgeRect(origin), item, ShortcutIconView::Style::badge, cache);

    const QRectF corner = g.cornerRect(origin);
    switch (m.corner) {
    case TileModel::Corner::spinner: {
        const qreal side = std::min<qreal>(16, corner.width() + 2);
        QRectF s(0, 0, side, side);
        s.moveCenter(corner.center());
        paintSpinner(painter, s, Qt::white, spinnerPhase);
        break;
    }
    case TileModel::Corner::runButton: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(corner);
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qreal side = g.cornerSymbol * 1.25;
        const QImage play = IconImageCache::symbol(QStringLiteral("play.fill"), int(std::ceil(side * dpr)), m.playColor);
        QRectF r(0, 0, side, side);
        r.moveCenter(corner.center() + QPointF(g.playShift, 0));
        painter.drawImage(r, play);
        break;
    }
    case TileModel::Corner::star: {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qreal side = g.cornerSymbol * 1.25;
        const QImage star = IconImageCache::symbol(QStringLiteral("star.fill"), int(std::ceil(side * dpr)),
                                                   QColor(255, 255, 255, int(255 * 0.9)));
        QRectF r(0, 0, side, side);
        r.moveCenter(QPointF(corner.right() - side / 2, corner.center().y()));
        painter.drawImage(r, star);
        break;
    }
    case TileModel::Corner::none:
        break;
    }

    // Name and dots sit at the bottom of the content area.
    QFont font = painter.font();
    font.setPixelSize(std::max(1, int(std::round(g.nameFont))));
    font.setWeight(QFont::DemiBold);
    const qreal textWidth = g.width - 2 * g.paddingSides;
    const KeptName& name = keptName(m.name, font, textWidth);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() - 1;
    const qreal dotsHeight = m.dots.isEmpty() ? 0 : 3 + g.dot;
    qreal y = card.bottom() - g.paddingBottom - dotsHeight - lineHeight * name.texts.size();
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const QStaticText& line : name.texts) {
        // Each line centred on its row, as a one-line text drawn into the row would be.
        const QRectF row(card.left() + g.paddingSides, y, textWidth, lineHeight);
        const bool clipped = line.size().width() > textWidth;
        if (clipped) {
            painter.save();
            painter.setClipRect(row, Qt::IntersectClip);
        }
        painter.drawStaticText(QPointF(row.left(), row.top() + (lineHeight - metrics.height()) / 2), line);
        if (clipped)
            painter.restore();
        y += lineHeight;
    }
    if (!m.dots.isEmpty()) {
        qreal x = card.left() + g.paddingSides;
        const qreal top = card.bottom() - g.paddingBottom - g.dot;
        for (const QColor& colour : m.dots) {
            const QRectF dot(x, top, g.dot, g.dot);
            painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.8)), 0.5));
            painter.setBrush(colour);
            painter.drawEllipse(dot);
            x += g.dot + 3;
        }
    }

    if (m.selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 2.5));
        painter.drawRoundedRect(card.adjusted(1.25, 1.25, -1.25, -1.25), g.cornerRadius - 1.25, g.cornerRadius - 1.25);
        painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.35)), 1));
        const QRectF inner = card.adjusted(2.5, 2.5, -2.5, -2.5);
        const qreal r = std::max<qreal>(0, g.cornerRadius - 2.5);
        painter.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
    painter.restore();
}
} // namespace

void paint(QPainter& painter, QPointF origin, const TileGeometry& g, const TileModel& m, const ShortcutItem& item,
           IconImageCache& cache, const QColor& accent, qreal spinnerPhase)
{
    if (m.opacity >= 1) {
        paintCard(painter, origin, g, m, item, cache, accent, spinnerPhase);
        return;
    }
    // A faded tile is faded as one picture, so its ring does not let the card show through.
    const QRectF card = g.card(origin);
    const QPointF corner(std::floor(card.left()), std::floor(card.top()));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF logical(std::ceil(card.right()) - corner.x() + 1, std::ceil(card.bottom()) - corner.y() + 1);
    QImage layer((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setFont(painter.font());
        paintCard(inner, origin - corner, g, m, item, cache, accent, spinnerPhase);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * m.opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false); // an unscaled copy, as the card's
    painter.drawImage(corner, layer);
    painter.restore();
}

int cardsDrawn()
{
    return drawnCards;
}

int cardOutlinesDrawn()
{
    return drawnShapes;
}

QStringList nameLines(const QString& name, const QFont& font, qreal width)
{
    return keptNameLines(name, font, width);
}

int namesLaidOut()
{
    return laidOutNames;
}

} // namespace ShortcutTilePainter
