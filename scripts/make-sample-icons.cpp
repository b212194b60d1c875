// Draws the icons of the sample Shortcuts library (resources/sample-shortcuts/icons/). Run once
// when the sample changes; the PNGs are committed:
//   g++ -std=c++20 -fPIC scripts/make-sample-icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make-icons
//   QT_QPA_PLATFORM=offscreen /tmp/make-icons resources/sample-shortcuts/icons
// Each icon is a square of the shortcut's colour, lighter at the top, with a white glyph.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Side of the square image in pixels. The glyphs use absolute coordinates drawn for 180, with 90
// as the middle, so changing this alone resizes the canvas and gradient but not the glyphs.
constexpr int size = 180;

using Glyph = std::function<void(QPainter&, const QColor& background)>;

// Round caps reach half the width past each end point: a line drawn at width 9 gains 4.5 at both
// ends, so gaps between shapes must allow for it.
QPen stroke(double width)
{
    QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

void sun(QPainter& p, const QColor&)
{
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(90, 90), 26, 26);
    p.setPen(stroke(9));
    // Eight rays, 45 degrees apart, run from radius 40 to 56. For i = 2 the ray goes from (90,
    // 130) to (90, 146), straight down because y grows downwards. With its cap a ray starts at
    // 35.5, clear of the disc's 26.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(90 + 40 * std::cos(a), 90 + 40 * std::sin(a)), QPointF(90 + 56 * std::cos(a), 90 + 56 * std::sin(a)));
    }
}

void drop(QPainter& p, const QColor&)
{
    QPainterPath path;
    path.moveTo(90, 32);
    path.cubicTo(120, 72, 134, 96, 134, 116);
    // The box gives a circle of radius 44 around (90, 116). Angle 0 is its right-hand point (134,
    // 116), where the curve above ended, and the negative sweep runs clockwise through the bottom
    // to (46, 116), where the next curve starts.
    path.arcTo(46, 72, 88, 88, 0, -180);
    path.cubicTo(46, 96, 60, 72, 90, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void timer(QPainter& p, const QColor&)
{
    p.setPen(stroke(10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(90, 98), 48, 48);
    p.drawLine(QPointF(90, 98), QPointF(90, 68));
    p.drawLine(QPointF(90, 98), QPointF(112, 110));
    // The ring's ink reaches up to y = 45 (98 - 48 - 5) and this bar's down to 43, which keeps a
    // thin gap between them.
    p.drawLine(QPointF(76, 38), QPointF(104, 38));
}

void clipboard(QPainter& p, const QColor&)
{
    p.setPen(stroke(9));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(50, 44, 80, 100), 10, 10);
    // The board had to stay hollow; the clip over its top edge is filled. The pen still applies,
    // so the clip comes out 4.5 larger on each side than its rectangle.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(70, 34, 40, 20), 6, 6);
    p.drawLine(QPointF(68, 86), QPointF(112, 86));
    p.drawLine(QPointF(68, 112), QPointF(100, 112));
}

void photo(QPainter& p, const QColor&)
{
    p.setPen(stroke(9));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(36, 50, 108, 82), 10, 10);
    QPainterPath hills;
    hills.moveTo(44, 124);
    hills.lineTo(78, 86);
    hills.lineTo(100, 110);
    hills.lineTo(112, 98);
    hills.lineTo(136, 124);
    // Closes along y = 124, just above the frame's inner edge at 127.5 (132 - 4.5).
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(hills);
    p.drawEllipse(QPointF(118, 72), 9, 9);
}

// Unlike the other glyphs it needs the background colour, to draw an arrow that looks cut out of
// the white cloud.
void cloudUp(QPainter& p, const QColor& background)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath cloud;
    // The parts overlap; under the default odd-even rule the overlaps would become holes.
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QPointF(70, 104), 28, 28);
    cloud.addEllipse(QPointF(100, 88), 34, 34);
    cloud.addEllipse(QPointF(124, 110), 22, 22);
    // Fills the space between the outer puffs down to y = 132, where both end (104 + 28 and 110 +
    // 22), giving the cloud a flat base.
    cloud.addRect(QRectF(70, 104, 54, 28));
    p.drawPath(cloud.simplified());
    QPen arrow = stroke(8);
    arrow.setColor(background);
    p.setPen(arrow);
    p.drawLine(QPointF(96, 124), QPointF(96, 88));
    p.drawLine(QPointF(84, 100), QPointF(96, 88));
    p.drawLine(QPointF(108, 100), QPointF(96, 88));
}

void bubble(QPainter& p, const QColor&)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(36, 44, 108, 74), 22, 22);
    QPainterPath tail;
    tail.moveTo(62, 110);
    tail.lineTo(54, 140);
    tail.lineTo(88, 114);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The tail starts inside the body, whose lower edge is y = 118; uniting the two gives one
    // outline with no hole where they overlap.
    p.drawPath(path.united(tail));
}

