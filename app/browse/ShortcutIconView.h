#pragma once

// The icon of one shortcut: its stored image, or a white symbol when there is none, either bare
// (a grid tile's corner, on the tile's own gradient) or on the shortcut's gradient inside a
// rounded square (list rows, the detail pane). Shared by the delegates that paint tiles and rows
// and by the detail pane's widget.

#include "platform/store/ObjectStore.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

class BrowseServices;
class IconImageCache;
class QPainter;
class ShortcutItem;

namespace ShortcutGlyph {

// "questionmark" for a shortcut missing from Shortcuts, else "square.2.layers.3d.fill".
QString fallbackSymbol(const ShortcutItem& item);
// The fallback symbol's inset on each edge of a glyph of `size` points.
inline qreal symbolPadding(qreal size) { return size * 0.08; }
// The image scaled to fit the square, aspect kept, centred.
QRectF fittedRect(QSizeF imageSize, const QRectF& square);
// The side in device pixels of an image drawn into the square.
int deviceSide(const QPainter& painter, const QRectF& square);
// Draws the image (in device pixels, its ratio set) centred in the square, copied on whole
// device pixels where the painter only moves and scales, so no smooth transform is involved.
void drawCentred(QPainter& painter, const QRectF& square, const QImage& image);
// Draws the icon into the square: the decoded image, nothing while it decodes, else the
// fallback symbol.
void paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, IconImageCache& cache);

} // namespace ShortcutGlyph

class ShortcutIconView : public QWidget {
    Q_OBJECT
public:
    enum class Style { badge, standalone };

    struct Geometry {
        QRectF square;      // the whole icon
        qreal cornerRadius; // of the gradient square; 0 for badges
        QRectF glyph;       // where the glyph is drawn
    };
    static Geometry geometry(const QRectF& square, Style style);

    // Paints the icon into `square`, its image from `cache`.
    static void paint(QPainter& painter, const QRectF& square, const ShortcutItem& item, Style style,
                      IconImageCache& cache);

    // A widget of `size` points for one item; asks the services to prioritise its icon each
    // time it comes on screen. Its image comes from the item's context's cache, and it paints
    // again when the image arrives.
    ShortcutIconView(BrowseServices& services, qreal size, Style style, QWidget* parent = nullptr);
    void setItem(ShortcutItem* item);
    ShortcutItem* item() const { return m_item; }
    Style style() const { return m_style; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    BrowseServices& m_services;
    qreal m_size;
    Style m_style;
    ShortcutItem* m_item = nullptr;
    PersistentId m_itemId = 0;
    QMetaObject::Connection m_iconsReady;
};
