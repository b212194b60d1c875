#pragma once

// The one look of a menu item that removes something: its glyph in red. Every menu that offers a
// deletion makes its item with this, so "Delete" looks the same wherever it is offered.

#include <QColor>
#include <QString>

class QAction;
class QMenu;

namespace DestructiveAction {

// The red of destructive items.
QColor color();
// Adds an item with the glyph `symbol` in that red, marked with the "destructive" property.
QAction* add(QMenu* menu, const QString& symbol, const QString& title);

} // namespace DestructiveAction
