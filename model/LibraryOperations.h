#pragma once

// The edits through which the views organise the library. None reports an error: a failed
// fetch counts as an empty library and a failed save is dropped (the changes stay pending).

#include <QList>
#include <QString>
#include <QStringList>

class LibraryFolder;
class ObjectContext;
class ShortcutItem;
class Tag;

// Every item of the context whose identifier is among the given ones, in fetch order.
QList<ShortcutItem*> fetchItems(const QStringList& identifiers, ObjectContext& context);

// Files the items with these identifiers into the folder, then saves (also when none matched).
void moveItems(const QStringList& identifiers, LibraryFolder* target, ObjectContext& context);

// Hands the folder's child folders and its items to its parent, deletes it and saves.
void deleteFolder(LibraryFolder* folder, ObjectContext& context);

// Hands the tag's child tags to its parent, deletes it (its items just lose it) and saves.
void deleteTag(Tag* tag, ObjectContext& context);
