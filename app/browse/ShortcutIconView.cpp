/*
 * Draws a shortcut's cached image, or a symbol in its place, on any painter, and wraps that in a
 * widget. The widget's paint event and outside callers share the static paint, which works out the
 * geometry, fills the gradient where the style has one and passes the glyph rectangle to
 * ShortcutGlyph::paint. Images are requested in device pixels so that the final copy can go pixel
 * for pixel. The widget repaints when its item's cache reports the item's id.
 */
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

// A 64 by 32 image in a 32-point square becomes 32 by 16, with 8 points free above and below. An
// empty size has no aspect ratio to keep, so the square itself is returned.
QRectF fittedRect(QSizeF imageSize, const QRectF& square)
{
    if (imageSize.isEmpty())
        return square;
    const QSizeF fitted = imageSize.scaled(square.size(), Qt::KeepAspectRatio);
    QRectF r(QPointF(), fitted);
    r.moveCenter(square.center());
    return r;
}

// Rounded to the nearest pixel but at least 1: 20.48 points at a ratio of 2 give 41.
int deviceSide(const QPainter& painter, const QRectF& square)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max(1, int(std::lround(square.width() * dpr)));
}

void drawCentred(QPainter& painter, const QRectF& square, const QImage& image)
{
    const QRectF target = fittedRect(image.deviceIndependentSize(), square);
    const QTransform toDevice = painter.deviceTransform();
    painter.save();
    // Types up to TxScale have no rotation or shear, so the corner can be rounded in device space
    // and mapped back. The image is then drawn at its own size, which relies on its pixel ratio
    // being set.
    if (toDevice.type() <= QTransform::TxScale) {
        // On whole device pixels the copy is a plain blit.
        const QPointF corner = toDevice.map(target.topLeft());
        const QPointF whole(std::round(corner.x()), std::round(corner.y()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(toDevice.inverted().map(whole), image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    painter.restore();
}

void paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, IconImageCache& cache)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const IconImageCache::Icon icon = cache.icon(item, deviceSide(painter, square), dpr);
    if (!icon.image.isNull()) {
        drawCentred(painter, square, icon.image);
    } else if (!icon.pending) {
        const qreal pad = symbolPadding(square.width());
        const QRectF inner = square.adjusted(pad, pad, -pad, -pad);
        QImage glyph = IconImageCache::symbol(fallbackSymbol(item), deviceSide(painter, inner), Qt::white);
        // Without the ratio, a glyph made for a ratio of 2 would count as twice its size in points
        // and be drawn that large.
        glyph.setDevicePixelRatio(dpr);
        drawCentred(painter, inner, glyph);
    }
}

} // namespace ShortcutGlyph

ShortcutIconView::Geometry ShortcutIconView::geometry(const QRectF& square, Style style)
{
    if (style == Style::badge)
        return {square, 0, square};
    // A 32-point icon gets a 20.48-point glyph and a corner radius of 7.68.
    const qreal size = square.width();
    QRectF glyph(0, 0, size * 0.64, size * 0.64);
    glyph.moveCenter(square.center());
    return {square, size * 0.24, glyph};
}

void ShortcutIconView::paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, Style style,
                             IconImageCache& cache)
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
    ShortcutGlyph::paint(painter, g.glyph, item, cache);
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
    m_itemId = item ? item->persistentId() : 0;
    // The new item may belong to another context with its own cache, so the link to the previous
    // one goes first.
    disconnect(m_iconsReady);
    if (ObjectContext* context = item ? item->context() : nullptr)
        m_iconsReady = connect(&IconImageCache::of(*context), &IconImageCache::iconsReady, this,
                               [this](const QList<PersistentId>& ids) {
                                   // Comparing the kept id means the handler need not touch the
                                   // item; 0 stands for no item.
                                   if (m_itemId != 0 && ids.contains(m_itemId))
                                       update();
                               });
    // For a hidden widget, showEvent makes this request later.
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
    ObjectContext* context = m_item ? m_item->context() : nullptr;
    if (!context)
        return;
    QPainter painter(this);
    QRectF square(0, 0, m_size, m_size);
    // sizeHint rounds a fractional size up, so 20.5 points leave 0.25 on each side of a 21-point
    // widget.
    square.moveCenter(QRectF(rect()).center());
    paint(painter, square, *m_item, m_style, IconImageCache::of(*context));
}

void ShortcutIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_item && !m_item->isDeleted())
        m_services.prioritizeIcon(*m_item);
}