void note(QPainter& p, const QColor&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(70, 128), 18, 14);
    p.drawEllipse(QPointF(122, 116), 18, 14);
    p.setPen(stroke(9));
    p.drawLine(QPointF(85, 126), QPointF(85, 52));
    p.drawLine(QPointF(137, 114), QPointF(137, 42));
    p.drawLine(QPointF(85, 54), QPointF(137, 44));
}

void house(QPainter& p, const QColor&)
{
    p.setPen(stroke(10));
    // The roof is an open path, and a brush would fill it as if it were closed. The brush turns
    // white only for the door.
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(38, 92);
    roof.lineTo(90, 44);
    roof.lineTo(142, 92);
    p.drawPath(roof);
    p.drawRect(QRectF(54, 86, 72, 54));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(80, 110, 20, 30));
}

void moon(QPainter& p, const QColor&)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(86, 92), 48, 48);
    QPainterPath bite;
    bite.addEllipse(QPointF(112, 74), 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The centres lie about 31.6 apart, so the bite of radius 40 reaches past the disc's upper
    // right edge and leaves a crescent, about 39.6 thick at the lower left.
    p.drawPath(disc.subtracted(bite));
    p.drawEllipse(QPointF(128, 124), 5, 5);
    p.drawEllipse(QPointF(140, 100), 3, 3);
}

void pin(QPainter& p, const QColor&)
{
    QPainterPath path;
    path.moveTo(90, 150);
    path.cubicTo(60, 110, 48, 92, 48, 74);
    // Starts at the left point (48, 74) and sweeps clockwise over the top to (132, 74), a half
    // circle of radius 42 around the same centre as the hole.
    path.arcTo(48, 32, 84, 84, 180, -180);
    path.cubicTo(132, 92, 120, 110, 90, 150);
    QPainterPath hole;
    hole.addEllipse(QPointF(90, 74), 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(path.subtracted(hole));
}

void book(QPainter& p, const QColor&)
{
    p.setPen(stroke(9));
    p.setBrush(Qt::NoBrush);
    QPainterPath left;
    left.moveTo(90, 58);
    left.cubicTo(74, 46, 54, 46, 38, 52);
    left.lineTo(38, 132);
    left.cubicTo(54, 126, 74, 126, 90, 138);
    // Mirrors the left page around x = 90, each x becoming 180 - x (38 becomes 142), so change
    // both pages together.
    QPainterPath right;
    right.moveTo(90, 58);
    right.cubicTo(106, 46, 126, 46, 142, 52);
    right.lineTo(142, 132);
    right.cubicTo(126, 126, 106, 126, 90, 138);
    p.drawPath(left);
    p.drawPath(right);
    p.drawLine(QPointF(90, 58), QPointF(90, 138));
}

// The colour serves twice: the background gradient is derived from it, and it is handed unchanged
// to the glyph.
struct Icon {
    const char* file;
    QColor color;
    Glyph glyph;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("icons");
    QDir().mkpath(out);
    const Icon icons[] = {
        {"morning-report.png", QColor(0xF2, 0x8C, 0x28), sun},
        {"log-water.png", QColor(0x2E, 0x8B, 0xE6), drop},
        {"focus-timer.png", QColor(0xE5, 0x48, 0x4D), timer},
        {"clipboard-to-note.png", QColor(0xE8, 0xB9, 0x20), clipboard},
        {"resize-images.png", QColor(0x1F, 0xA8, 0x9A), photo},
        {"backup-photos.png", QColor(0x60, 0x7D, 0x8B), cloudUp},
        {"translate-text.png", QColor(0x5C, 0x6B, 0xD6), bubble},
        {"focus-playlist.png", QColor(0xE0, 0x4F, 0x8E), note},
        {"home-arrival.png", QColor(0x3F, 0xA3, 0x5B), house},
        {"good-night.png", QColor(0x3B, 0x3F, 0x8C), moon},
        {"share-location.png", QColor(0x17, 0x9C, 0xC2), pin},
        {"daily-journal.png", QColor(0xB0, 0x6A, 0x3B), book},
    };
    for (const Icon& icon : icons) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, size);
        // The factors are percentages of the HSV value: for the moon's colour, 140 rises to 175 at
        // the top and falls to about 130 at the bottom.
        g.setColorAt(0, icon.color.lighter(125));
        g.setColorAt(1, icon.color.darker(108));
        p.fillRect(image.rect(), g);
        // Must follow the fill, which would cover it. Glyphs set their own pen and brush, and each
        // icon gets a new painter, so no state carries over.
        icon.glyph(p, icon.color);
        // Finishes painting before the image is saved; otherwise the painter would stay active on
        // it until the end of the loop body.
        p.end();
        // No format is passed, so Qt picks it from the file name's suffix.
        image.save(out + QLatin1Char('/') + QLatin1String(icon.file));
    }
    return 0;
}
