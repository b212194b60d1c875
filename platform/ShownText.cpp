#include "platform/ShownText.h"

#include <QTextDocument>

namespace ShownText {

QString forMnemonics(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString forRichText(const QString& text)
{
    // Qt decides with the same test, so a text it would not take for markup is already exact.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text);
}

} // namespace ShownText
