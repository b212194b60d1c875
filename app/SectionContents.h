#pragma once

// What the content column shows for a section: its items, those the search text keeps, in
// display order, with the column's title and count. Pure functions of their inputs; nothing is
// cached between evaluations but the store's sort keys, when the inputs name them.

#include "app/LibrarySection.h"
#include "model/ShortcutSort.h"

#include <QList>
#include <QString>

class LibraryFolder;
class ObjectContext;
class ShortcutItem;
class SmartList;
class SortKeys;
class Tag;

struct SectionInputs {
    LibrarySection section;
    // Every record of each type, in store order, unfiltered.
    QList<ShortcutItem*> shortcuts;
    QList<LibraryFolder*> folders;
    QList<Tag*> tags;
    QList<SmartList*> smartLists;
    bool includeSubfolders = true;
    ShortcutSort sortKey = ShortcutSort::libraryOrder;
    bool sortAscending = true;
    QString searchText;
    // The store's kept sort keys, for sorting and leaving out missing shortcuts without reading
    // records; none reads them afresh.
    SortKeys* sortKeys = nullptr;

    // The section with every record of the context (throws StoreError when a fetch fails).
    static SectionInputs fetch(const ObjectContext& context, const LibrarySection& section);
};

namespace SectionContents {

// The first record in query order whose uuid equals the payload; null when none does.
LibraryFolder* folder(const SectionInputs& in);
Tag* tag(const SectionInputs& in);
// The smart list of a smart-list section; null for every other section.
SmartList* currentSmartList(const SectionInputs& in);

// The section's items before search and ordering (whether a shortcut is missing read from the
// kept keys when the inputs name them).
QList<ShortcutItem*> sectionItems(const SectionInputs& in);
// The search text trimmed of horizontal white space and lower-cased; empty means no search.
QString searchQuery(const QString& searchText);
// Whether the item's name, notes, Shortcuts folder or one of its own tags contains the query.
bool matchesSearch(const ShortcutItem& item, const QString& query);
// Display order: the sort key and direction; in `recent` under libraryOrder or name, most recently run first.
QList<ShortcutItem*> order(QList<ShortcutItem*> items, const LibrarySection& section, ShortcutSort key, bool ascending,
                           SortKeys* kept = nullptr);
// The section's items kept by the search text, in display order.
QList<ShortcutItem*> visibleItems(const SectionInputs& in);
// The shortcut properties (bits 1 << ShortcutItem::Property) whose change can move a shortcut
// into, out of or within visibleItems for this section, order and search. A change to any
// other property of a shortcut leaves the list as it is; the shortcut only looks different.
quint64 propertiesRead(const LibrarySection& section, ShortcutSort key, bool searching);

QString title(const SectionInputs& in);
// "1 shortcut", else the number in the locale's format and " shortcuts".
QString countText(qsizetype count);

} // namespace SectionContents
