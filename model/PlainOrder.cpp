#include "model/PlainOrder.h"

#include "model/TextCompare.h"

namespace PlainOrder {

namespace {

// Below U+0300 nothing decomposes into or composes with a combining mark, so such texts are
// already in composed form; this keeps the common case free of allocations.
bool isTriviallyComposed(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

char32_t codePointBefore(const QString& text, qsizetype& at)
{
    const QChar c = text.at(--at);
    if (c.isLowSurrogate() && at > 0 && text.at(at - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(--at), c);
    return c.unicode();
}

char32_t codePointAt(const QString& text, qsizetype& at)
{
    const QChar c = text.at(at++);
    if (c.isHighSurrogate() && at < text.size() && text.at(at).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at++));
    return c.unicode();
}

// Unicode's Cased: the letter categories with case, and whatever has a case mapping (circled
// letters, Roman numerals). The few other lower-case symbols (ª, º, modifier letters) are left out.
bool isCased(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        return QChar::toLower(c) != c || QChar::toUpper(c) != c;
    }
}

// Unicode's Case_Ignorable: marks, format characters, modifiers, and the apostrophes, periods
// and colons that may stand inside a word.
bool isCaseIgnorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// The Final_Sigma condition for the capital sigma at `at`: a cased letter before it and none
// after it, looking past case-ignorable characters on both sides.
bool isFinalSigma(const QString& text, qsizetype at)
{
    qsizetype before = at;
    bool casedBefore = false;
    while (before > 0) {
        const char32_t c = codePointBefore(text, before);
        if (isCaseIgnorable(c))
            continue;
        casedBefore = isCased(c);
        break;
    }
    if (!casedBefore)
        return false;
    qsizetype after = at + 1;
    while (after < text.size()) {
        const char32_t c = codePointAt(text, after);
        if (isCaseIgnorable(c))
            continue;
        return !isCased(c);
    }
    return true;
}

constexpr char16_t capitalSigma = 0x03A3;

} // namespace

QString lower(const QString& text)
{
    // Qt maps each character on its own (special casings included); the final sigma is the one
    // mapping that depends on the characters around it.
    qsizetype sigma = text.indexOf(QChar(capitalSigma));
    if (sigma < 0)
        return text.toLower();
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (; sigma >= 0; sigma = text.indexOf(QChar(capitalSigma), start)) {
        out += text.mid(start, sigma - start).toLower();
        out += QChar(isFinalSigma(text, sigma) ? char16_t(0x03C2) : char16_t(0x03C3));
        start = sigma + 1;
    }
    out += text.mid(start).toLower();
    return out;
}

QString canonical(const QString& text)
{
    if (isTriviallyComposed(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

int compare(const QString& a, const QString& b)
{
    if (isTriviallyComposed(a) && isTriviallyComposed(b))
        return TextCompare::codePointCompare(a, b);
    return TextCompare::codePointCompare(canonical(a), canonical(b));
}

QString lowerCanonical(const QString& text)
{
    return canonical(lower(text));
}

} // namespace PlainOrder
