#include "model/TextCompare.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

namespace TextCompare {

namespace {

// One collator for the main thread's comparisons: creating one per call is costly.
QCollator& collator()
{
    thread_local QCollator c = [] {
        QLocale locale;
        // The C locale makes Qt's collator compare plainly; names still sort the way a person expects.
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator col(locale);
        col.setCaseSensitivity(Qt::CaseInsensitive);
        col.setNumericMode(true);
        col.setIgnorePunctuation(false);
        return col;
    }();
    return c;
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    return collator().compare(a, b);
}

QCollatorSortKey localizedStandardSortKey(const QString& text)
{
    // Names change rarely and lists are re-sorted on every change, so keys are kept per name;
    // making one costs about a microsecond, finding it again a fraction of that.
    thread_local QHash<QString, QCollatorSortKey> cache;
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= 100000)
        cache.clear();
    return *cache.insert(text, collator().sortKey(text));
}

int codePointCompare(const QString& a, const QString& b)
{
    auto ia = a.cbegin(), ea = a.cend();
    auto ib = b.cbegin(), eb = b.cend();
    while (ia != ea && ib != eb) {
        char32_t ca = ia->unicode(), cb = ib->unicode();
        if (ia->isHighSurrogate() && ia + 1 != ea && (ia + 1)->isLowSurrogate()) {
            ca = QChar::surrogateToUcs4(*ia, *(ia + 1));
            ++ia;
        }
        if (ib->isHighSurrogate() && ib + 1 != eb && (ib + 1)->isLowSurrogate()) {
            cb = QChar::surrogateToUcs4(*ib, *(ib + 1));
            ++ib;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++ia;
        ++ib;
    }
    if (ia == ea && ib == eb) return 0;
    return ia == ea ? -1 : 1;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

QString storableText(const QString& text)
{
    QString result;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool paired = c.isHighSurrogate() ? i + 1 < n && text.at(i + 1).isLowSurrogate()
                                                : c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate();
        if (!c.isSurrogate() || paired)
            continue;
        if (result.isNull())
            result = text;
        result[i] = QChar::ReplacementCharacter;
    }
    return result.isNull() ? text : result;
}

QString trimHorizontalWhitespace(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text.at(start))) ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

} // namespace TextCompare
