/*
 * Converts colours between hex text, components from 0 to 1 and QColor, and derives icon gradients
 * and colour names from them. Reading goes through parseHex, which gives nothing for malformed
 * text; its callers then choose their own fallback. Writing goes through hexString, which forces
 * each component into range first. The names colorName can return are those of the palette, and
 * shownColorName translates them for display.
 */
#include "model/ColorHex.h"

#include "model/ShortcutItem.h"
#include "model/TextCompare.h"
#include "platform/AsciiText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

double channel(double c)
{
    // NaN passes through std::clamp unchanged, and converting it to int afterwards would be
    // undefined.
    if (std::isnan(c)) return 0;
    return std::clamp(c, 0.0, 1.0);
}

// Moves 12% of the way to white: 0.5 becomes 0.56, and 1 stays 1.
double lighten(double c) { return std::min(1.0, c + (1 - c) * 0.12); }

} // namespace

std::optional<RGB> parseHex(const QString& hex)
{
    QString s = TextCompare::trimHorizontalWhitespace(hex);
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    // Six characters; anything beyond ASCII can never be a digit, so six units is six characters here.
    if (s.size() != 6)
        return std::nullopt;
    // A sign takes one of the six places, so "+12345" is read as 012345 and "-00000" as black.
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) {
        negative = s[0] == QLatin1Char('-');
        i = 1;
    }
    quint32 v = 0;
    for (; i < s.size(); ++i) {
        int d = asciiHexValue(s[i]);
        if (d < 0) return std::nullopt;
        v = v * 16 + quint32(d);
    }
    // An unsigned parse accepts a minus sign only before zero.
    if (negative && v != 0)
        return std::nullopt;
    // "#FF9500" gives 255, 149 and 0, so about 1.0, 0.584 and 0.
    return RGB{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

RGB rgbComponents(const QString& hex)
{
    return parseHex(hex).value_or(RGB{0.45, 0.45, 0.5});
}

QColor toColor(const RGB& rgb)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f);
}

QColor colorFromHex(const QString& hex, const QColor& fallback)
{
    auto rgb = parseHex(hex);
    return rgb ? toColor(*rgb) : fallback;
}

QColor folderTint(const QString& colorHex, const QColor& accent)
{
    return colorFromHex(colorHex, accent);
}

QString hexString(double red, double green, double blue)
{
    // Rounds to the nearest step: 0.5 is 127.5, which becomes 128 and is written 80.
    auto byte = [](double c) { return int(std::round(channel(c) * 255)); };
    return QString::asprintf("#%02X%02X%02X", byte(red), byte(green), byte(blue));
}

IconGradient iconGradient(double red, double green, double blue)
{
    // Lighter at the top, 14% darker at the bottom: 0.5 gives 0.56 and 0.43.
    return {{lighten(red), lighten(green), lighten(blue)}, {red * 0.86, green * 0.86, blue * 0.86}};
}

IconGradient iconGradient(const ShortcutItem& item)
{
    QString top = item.iconTopHex();
    QString bottom = item.iconBottomHex();
    // Both ends must be stored; with only one, the gradient comes from the item's single colour.
    if (top.isEmpty() || bottom.isEmpty()) {
        RGB c = rgbComponents(item.colorHex());
        return iconGradient(c.red, c.green, c.blue);
    }
    RGB t = rgbComponents(top), b = rgbComponents(bottom);
    return {{lighten(t.red), lighten(t.green), lighten(t.blue)}, {lighten(b.red), lighten(b.green), lighten(b.blue)}};
}

IconGradient ShortcutItem::iconGradient() const
{
    // The leading :: is required, since the plain name would find this member, which takes no
    // argument.
    return ::iconGradient(*this);
}

QString colorName(double red, double green, double blue)
{
    double max = std::max({red, green, blue});
    double min = std::min({red, green, blue});
    double delta = max - min;
    // Near-greys leave here, which also keeps delta from being zero in the divisions below.
    if (delta < 0.12)
        return QStringLiteral("Gray");
    double h;
    if (max == red)
        h = std::fmod((green - blue) / delta, 6.0);
    else if (max == green)
        h = (blue - red) / delta + 2;
    else
        h = (red - green) / delta + 4;
    // Sixths of the colour circle become degrees. With red largest and blue above green the value
    // is negative: (1, 0, 0.5) gives -30, then 330, which is Pink.
    h *= 60;
    if (h < 0) h += 360;
    double s = max == 0 ? 0 : delta / max;
    // Tested first because its hues overlap Red and Orange: (0.5, 0.3, 0.2) has hue 20 and
    // saturation 0.6, so it is Brown, while a bright colour of that hue is Orange.
    if (h >= 15 && h < 45 && max < 0.6 && s < 0.75) return QStringLiteral("Brown");
    if (h < 15 || h >= 335) return QStringLiteral("Red");
    if (h < 40) return QStringLiteral("Orange");
    if (h < 68) return QStringLiteral("Yellow");
    if (h < 160) return QStringLiteral("Green");
    if (h < 200) return QStringLiteral("Teal");
    if (h < 245) return QStringLiteral("Blue");
    if (h < 268) return QStringLiteral("Indigo");
    if (h < 300) return QStringLiteral("Purple");
    return QStringLiteral("Pink");
}

const QList<NamedColor>& namedColorPalette()
{
    // The platform's standard named colours (light appearance).
    static const QList<NamedColor> palette = {
        {QStringLiteral("Red"), QColor(0xFF, 0x3B, 0x30)},
        {QStringLiteral("Orange"), QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("Yellow"), QColor(0xFF, 0xCC, 0x00)},
        {QStringLiteral("Green"), QColor(0x34, 0xC7, 0x59)},
        {QStringLiteral("Teal"), QColor(0x30, 0xB0, 0xC7)},
        {QStringLiteral("Blue"), QColor(0x00, 0x7A, 0xFF)},
        {QStringLiteral("Indigo"), QColor(0x58, 0x56, 0xD6)},
        {QStringLiteral("Purple"), QColor(0xAF, 0x52, 0xDE)},
        {QStringLiteral("Pink"), QColor(0xFF, 0x2D, 0x55)},
        {QStringLiteral("Brown"), QColor(0xA2, 0x84, 0x5E)},
        {QStringLiteral("Gray"), QColor(0x8E, 0x8E, 0x93)},
    };
    return palette;
}

QString shownColorName(const QString& name)
{
    // The palette's names, for the translation tools; only these are ever looked up.
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("ColorNames", "Red"),    QT_TRANSLATE_NOOP("ColorNames", "Orange"),
        QT_TRANSLATE_NOOP("ColorNames", "Yellow"), QT_TRANSLATE_NOOP("ColorNames", "Green"),
        QT_TRANSLATE_NOOP("ColorNames", "Teal"),   QT_TRANSLATE_NOOP("ColorNames", "Blue"),
        QT_TRANSLATE_NOOP("ColorNames", "Indigo"), QT_TRANSLATE_NOOP("ColorNames", "Purple"),
        QT_TRANSLATE_NOOP("ColorNames", "Pink"),   QT_TRANSLATE_NOOP("ColorNames", "Brown"),
        QT_TRANSLATE_NOOP("ColorNames", "Gray"),
    };
    for (const char* n : names)
        if (name == QLatin1String(n))
            return QCoreApplication::translate("ColorNames", n);
    // A name outside the palette is shown as it is.
    return name;
}
