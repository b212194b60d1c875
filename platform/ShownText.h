#pragma once

// The one way text the program did not write itself (a record's name, a Shortcuts-app folder,
// an output, an error from outside) reaches a Qt text that is not plain. Two kinds of Qt text
// read more than letters: action, menu, button and check-box texts take "&" as a mnemonic
// marker, and tooltips (and labels or message boxes left in automatic format) render anything
// that looks like markup as rich text. A name such as "R&D <b>x</b>" must show as written in
// both. Labels are simpler still: give them Qt::PlainText and pass the text unchanged.

#include <QString>

namespace ShownText {

// For mnemonic-reading texts: every "&" doubled, so Qt draws each one and underlines nothing.
QString forMnemonics(const QString& text);

// For rich-text-reading texts: unchanged when Qt would show it as plain text anyway, else the
// text escaped into HTML that draws exactly these characters (runs of spaces and line breaks kept).
QString forRichText(const QString& text);

} // namespace ShownText
