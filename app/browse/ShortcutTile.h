#pragma once

// The card of one shortcut in the grid: the icon's gradient, the icon in the top-left corner,
// the name in white at the bottom, dots for the first tags, and a status corner (spinner while
// running, run button under the pointer, else a star for favourites). Every size is a fraction
// of the card's width W, so the card scales as a whole.

#include "model/ColorHex.h"

#include <QColor>
#include <QFont>
#include <QCoreApplication>
#include <QIcon>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class IconImageCache;
class QPainter;
class ShortcutItem;

struct TileGeometry {
    qreal width;
    qreal height;        // W / 1.46
    qreal cornerRadius;  // 0.145 W
    qreal badge;         // 0.142 W
    qreal paddingSides;  // 0.113 W
    qreal paddingTop;    // 0.09 W
    qreal paddingBottom; // 0.1 W
    qreal nameFont;      // 0.097 W, pixels
    qreal runCircle;     // 0.145 W
    qreal cornerSymbol;  // 0.075 W
    qreal playShift;     // 0.006 W
    qreal dot;           // 0.04 W

    static TileGeometry forWidth(qreal width);

    // Inside a card whose top-left corner is at `origin`:
    QRectF card(QPointF origin) const { return QRectF(origin, QSizeF(width, height)); }
    // The card's rounded outline: what is drawn, and what the pointer is over.
    QPainterPath cardShape(QPointF origin) const;
    QRectF badgeRect(QPointF origin) const;
    // The status corner's square (the run button's circle).
    QRectF cornerRect(QPointF origin) const;
};

// What one tile shows.
struct TileModel {
    enum class Corner { none, spinner, runButton, star };

    QString name;
    QString identifier;
    bool selected = false;
    qreal opacity = 1;   // 0.55 for shortcuts missing from Shortcuts
    Corner corner = Corner::none;
    QColor playColor;    // the shortcut's own colour (grey when unreadable)
    QList<QColor> dots;  // the first five tags in name order
    IconGradient gradient;

    static constexpr int maximumDots = 5;
    static TileModel make(const ShortcutItem& item, bool selected, bool hovering, bool running, const QColor& accent);
    // "Run " and the name: the run button's help.
    static QString runHelp(const QString& name) { return QCoreApplication::translate("TileModel", "Run %1").arg(name); }
};

namespace ShortcutTilePainter {
// Draws the card at `origin`; `spinnerPhase` (0...1) turns the running spinner.
void paint(QPainter& painter, QPointF origin, const TileGeometry& geometry, const TileModel& model,
           const ShortcutItem& item, IconImageCache& cache, const QColor& accent, qreal spinnerPhase = 0);
// A small indeterminate spinner of `side` points around its centre.
void paintSpinner(QPainter& painter, const QRectF& square, const QColor& color, qreal phase);
// The spinner at step 0...7 as an icon, for buttons.
QIcon spinnerIcon(int step, const QColor& color);
// How many card pictures were drawn afresh (each look is drawn once and kept), for tests.
int cardsDrawn();
// How many card outlines were filled and stroked afresh (one per size, place within a pixel and
// pixel ratio, whatever the colours), for tests.
int cardOutlinesDrawn();
// The name's lines on a card: up to two in `width`, the second cut with "…". Kept by name,
// font and width.
QStringList nameLines(const QString& name, const QFont& font, qreal width);
// How many names were laid out afresh, for tests.
int namesLaidOut();
} // namespace ShortcutTilePainter
