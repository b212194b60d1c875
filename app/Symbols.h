#pragma once

// Named symbols of the catalogue, tinted, as the shell's own views draw them.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Symbols {

// A named symbol ("folder", "star.fill"...) tinted in `color` (the palette's text colour when invalid).
QIcon icon(const QString& name, const QColor& color = QColor());
QPixmap pixmap(const QString& name, int size, const QColor& color = QColor());

} // namespace Symbols
