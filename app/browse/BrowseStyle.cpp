/*
 * Derives fonts from the application font and colours from the palette passed in, computing them
 * on each call. A view that keeps a result must ask again after the font or palette changes.
 */
#include "app/browse/BrowseStyle.h"

#include <QApplication>
#include <QPushButton>

namespace BrowseStyle {

namespace {
QFont scaled(qreal factor)
{
    QFont f = QApplication::font();
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead: 13
    // px at 0.85 gives 11. The floor of 1 keeps the size valid.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(std::max(1, int(f.pixelSize() * factor)));
    return f;
}
} // namespace

QFont body() { return scaled(1.0); }
QFont callout() { return scaled(0.94); }
QFont caption() { return scaled(0.85); }
QFont caption2() { return scaled(0.78); }
QFont title2() { return withWeight(scaled(1.6), QFont::Bold); }

QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QColor secondary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.6);
    return c;
}

QColor tertiary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.4);
    return c;
}

QColor accent(const QPalette& palette)
{
    // The Active group keeps the accent the same when the window loses focus.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

void makeProminent(QPushButton* button)
{
    button->setMinimumHeight(32);
    button->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
                                         " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                                         "QPushButton:disabled { background: palette(mid); color: palette(window); }"));
}

} // namespace BrowseStyle
