#pragma once

// A name inside a sentence of the program's own ("The action “Begin Sync” failed"): between
// curly quotation marks, the one way every message quotes one.

#include <QString>

QString curlyQuoted(const QString& text);
