/*
 * Makes a menu item from the glyph in one fixed red and tags it with a dynamic property that can
 * be queried later.
 */
#include "platform/DestructiveAction.h"

#include "platform/SymbolCatalogue.h"

#include <QAction>
#include <QMenu>

namespace DestructiveAction {

QColor color()
{
    return QColor(0xD7, 0x3A, 0x30);
}

QAction* add(QMenu* menu, const QString& symbol, const QString& title)
{
    QAction* action = menu->addAction(SymbolCatalogue::icon(symbol, color()), title);
    action->setProperty("destructive", true);
    return action;
}

} // namespace DestructiveAction
