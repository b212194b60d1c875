#include "app/browse/ShortcutIconView.h"

#include "app/browse/BrowseServices.h"
#include "app/browse/IconImageCache.h"
#include "model/ColorHex.h"
#include "model/ShortcutItem.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ShortcutGlyph {

QString fallbackSymbol(const ShortcutItem& item)
{
    return item.isMissing() ? QStringLiteral("questionmark") : QStringLiteral("square.2.layers.3d.fill");
}

QRectF fittedRect(QSizeF imageSize, const QRectF& square)
{
    if (imageSize.isEmpty())
        return square;
    const QSizeF fitted = imageSize.scaled(square.size(), Qt::KeepAspectRatio);
    QRectF r(QPointF(), fitted);
    r.moveCenter(square.center());
    return r;
}

void paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, const QImage& icon)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon.isNull()) {
        painter.drawImage(fittedRect(icon.size(), square), icon);
    } else {
        const qreal pad = symbolPadding(square.width());
        const QRectF inner = square.adjusted(pad, pad, -pad, -pad);
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int side = std::max(1, int(std::ceil(inner.width() * dpr)));
        const QImage glyph = IconImageCache::symbol(fallbackSymbol(item), side, Qt::white);
        painter.drawImage(fittedRect(glyph.size(), inner), glyph);
    }
    painter.restore();
}

} // namespace ShortcutGlyph

ShortcutIconView::Geometry ShortcutIconView::geometry(const QRectF& square, Style style)
{
    if (style == Style::badge)
        return {square, 0, square};
    const qreal size = square.width();
    QRectF glyph(0, 0, size * 0.64, size * 0.64);
    glyph.moveCenter(square.center());
    return {square, size * 0.24, glyph};
}

void ShortcutIconView::paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, Style style,
                             IconImageCache* cache)
{
    const Geometry g = geometry(square, style);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style == Style::standalone) {
        const IconGradient colours = item.iconGradient();
        QLinearGradient fill(g.square.topLeft(), g.square.bottomLeft());
        fill.setColorAt(0, toColor(colours.top));
        fill.setColorAt(1, toColor(colours.bottom));
        QPainterPath shape;
        shape.addRoundedRect(g.square, g.cornerRadius, g.cornerRadius);
        painter.fillPath(shape, fill);
    }
    QImage icon;
    if (cache) {
        icon = cache->icon(item);
    } else {
        IconImageCache once;
        icon = once.icon(item);
    }
    ShortcutGlyph::paint(painter, g.glyph, item, icon);
    painter.restore();
}

ShortcutIconView::ShortcutIconView(BrowseServices& services, qreal size, Style style, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_size(size)
    , m_style(style)
{
    setFixedSize(sizeHint());
}

void ShortcutIconView::setItem(ShortcutItem* item)
{
    m_item = item;
    if (m_item && isVisible())
        m_services.prioritizeIcon(*m_item);
    update();
}

QSize ShortcutIconView::sizeHint() const
{
    return QSize(int(std::ceil(m_size)), int(std::ceil(m_size)));
}

void ShortcutIconView::paintEvent(QPaintEvent*)
{
    if (!m_item || m_item->isDeleted())
        return;
    QPainter painter(this);
    QRectF square(0, 0, m_size, m_size);
    square.moveCenter(QRectF(rect()).center());
    paint(painter, square, *m_item, m_style);
}

void ShortcutIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_item && !m_item->isDeleted())
        m_services.prioritizeIcon(*m_item);
}
