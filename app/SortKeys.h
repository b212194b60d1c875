#pragma once

// Every shortcut's sort keys (its library order, dates, counts, whether it is missing, its name
// made canonical for library-order ties) kept for the store until that shortcut writes one of
// them, so a re-sort compares kept integers and reads no records. Names sort by the store's kept
// NameOrder. Each order is exactly the one ShortcutSort gives from the records, ties included.
// Every window of a store sorts with one set (SortKeys::of). Main thread only.

#include "model/ShortcutSort.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class NameOrder;
class ObjectContext;
class ShortcutItem;
class StoredObject;

class SortKeys : public QObject {
    Q_OBJECT
public:
    explicit SortKeys(ObjectContext& context, QObject* parent = nullptr);
    // The context's one set, owned by the context.
    static SortKeys& of(ObjectContext& context);

    // What ShortcutSort(key).sort(items, ascending) gives.
    QList<ShortcutItem*> sort(const QList<ShortcutItem*>& items, ShortcutSort key, bool ascending);
    // Most recently run first whatever the direction, equal dates reversed: the recent section's
    // own order (a stable ascending sort by last run, reversed whole).
    QList<ShortcutItem*> mostRecentFirst(const QList<ShortcutItem*>& items);
    // The kept isMissing.
    bool isMissing(const ShortcutItem* item) { return keysOf(item).missing; }

    // How many times one shortcut's keys were read from its record, for tests and benchmarks.
    int reads() const { return m_reads; }

private:
    struct Keys {
        qint64 libraryOrder = 0;
        qint64 added = 0;
        qint64 modified = 0;
        qint64 lastRun = 0;
        qint64 actionCount = 0;
        qint64 runCount = 0;
        bool missing = false;
        // False once the shortcut wrote one of them: read again when next asked for.
        bool current = false;
        // Made only when library orders tie.
        std::optional<QString> canonicalName;
    };
    void noteChange(StoredObject* object, int property);
    // The item's place in m_keys, its keys read if they are not current. A place stays the
    // item's until it is removed; m_keys may grow, so hold places, not references.
    qsizetype placeOf(const ShortcutItem* item);
    const Keys& keysOf(const ShortcutItem* item) { return m_keys[size_t(placeOf(item))]; }
    QList<ShortcutItem*> byLibraryOrder(const QList<ShortcutItem*>& items, bool ascending);

    NameOrder& m_names;
    // Each shortcut's keys in one array, mostly in the order shortcuts were first sorted (the
    // store's order), so a sort walks memory in step; the hash holds only places.
    std::vector<Keys> m_keys;
    QHash<const ShortcutItem*, qsizetype> m_places;
    std::vector<qsizetype> m_freePlaces;
    int m_reads = 0;
};
