#pragma once

// Plain (locale-free) text order: Unicode scalar values after canonical normalisation.

#include <QString>

namespace PlainOrder {

// The text in canonical composed form (NFC); texts that cannot change are returned as they are.
QString canonical(const QString& text);

// Code-point comparison of the canonical forms. Returns <0, 0 or >0.
int compare(const QString& a, const QString& b);

// The locale-independent full lower-case mapping, the final sigma included ("ΛΟΓΟΣ" gives "λογος").
QString lower(const QString& text);

// Locale-independent full lower-case mapping, then the canonical form.
QString lowerCanonical(const QString& text);

} // namespace PlainOrder
