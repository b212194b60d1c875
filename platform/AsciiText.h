#pragma once

// Character tests for texts whose syntax is ASCII (URLs, colour codes, identifiers): QChar's own
// tests also take other scripts' letters and digits, which such syntax does not allow.

#include <QChar>
#include <QString>

inline bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The value of a hexadecimal digit of either case, or -1.
inline int asciiHexValue(QChar c)
{
    if (isAsciiDigit(c)) return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// A name that can stand as one file-name component or reverse-domain identifier: a letter or
// digit, then up to 254 letters, digits or characters of `punctuation`, and no "..".
inline bool isPlainAsciiName(const QString& name, QStringView punctuation)
{
    if (name.isEmpty() || name.size() > 255 || name.contains(QLatin1String("..")))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && (i == 0 || !punctuation.contains(c)))
            return false;
    }
    return true;
}
