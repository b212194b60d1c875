#include "platform/ShownText.h"

#include <QTextDocument>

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
