#pragma once

// Turns what the Shortcuts app reports into shortcut items: finds the record of each snapshot,
// creates the missing ones, copies the reported fields and keeps track of presence. The merges
// take the reported texts as the store can keep them (TextCompare::storableText). This is the
// only code that creates shortcut items. Records are never deleted here.

#include "integration/LookupTables.h"
#include "integration/MergeQueue.h"
#include "integration/ShortcutSnapshot.h"
#include "platform/store/ObjectStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ObjectContext;
class ShortcutItem;

// An item whose Shortcuts identifier is not linked yet carries "name:" and its name; these two
// are the only places that know the form.
QString placeholderIdentifier(const QString& name);
bool isPlaceholderIdentifier(const QString& identifier);

// The snapshots with their texts as the store will keep them, so that what is compared with a
// stored record is what that record would hold. Record-free; safe on any thread.
void makeStorable(ShortcutSnapshot& snapshot);
QList<ShortcutSnapshot> storableSnapshots(QList<ShortcutSnapshot> snapshots);

// Copies one snapshot into one record, writing only fields that differ. Returns whether a
// counted field (name, subtitle, colour, input flag, action count, folder name, dates) changed.
// The order and the icon are written without counting. Does not save.
bool applySnapshot(ShortcutItem& item, const ShortcutSnapshot& snapshot, const QDateTime& now);

struct UpsertResult {
    // Null when the record the snapshot matches was deleted while the merge is open: the delete
    // counts as made after the merge, so nothing is written.
    ShortcutItem* item = nullptr;
    bool inserted = false;
    // The identifier a missing record gave up to take over the snapshot's; empty otherwise.
    QString gaveUp;
    // The persistent id of that deleted record.
    PersistentId deleted = 0;
};

// Finds the record of a snapshot, or creates and inserts it: by identifier; by placeholder
// (only for a snapshot without identifier); by a same-name record with a placeholder identifier
// or marked missing, which takes over the snapshot's identifier. `identifiersInBatch` holds the
// identifiers of every snapshot merged together with this one: a missing record whose own
// identifier is among them is left for its own snapshot, never handed to another shortcut. The
// tables follow the records it creates and the identifiers it hands over by themselves.
UpsertResult upsertSnapshot(const ShortcutSnapshot& snapshot, LookupTables& tables, ObjectContext& context,
                            const QDateTime& now, const QSet<QString>* identifiersInBatch = nullptr);

// The identifiers of the snapshots, in the canonical form `upsertSnapshot` expects.
QSet<QString> batchIdentifiers(const QList<ShortcutSnapshot>& snapshots);

// Merges the complete library reply of a full sync, in reply order: matched and created records
// are marked present and take their reply index as order; every other record is marked missing.
// Saves. FullSyncMerge does the same in slices. Throws StoreError when fetching or saving fails
// (a failed save leaves the changes pending in the context).
SyncSummary mergeLibrarySnapshot(const QList<ShortcutSnapshot>& snapshots, ObjectContext& context,
                                 const QDateTime& now = QDateTime::currentDateTimeUtc());

// The missing records that took over another shortcut's identifier in the earlier batches of one
// run of imports, by the identifier each gave up. A batch cannot see the batches after it: when a
// record's own shortcut arrives later in the run, the record goes back to it and the other
// shortcut gets a record of its own, as if both had come in one batch.
class AdoptionsInRun {
public:
    struct Adoption {
        PersistentId record = 0;
        // The latest snapshot of the shortcut that took the record.
        ShortcutSnapshot adopter;
    };
    void note(const QString& gaveUp, PersistentId record, const ShortcutSnapshot& adopter);
    // A later snapshot of an adopting shortcut replaces the one kept.
    void refresh(const ShortcutSnapshot& snapshot);
    // The adoption of the record that gave up `identifier`, forgotten as it is handed out.
    std::optional<Adoption> take(const QString& identifier);
    bool isEmpty() const { return m_byGivenUp.isEmpty(); }
    void clear() { m_byGivenUp.clear(); }

private:
    QHash<QString, Adoption> m_byGivenUp;
};

// Merges a batch of imported snapshots in arrival order. Counts nothing and marks nothing missing.
// An empty batch touches nothing. With `run`, adoptions are noted there and undone when the
// adopted record's own shortcut comes in a later batch. Saves. Throws StoreError. ImportMerge
// does the same in slices.
void mergeImportedSnapshots(const QList<ShortcutSnapshot>& snapshots, ObjectContext& context, const QDateTime& now,
                            AdoptionsInRun* run = nullptr);

// An import batch merged a slice at a time on the main thread, the event loop turning between
// slices; each slice saves what it changed. With `tables`, the batch uses those (kept current
// across merges, MergeQueue) instead of indexing the library itself. `run` and `tables` must
// outlive the merge.
class ImportMerge : public SlicedMerge {
public:
    ImportMerge(ObjectContext& context, const QList<ShortcutSnapshot>& snapshots, const QDateTime& now,
                AdoptionsInRun* run = nullptr, LookupTables* tables = nullptr);
    ~ImportMerge() override;
    ImportMerge(const ImportMerge&) = delete;
    ImportMerge& operator=(const ImportMerge&) = delete;

    // Merges for about `budget` (at least one snapshot once the tables are built), then saves.
    // Gives whether the batch is merged. Throws StoreError; the merge must not be stepped again
    // after that.
    bool step(std::chrono::nanoseconds budget) { return step(SliceClock(budget)); }
    bool step(const SliceClock& clock) override;

private:
    // Makes the next snapshots storable until the clock is spent; gives whether all are.
    bool prepare(const SliceClock& clock);

    ObjectContext& m_context;
    QList<ShortcutSnapshot> m_reported;  // as the batch came, until every snapshot is prepared
    QList<ShortcutSnapshot> m_snapshots; // texts as the store can keep them
    const QDateTime m_now;
    AdoptionsInRun* m_run;
    // The batch's identifiers, with those handed back during it.
    QSet<QString> m_identifiers;
    std::unique_ptr<LookupTables> m_ownTables;
    LookupTables& m_tables;
    qsizetype m_next = 0;
    bool m_prepared = false;
    bool m_started = false;
    bool m_open = false;
};

// Ends an incremental sync: every record not seen since `since` is marked missing. An invalid
// `since` stands for the most distant past. Saves. Throws StoreError.
SyncSummary markUnseenItemsMissing(const QDateTime& since, ObjectContext& context);

// The 0-based order of a 1-based "Position": one less, never below 0, absent when absent.
std::optional<qint64> libraryOrderFromPosition(std::optional<qint64> position);
