#pragma once

// Colour texts ("#RRGGBB") read into channels and colours and written back, colour-family
// names, and the two-colour gradient a shortcut's icon is drawn on.

#include <QColor>
#include <QList>
#include <QString>

class ShortcutItem;

struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

// Top colour at the top edge, bottom colour at the bottom edge; both opaque sRGB.
struct IconGradient {
    RGB top;
    RGB bottom;
    friend bool operator==(const IconGradient&, const IconGradient&) = default;
};

struct NamedColor {
    QString name;
    QColor color;
};

// The channels of a colour text, or the grey (0.45, 0.45, 0.5) when it is unreadable.
RGB rgbComponents(const QString& hex);
// The channels of a colour text, or none when it is unreadable.
std::optional<RGB> parseHex(const QString& hex);
// The colour of a text, or the fallback when it is unreadable.
QColor colorFromHex(const QString& hex, const QColor& fallback);
// A folder's tint wherever it is drawn: its own colour, or the accent when it has none of its own
// (an empty text) or an unreadable one.
QColor folderTint(const QString& colorHex, const QColor& accent);
// "#RRGGBB" with upper-case digits; each channel is clamped to 0...1 first.
QString hexString(double red, double green, double blue);
IconGradient iconGradient(double red, double green, double blue);
IconGradient iconGradient(const ShortcutItem& item);
// One of the names of namedColorPalette. The English names are values (colour rules store and
// compare them); show them through shownColorName.
QString colorName(double red, double green, double blue);
const QList<NamedColor>& namedColorPalette();
// A colour name as the user reads it: a palette name translated, any other text unchanged.
QString shownColorName(const QString& name);
QColor toColor(const RGB& rgb);
