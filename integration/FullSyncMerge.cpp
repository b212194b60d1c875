/*
 * Merges a library reply into the records in slices that can be resumed. Each call to step first
 * lets the lookup tables finish building, then notes the ids of the records present, works through
 * the snapshots and after them through those ids, and saves before it reports whether it is done.
 * Two cursors, m_nextSnapshot and m_nextPresent, carry the position between calls. m_seen links
 * the two walks: a record the first one puts there is not marked missing by the second.
 */
#include "integration/FullSyncMerge.h"

#include "model/ShortcutItem.h"


PreparedLibrary PreparedLibrary::prepare(const QList<ShortcutSnapshot>& reported)
{
    PreparedLibrary library;
    library.snapshots = storableSnapshots(reported);
    library.identifiers = batchIdentifiers(library.snapshots);
    return library;
}

// m_ownTables is declared before m_tables, so it is filled by the time the reference binds to it;
// with borrowed tables it stays null.
FullSyncMerge::FullSyncMerge(ObjectContext& context, PreparedLibrary library, const QDateTime& now, LookupTables* tables)
    : m_context(context)
    , m_library(std::move(library))
    , m_now(now)
    , m_ownTables(tables ? nullptr : std::make_unique<LookupTables>(context))
    , m_tables(tables ? *tables : *m_ownTables)
{
    m_seen.reserve(m_library.snapshots.size());
}

FullSyncMerge::~FullSyncMerge()
{
    // A merge dropped part-way must still close the tables it opened; after completion m_open is
    // false, so they are not closed twice.
    if (m_open)
        m_tables.closeMerge();
}

bool FullSyncMerge::isComplete() const
{
    return m_complete;
}

bool FullSyncMerge::step(const SliceClock& clock)
{
    const auto spent = [&] { return clock.spent(); };
    if (!m_tables.build(clock))
        return false;
    if (!m_started) {
        const QList<ShortcutItem*> present = m_context.fetch<ShortcutItem>();
        m_present.reserve(present.size());
        for (const ShortcutItem* item : present)
            m_present.append(item->persistentId());
        m_started = true;
        m_tables.openMerge();
        m_open = true;
    }

    const QList<ShortcutSnapshot>& snapshots = m_library.snapshots;
    while (m_nextSnapshot < snapshots.size()) {
        // The cursor moves on before the work, so a break below leaves it at the next snapshot.
        // The index also becomes the record's library order.
        const qsizetype i = m_nextSnapshot++;
        const ShortcutSnapshot& snapshot = snapshots[i];
        const UpsertResult found = upsertSnapshot(snapshot, m_tables, m_context, m_now, &m_library.identifiers);
        if (!found.item) {
            // Deleted by the user since the merge began: as if after it, so nothing to write or
            // count.
            m_seen.insert(found.deleted);
            m_tables.markDeletedPresent(found.deleted);
            if (spent())
                break;
            continue;
        }
        ShortcutItem& item = *found.item;
        m_seen.insert(item.persistentId());
        if (item.libraryOrder() != i)
            item.setLibraryOrder(i);
        // A new record counts as added only; applySnapshot runs just for records that existed
        // before.
        if (found.inserted)
            ++m_summary.added;
        else if (applySnapshot(item, snapshot, m_now))
            ++m_summary.updated;
        item.setLastSeenAt(m_now);
        // Written only when it changes: every view of present shortcuts recomputes on the write.
        if (item.isMissing())
            item.setIsMissing(false);
        if (spent())
            break;
    }
    if (m_nextSnapshot == snapshots.size()) {
        while (m_nextPresent < m_present.size()) {
            const PersistentId id = m_present[m_nextPresent++];
            // A record deleted since the merge began is neither seen nor missing.
            ShortcutItem* item = m_seen.contains(id) ? nullptr : m_context.find<ShortcutItem>(id);
            if (item) {
                // A record that was missing already is counted again but not rewritten.
                if (!item->isMissing())
                    item->setIsMissing(true);
                ++m_summary.missing;
            }
            if (spent())
                break;
        }
    }
    m_summary.total = snapshots.size();
    const bool complete = m_nextSnapshot == snapshots.size() && m_nextPresent == m_present.size();
    if (complete && m_open) {
        m_tables.closeMerge();
        m_open = false;
    }
    // Saved before m_complete is set, so a save that throws leaves the merge incomplete.
    clock.save(m_context);
    if (complete) {
        m_complete = true;
        releaseOffMainThread(std::move(m_library));
        releaseOffMainThread(std::move(m_seen));
        releaseOffMainThread(std::move(m_present));
    }
    return complete;
}
