#pragma once

// The one way text the program did not write itself (a record's name, a Shortcuts-app folder,
// an output, an error from outside) reaches a Qt text that is not plain. Two kinds of Qt text
// read more than letters: action, menu, button and check-box texts take "&" as a mnemonic
// marker, and tooltips (and labels or message boxes left in automatic format) render anything
// that looks like markup as rich text. A name such as "R&D <b>x</b>" must show as written in
// both. Labels are simpler still: give them Qt::PlainText and pass the text unchanged.

#include <QString>

namespace ShownText {

// The most of one text from outside that is ever laid out: more than any window shows, and a
// bound on the time and memory that laying it out takes (a name may be megabytes long).
inline constexpr qsizetype maximumLaidOutLength = 1000;

// The text, or its first maximumLaidOutLength UTF-16 units and an ellipsis when it is longer (a
// surrogate pair is never split). Every place that draws, lays out or hands Qt such a text
// passes it through here first; the two below do so themselves.
QString bounded(const QString& text);

// A name for a place that shows one line (tiles, rows, menus, titles): bounded, tabs as spaces
// (a tab in a menu item opens its shortcut column), and only the first line, followed by an
// ellipsis when more lines follow.
QString oneLine(const QString& text);

// For window and dialog titles, which take "[*]" for the modified marker: each "[*]" written
// twice, which Qt shows once. Pass a text from oneLine.
QString forWindowTitle(const QString& text);

// For a wrapped label: long runs without a break (identifiers, paths) may break after any
// character, so the label never needs to be wider than its column.
QString breakableAnywhere(const QString& text);

// For mnemonic-reading texts: every "&" doubled, so Qt draws each one and underlines nothing.
QString forMnemonics(const QString& text);

// For rich-text-reading texts: unchanged when Qt would show it as plain text anyway, else the
// text escaped into HTML that draws exactly these characters (runs of spaces and line breaks kept).
QString forRichText(const QString& text);

} // namespace ShownText
