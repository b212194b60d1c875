#pragma once

// The program's symbol glyphs ("star.fill", "folder", "safari.fill"...), drawn from the vendored
// icon set in resources/symbols, tinted in one colour. Unknown names draw a fallback glyph.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace SymbolCatalogue {

// Whether the name has a glyph of its own (unknown names draw the fallback).
bool contains(const QString& name);
// Every known name, sorted.
QStringList names();

// The glyph fitted into `size` device pixels (aspect kept, centred) on a transparent background,
// every drawn pixel in `tint` (its alpha scales the glyph's coverage). A name ending in ".fill",
// or `filled`, draws the filled variant where the set has one. Safe to call from any thread.
QImage image(const QString& name, QSize size, const QColor& tint, bool filled = false);

// An icon that draws the glyph at whatever size it is asked for; disabled states are faded.
// Without a colour it follows the application palette's window text at drawing time.
QIcon icon(const QString& name, const QColor& color = QColor(), bool filled = false);

} // namespace SymbolCatalogue
