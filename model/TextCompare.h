#pragma once

// Text comparisons the library uses for names, rules and the merge.

#include <QCollatorSortKey>
#include <QString>

namespace TextCompare {

// The order file browsers use for names: current locale, case ignored, digit runs compared
// by value. Under the C/POSIX locale it still sorts naturally (English collation rules).
// Returns <0, 0 or >0.
int localizedStandardCompare(const QString& a, const QString& b);
inline bool localizedStandardLess(const QString& a, const QString& b) { return localizedStandardCompare(a, b) < 0; }

// A key that compares in the localized standard order; cheaper when sorting many names.
QCollatorSortKey localizedStandardSortKey(const QString& text);

// Plain code-point order (not UTF-16 unit order). Returns <0, 0 or >0.
int codePointCompare(const QString& a, const QString& b);

// Equality under Unicode canonical equivalence.
bool canonicallyEqual(const QString& a, const QString& b);

// The text in a form the store keeps unchanged: each half of a surrogate pair that stands
// alone (which UTF-8 cannot hold; the store's encoder would write "?") becomes U+FFFD. Texts
// from outside go through this before they are compared with stored ones, so the same text
// reported again, also after a relaunch, is seen as unchanged.
QString storableText(const QString& text);

// Removes Unicode space separators and horizontal tabs at both ends (line breaks stay).
QString trimHorizontalWhitespace(const QString& text);

} // namespace TextCompare
