#include "platform/ShortcutFolders.h"

QHash<QString, QString> folderOfEachShortcut(const QList<ListedFolder>& folders)
{
    QHash<QString, QString> folderOf;
    for (const ListedFolder& folder : folders)
        for (const QString& id : folder.shortcutIDs)
            folderOf.insert(id, folder.name); // a later folder replaces an earlier one
    return folderOf;
}
