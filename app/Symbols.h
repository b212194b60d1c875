#pragma once

// Glyphs and shortcut icons as the shell's placeholder views draw them.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class ShortcutItem;

namespace Symbols {

// A named symbol ("folder", "star.fill"...) tinted in `color` (the palette's text colour when invalid).
QIcon icon(const QString& name, const QColor& color = QColor());
QPixmap pixmap(const QString& name, int size, const QColor& color = QColor());

// The shortcut's stored icon on its colour, as a rounded tile of `size` pixels.
QPixmap shortcutIcon(const ShortcutItem& item, int size);

} // namespace Symbols
