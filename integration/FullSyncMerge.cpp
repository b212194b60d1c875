#include "integration/FullSyncMerge.h"

#include "model/ShortcutItem.h"

#include <QElapsedTimer>

PreparedLibrary PreparedLibrary::prepare(const QList<ShortcutSnapshot>& reported)
{
    PreparedLibrary library;
    library.snapshots = storableSnapshots(reported);
    library.identifiers = batchIdentifiers(library.snapshots);
    return library;
}

FullSyncMerge::FullSyncMerge(ObjectContext& context, PreparedLibrary library, const QDateTime& now)
    : m_context(context)
    , m_library(std::move(library))
    , m_now(now)
    , m_watch(context)
{
    m_seen.reserve(m_library.snapshots.size());
}

FullSyncMerge::~FullSyncMerge() = default;

bool FullSyncMerge::isComplete() const
{
    return m_started && m_nextSnapshot == m_library.snapshots.size() && m_nextPresent == m_present.size();
}

bool FullSyncMerge::step(std::chrono::nanoseconds budget)
{
    const LibraryChangeWatch::Slice slice(m_watch);
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return std::chrono::nanoseconds(clock.nsecsElapsed()) >= budget; };

    if (!m_started) {
        const QList<ShortcutItem*> present = m_context.fetch<ShortcutItem>();
        m_present.reserve(present.size());
        for (const ShortcutItem* item : present)
            m_present.append(item->persistentId());
        m_started = true;
    }
    if (m_watch.takeChanged()) {
        m_byIdentifier = IdentifierTable();
        m_byName = NameTable();
        buildLookupTables(m_context.fetch<ShortcutItem>(), m_byIdentifier, m_byName);
    }

    const QList<ShortcutSnapshot>& snapshots = m_library.snapshots;
    while (m_nextSnapshot < snapshots.size()) {
        const qsizetype i = m_nextSnapshot++;
        const ShortcutSnapshot& snapshot = snapshots[i];
        const UpsertResult found = upsertSnapshot(snapshot, m_byIdentifier, m_byName, m_context, m_now, &m_library.identifiers);
        ShortcutItem& item = *found.item;
        m_seen.insert(item.persistentId());
        if (item.libraryOrder() != i)
            item.setLibraryOrder(i);
        if (found.inserted)
            ++m_summary.added;
        else if (applySnapshot(item, snapshot, m_now))
            ++m_summary.updated;
        item.setLastSeenAt(m_now);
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
                if (!item->isMissing())
                    item->setIsMissing(true);
                ++m_summary.missing;
            }
            if (spent())
                break;
        }
    }
    m_context.save();
    m_summary.total = snapshots.size();
    return isComplete();
}
