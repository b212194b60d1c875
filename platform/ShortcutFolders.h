#pragma once

// Which Shortcuts-app folder a shortcut is in. The app lists folders in order, each with the
// identifiers of its shortcuts, and a shortcut may be listed in more than one: it is taken to
// be in the folder of the highest position that lists it. The full sync (from the library
// script's reply) and the helper shortcut (the stand-in's "Folder" of a shortcut) both ask
// here, so the two never disagree about one shortcut.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct ListedFolder {
    QString name;
    QStringList shortcutIDs;
};

// Every listed identifier with its folder's name.
QHash<QString, QString> folderOfEachShortcut(const QList<ListedFolder>& folders);
