#pragma once

// The merges' lookups of shortcut items, kept current from the store's notifications (inserts,
// deletes, identifier, name and presence writes) instead of being built again for every merge
// or slice: by identifier, and by name with the two kinds of same-name record a snapshot can
// take over (a placeholder identifier, or missing) kept apart, so each is found without looking
// through the records of that name. Keys compare by canonical equivalence. "First" is store
// order, which is the order of persistent identifiers. Records are kept by persistent id and
// found again at each look-up, so none is held across a wait. Main thread only.
//
// A record the user deletes while a merge is open stays in the tables, as deleted, until the
// merge closes: the delete counts as made right after that merge, so its snapshots still find
// the record (and the merge writes nothing into it), and the look-ups after them find what they
// would have found had the record been there.

#include "platform/store/ObjectStore.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <set>

class ShortcutItem;

// What the save that ends a slice will take, told from what was written to the context since
// its last save: a part per save, per property written, per record inserted or deleted, and per
// byte of large data the writer reports (an app icon is stored once for every shortcut of its
// app, far more than a date). The rates are a desktop's; when the saves measured take longer (a
// busy machine), the estimate rises with them, never falling below those rates.
class SaveCost {
public:
    explicit SaveCost(ObjectContext& context);
    ~SaveCost();
    SaveCost(const SaveCost&) = delete;
    SaveCost& operator=(const SaveCost&) = delete;

    void wroteBytes(qsizetype bytes) { m_bytes += bytes; }
    std::chrono::nanoseconds owed() const;
    // Saves the context (throws StoreError as ObjectContext::save does), timing the save.
    void save(ObjectContext& context);

private:
    qint64 predicted() const;

    QList<QMetaObject::Connection> m_connections;
    qsizetype m_properties = 0;
    qsizetype m_records = 0;
    qsizetype m_bytes = 0;
    double m_scale = 1;
};

// The clock of one slice, started before any of the slice's work. With a save cost, the slice's
// save is part of its budget: the clock is spent when the save it owes would take it past.
class SliceClock {
public:
    explicit SliceClock(std::chrono::nanoseconds budget, SaveCost* saveCost = nullptr);
    bool spent() const;
    std::chrono::nanoseconds elapsed() const;
    // The slice's save.
    void save(ObjectContext& context) const;

private:
    qint64 m_startNs;
    std::chrono::nanoseconds m_budget;
    SaveCost* m_saveCost;
};

// The text as a key: equal keys for canonically equivalent texts.
QString canonicalKey(const QString& text);

class LookupTables {
public:
    explicit LookupTables(ObjectContext& context);
    ~LookupTables();
    LookupTables(const LookupTables&) = delete;
    LookupTables& operator=(const LookupTables&) = delete;

    // Indexes the library until the clock is spent; the first call fetches it (throws
    // StoreError; the tables then start over at the next call). Later calls move the records
    // the last merge renamed. Gives whether the tables are ready for a merge.
    bool build(const SliceClock& clock);

    // The look-ups give persistent ids (0 for none), also of records deleted while the merge is
    // open; record() finds the live ones.
    // The record of an identifier; of several, the last in store order.
    PersistentId byIdentifier(const QString& identifier) const;
    // The first record of a name, the first of it with a placeholder identifier, the first of it
    // that is missing and whose identifier (as canonicalKey gives it) `skip` does not refuse.
    PersistentId firstNamed(const QString& name) const;
    PersistentId firstPlaceholderNamed(const QString& name) const;
    PersistentId firstMissingNamed(const QString& name, const std::function<bool(const QString& identifierKey)>& skip) const;
    // The live record, or null for one deleted.
    ShortcutItem* record(PersistentId id) const;
    // The identifier of a record the tables know, live or deleted while the merge is open.
    QString identifierOf(PersistentId id) const;
    // For a record deleted while the merge is open, what the merge would have written into it:
    // its identifier, and that it is present.
    void writeDeleted(PersistentId id, const QString& identifier);
    void markDeletedPresent(PersistentId id);

    // While a merge is open, the records it renames stay under the names they had when it began,
    // as a merge's tables built at its start would have them; they move after it closes, a
    // slice's worth at a time, before the next merge uses the tables (build).
    void openMerge() { m_mergeOpen = true; }
    void closeMerge();

private:
    struct Keys {
        QString identifier;
        QString name;
        bool placeholder = false;
        bool missing = false;
    };
    struct NameGroup {
        std::set<PersistentId> all;
        std::set<PersistentId> placeholders;
        std::set<PersistentId> missing;
    };

    void index(const ShortcutItem& item);
    void setIdentifierKey(PersistentId id, Keys& keys, const QString& identifier);
    void setMissingKey(PersistentId id, Keys& keys, bool missing);
    void unindex(PersistentId id);
    void leaveIdentifier(PersistentId id, const QString& key);
    void enterName(PersistentId id, const Keys& keys);
    void leaveName(PersistentId id, const Keys& keys);
    void changed(const ShortcutItem& item, int property);

    ObjectContext& m_context;
    QHash<QString, std::set<PersistentId>> m_byIdentifier;
    QHash<QString, NameGroup> m_byName;
    QHash<PersistentId, Keys> m_keys;
    // The records fetched at the start of the build and not indexed yet, from m_nextToIndex on.
    QList<PersistentId> m_toIndex;
    qsizetype m_nextToIndex = 0;
    bool m_building = false;
    bool m_built = false;
    bool m_mergeOpen = false;
    QSet<PersistentId> m_renamedInMerge;
    // Deleted while the merge is open; they leave the tables when it closes.
    QList<PersistentId> m_deletedInMerge;
    // Renamed by the last merge and still under their old names.
    QList<PersistentId> m_toRename;
    QList<QMetaObject::Connection> m_connections;
};
