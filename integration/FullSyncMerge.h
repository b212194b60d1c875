#pragma once

// The merge of a full sync's library reply, taken in slices so the event loop runs between
// them. What needs no record (the texts as the store keeps them, the reply's identifiers) is
// prepared first and may run on any thread; the records are then matched, written and saved on
// the main thread a slice at a time, each slice ending with a save of its own. Run in one slice
// it is exactly mergeLibrarySnapshot.
//
// Between slices the library may change. The lookup tables follow every insert, delete and
// identifier or presence write as it happens (LookupTables), so a slice after a change costs
// what changed, and no record found before a wait is used after one: the records it merged are
// kept by persistent id. What the user writes meanwhile leaves the result of the merge in one go;
// a record the user deletes meanwhile ends as if deleted right after it.

#include "integration/LibraryMerge.h"
#include "integration/ShortcutSnapshot.h"
#include "platform/store/ObjectStore.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

// A library reply ready to merge. Record-free, so it may be made on any thread.
struct PreparedLibrary {
    QList<ShortcutSnapshot> snapshots; // texts as the store can keep them
    QSet<QString> identifiers;         // as batchIdentifiers gives them

    static PreparedLibrary prepare(const QList<ShortcutSnapshot>& reported);
};

class FullSyncMerge : public SlicedMerge {
public:
    // With `tables`, the merge uses those (kept current across merges, MergeQueue) instead of
    // indexing the library itself; they must outlive it.
    FullSyncMerge(ObjectContext& context, PreparedLibrary library, const QDateTime& now, LookupTables* tables = nullptr);
    ~FullSyncMerge() override;
    FullSyncMerge(const FullSyncMerge&) = delete;
    FullSyncMerge& operator=(const FullSyncMerge&) = delete;

    // Merges snapshots in reply order for about `budget` (at least one), then marks the records
    // the reply did not name missing, and saves what it changed. Gives whether the merge is
    // complete. Throws StoreError when fetching or saving fails (a failed save leaves the
    // changes pending in the context); the merge must not be stepped again after that.
    bool step(std::chrono::nanoseconds budget) { return step(SliceClock(budget)); }
    bool step(const SliceClock& clock) override;
    bool isComplete() const;
    // Complete once isComplete().
    const SyncSummary& summary() const { return m_summary; }

private:
    ObjectContext& m_context;
    PreparedLibrary m_library;
    const QDateTime m_now;
    // The records present when the merge began, by identifier: each not named by the reply is
    // marked missing at the end.
    QList<PersistentId> m_present;
    bool m_started = false;
    qsizetype m_nextSnapshot = 0;
    qsizetype m_nextPresent = 0;
    // The records matched or created so far.
    QSet<PersistentId> m_seen;
    std::unique_ptr<LookupTables> m_ownTables;
    LookupTables& m_tables;
    bool m_open = false;
    bool m_complete = false;
    SyncSummary m_summary;
};
