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

} // namespace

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
    return canonical(text.toLower());
}

} // namespace PlainOrder
