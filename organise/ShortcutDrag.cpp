/*
 * Packs shortcut identifiers into drag data as newline-separated text and unpacks them again on a
 * drop.
 */
#include "organise/ShortcutDrag.h"

namespace ShortcutDrag {

QMimeData* makeMimeData(const QStringList& identifiers)
{
    auto* data = new QMimeData;
    const QString joined = identifiers.join(u'\n');
    data->setData(QString::fromLatin1(mimeType), joined.toUtf8());
    // The plain-text copy lets text fields accept the drag too.
    data->setText(joined);
    return data;
}

QStringList identifiers(const QMimeData* data)
{
    if (!data)
        return {};
    const QString text = data->hasFormat(QString::fromLatin1(mimeType))
        ? QString::fromUtf8(data->data(QString::fromLatin1(mimeType)))
        : data->text();
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        QString id = line;
        // Text from elsewhere may end its lines with CR LF, and the split leaves the CR behind.
        if (id.endsWith(u'\r'))
            id.chop(1);
        if (!id.isEmpty())
            out.append(id);
    }
    return out;
}

bool canDecode(const QMimeData* data)
{
    // Checks formats, not content: identifiers may still return an empty list.
    return data && (data->hasFormat(QString::fromLatin1(mimeType)) || data->hasText());
}

} // namespace ShortcutDrag
