/*
 * Passes tinted icon requests straight to SymbolCatalogue; pixmaps are square renderings of those
 * same icons.
 */
#include "app/Symbols.h"

#include "platform/SymbolCatalogue.h"

namespace Symbols {

QIcon icon(const QString& name, const QColor& color)
{
    return SymbolCatalogue::icon(name, color);
}

QPixmap pixmap(const QString& name, int size, const QColor& color)
{
    return icon(name, color).pixmap(size, size);
}

} // namespace Symbols
