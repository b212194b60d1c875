#include "app/Symbols.h"

#include "model/ColorHex.h"
#include "model/ShortcutItem.h"
#include "platform/SymbolCatalogue.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QLinearGradient>

namespace Symbols {

QIcon icon(const QString& name, const QColor& color)
{
    return SymbolCatalogue::icon(name, color);
}

QPixmap pixmap(const QString& name, int size, const QColor& color)
{
    return icon(name, color).pixmap(size, size);
}

QPixmap shortcutIcon(const ShortcutItem& item, int size)
{
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap tile(QSize(size, size) * dpr);
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, size, size), size * 0.225, size * 0.225);
    const IconGradient g = iconGradient(item);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, toColor(g.top));
    fill.setColorAt(1, toColor(g.bottom));
    painter.fillPath(shape, fill);
    if (auto data = item.iconData()) {
        QImage glyph;
        if (glyph.loadFromData(*data, "PNG")) {
            const QRectF inner(size * 0.18, size * 0.18, size * 0.64, size * 0.64);
            painter.setClipPath(shape);
            painter.drawImage(inner, glyph);
        }
    }
    return tile;
}

} // namespace Symbols
