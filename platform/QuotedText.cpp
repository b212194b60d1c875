/*
 * Joins U+201C, the text and U+201D; empty text gives the bare pair.
 */
#include "platform/QuotedText.h"

QString curlyQuoted(const QString& text)
{
    return QChar(0x201C) + text + QChar(0x201D);
}
