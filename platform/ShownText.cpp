#include "platform/ShownText.h"

#include <QTextDocument>

#include <algorithm>

namespace ShownText {

QString bounded(const QString& text)
{
    if (text.size() <= maximumLaidOutLength)
        return text;
    qsizetype cut = maximumLaidOutLength;
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

namespace {
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}
} // namespace

QString oneLine(const QString& text)
{
    QString out = bounded(text);
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The first line is the first that has something on it.
    qsizetype start = 0;
    while (start < out.size() && (isLineBreak(out.at(start)) || out.at(start).isSpace()))
        ++start;
    out.remove(0, start);
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!isLineBreak(out.at(i)))
            continue;
        // Line breaks and spaces at the end hide nothing.
        const bool more = std::any_of(out.cbegin() + i, out.cend(), [](QChar c) { return !c.isSpace() && !isLineBreak(c); });
        out.truncate(i);
        if (more)
            out += QChar(0x2026);
        break;
    }
    return out;
}

QString forWindowTitle(const QString& text)
{
    QString out = text;
    return out.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString breakableAnywhere(const QString& text)
{
    // Runs up to this long wrap as words do.
    constexpr qsizetype longRun = 16;
    const QString shown = bounded(text);
    QString out;
    out.reserve(shown.size() * 2);
    qsizetype run = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        const bool pairStarts = c.isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate();
        if (run >= longRun && !pairStarts && i + 1 < shown.size())
            out += QChar(0x200B); // zero width space: a place to break, drawn as nothing
    }
    return out;
}

QString forMnemonics(const QString& text)
{
    QString out = bounded(text);
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString forRichText(const QString& text)
{
    const QString shown = bounded(text);
    // Qt decides with the same test, so a text it would not take for markup is already exact.
    if (!Qt::mightBeRichText(shown))
        return shown;
    return Qt::convertFromPlainText(shown);
}

} // namespace ShownText
