/*
 * Merges reported shortcuts into the stored records and keeps the lookup tables in step with them.
 * An import batch goes through ImportMerge::step, which makes the texts storable, builds the
 * tables and then, snapshot by snapshot, finds or creates a record and writes the reported fields
 * to it. A record passed from one shortcut to another is noted in AdoptionsInRun, so that a later
 * batch of the same run can return it to its own shortcut. Records not seen since a given time are
 * marked missing in a separate pass, which has to come after the imports have stamped their
 * last-seen dates.
 */
#include "integration/LibraryMerge.h"

#include "integration/FullSyncMerge.h"
#include "integration/IconProcessing.h"
#include "model/ShortcutItem.h"
#include "model/TextCompare.h"
#include "platform/store/ObjectStore.h"



namespace {

bool textDiffers(const QString& current, const QString& incoming)
{
    return !TextCompare::canonicallyEqual(current, incoming);
}

} // namespace

void makeStorable(ShortcutSnapshot& s)
{
    // Runs before any key is made from these texts, so lookups and stored records work on the same
    // form.
    for (QString* text : {&s.identifier, &s.name, &s.subtitle, &s.colorHex, &s.folderName})
        *text = TextCompare::storableText(*text);
}

QList<ShortcutSnapshot> storableSnapshots(QList<ShortcutSnapshot> snapshots)
{
    for (ShortcutSnapshot& s : snapshots)
        makeStorable(s);
    return snapshots;
}

namespace {
const QString placeholderIdentifierPrefix = QStringLiteral("name:");
}

QString placeholderIdentifier(const QString& name)
{
    // A shortcut "Timer" reported without an identifier is stored as "name:Timer", so the next
    // such report finds it through the ordinary identifier lookup.
    return placeholderIdentifierPrefix + name;
}

bool isPlaceholderIdentifier(const QString& identifier)
{
    return identifier.startsWith(placeholderIdentifierPrefix);
}

// Writes only fields that differ and returns whether one of them counts as a change of the
// shortcut. The identifier is not touched here; upsertSnapshot and handBack decide about it.
bool applySnapshot(ShortcutItem& item, const ShortcutSnapshot& snapshot, const QDateTime& now)
{
    bool changed = false;

    if (textDiffers(item.name(), snapshot.name)) {
        item.setName(snapshot.name);
        changed = true;
    }
    // Empty texts mean "not reported", never "cleared".
    if (!snapshot.subtitle.isEmpty() && textDiffers(item.subtitle(), snapshot.subtitle)) {
        item.setSubtitle(snapshot.subtitle);
        changed = true;
    }
    if (!snapshot.colorHex.isEmpty() && textDiffers(item.colorHex(), snapshot.colorHex)) {
        item.setColorHex(snapshot.colorHex);
        changed = true;
    }
    // A source that names the shortcut also reports its input flag; one without an identifier
    // knows nothing about it.
    const bool current = item.acceptsInput();
    // With the flag set on the record and a snapshot saying false, a snapshot with an identifier
    // clears it and one without leaves it. A snapshot saying true sets it in both cases.
    const bool acceptsInput = snapshot.acceptsInput || (snapshot.identifier.isEmpty() && current);
    if (acceptsInput != current) {
        item.setAcceptsInput(acceptsInput);
        changed = true;
    }
    // A count of zero or less is taken as not reported and keeps the stored one.
    if (snapshot.actionCount > 0 && item.actionCount() != snapshot.actionCount) {
        item.setActionCount(snapshot.actionCount);
        changed = true;
    }
    // An empty folder name is reported: the shortcut left its folder.
    if (textDiffers(item.nativeFolderName(), snapshot.folderName)) {
        item.setNativeFolderName(snapshot.folderName);
        changed = true;
    }
    if (snapshot.createdAt && item.nativeCreatedAt() != snapshot.createdAt) {
        item.setNativeCreatedAt(snapshot.createdAt);
        changed = true;
    }
    if (snapshot.modifiedAt && item.nativeModifiedAt() != snapshot.modifiedAt) {
        item.setNativeModifiedAt(snapshot.modifiedAt);
        changed = true;
    }
    // Order and icon leave `changed` alone, so rearranging the library does not give a shortcut a
    // new last-changed date.
    if (snapshot.libraryOrder && item.libraryOrder() != *snapshot.libraryOrder)
        item.setLibraryOrder(*snapshot.libraryOrder);

    std::optional<IconProcessing::Result> icon = snapshot.processedIcon;
    // Image bytes are analysed only when no finished icon came along. If the analysis yields
    // nothing, the item keeps the icon it has.
    if (!icon && snapshot.iconImageData)
        icon = IconProcessing::process(*snapshot.iconImageData);
    if (icon)
        item.applyIcon(*icon);

    // The shortcut's own modification date wins over the time of the merge.
    if (changed)
        item.setLastChangedAt(snapshot.modifiedAt.value_or(now));
    return changed;
}

QSet<QString> batchIdentifiers(const QList<ShortcutSnapshot>& snapshots)
{
    // Holds the same canonical keys that the search for missing records compares against. Empty
    // identifiers stay out, as they name no shortcut.
    QSet<QString> identifiers;
    identifiers.reserve(snapshots.size());
    for (const ShortcutSnapshot& s : snapshots)
        if (!s.identifier.isEmpty())
            identifiers.insert(canonicalKey(s.identifier));
    return identifiers;
}

namespace {

// A record found by the tables: live, or deleted while the merge is open.
UpsertResult found(PersistentId id, LookupTables& tables, QString gaveUp = {})
{
    // When the record was deleted during the merge, `item` is null and `deleted` carries its id
    // instead, so callers must test `item` first.
    ShortcutItem* item = tables.record(id);
    return {item, false, std::move(gaveUp), item ? 0 : id};
}

} // namespace

// Searches from the surest match to the weakest: the identifier, a placeholder of that name, a
// missing record of that name and, only without an identifier, the first record of that name. If
// all fail, a new record is inserted.
UpsertResult upsertSnapshot(const ShortcutSnapshot& snapshot, LookupTables& tables, ObjectContext& context,
                            const QDateTime& now, const QSet<QString>* identifiersInBatch)
{
    const QString& id = snapshot.identifier;
    if (const PersistentId match = tables.byIdentifier(id.isEmpty() ? placeholderIdentifier(snapshot.name) : id))
        return found(match, tables);

    // This is how a placeholder gets its real identifier: "name:Timer" found for a snapshot
    // "Timer" with identifier A becomes A below.
    PersistentId chosen = tables.firstPlaceholderNamed(snapshot.name);
    if (!chosen) {
        // A missing record whose own shortcut is in this batch gets matched by it; taking it
        // here would move its folder, tags and notes to another shortcut.
        const bool keepBatchRecords = !id.isEmpty() && identifiersInBatch;
        chosen = tables.firstMissingNamed(snapshot.name, [&](const QString& identifierKey) {
            return keepBatchRecords && identifiersInBatch->contains(identifierKey);
        });
    }
    if (chosen) {
        // Read before the identifier is overwritten, because the caller needs the old one to note
        // the adoption.
        const QString old = tables.identifierOf(chosen);
        if (!id.isEmpty() && textDiffers(old, id)) {
            if (ShortcutItem* item = tables.record(chosen))
                item->setIdentifier(id);
            else
                tables.writeDeleted(chosen, id);
            // Only a real identifier is reported as given up. A placeholder has no shortcut of its
            // own that could ask for the record later.
            if (!isPlaceholderIdentifier(old))
                return found(chosen, tables, old);
        }
        return found(chosen, tables);
    }
    // A snapshot with an identifier must not get here: a present record of the same name may be a
    // different shortcut.
    if (id.isEmpty())
        if (const PersistentId first = tables.firstNamed(snapshot.name))
            return found(first, tables);

    auto created = std::make_unique<ShortcutItem>(id.isEmpty() ? placeholderIdentifier(snapshot.name) : id, snapshot.name);
    created->setFirstSeenAt(now);
    // Set before applySnapshot, which replaces it with the reported modification date if a field
    // differs; otherwise this time stays.
    created->setLastChangedAt(now);
    applySnapshot(*created, snapshot, now);
    return {context.insert(std::move(created)), true, {}};
}

SyncSummary mergeLibrarySnapshot(const QList<ShortcutSnapshot>& reported, ObjectContext& context, const QDateTime& now)
{
    FullSyncMerge merge(context, PreparedLibrary::prepare(reported), now);
    // With an unlimited budget a single step carries the merge through, so the summary can be read
    // right after it.
    merge.step(std::chrono::nanoseconds::max());
    return merge.summary();
}

void AdoptionsInRun::note(const QString& gaveUp, PersistentId record, const ShortcutSnapshot& adopter)
{
    // If record 7 passes from shortcut A to B, the entry under A's key holds 7 and B's snapshot,
    // which is what handBack needs when A turns up.
    m_byGivenUp.insert(canonicalKey(gaveUp), Adoption{record, adopter});
}

void AdoptionsInRun::refresh(const ShortcutSnapshot& snapshot)
{
    // handBack imports the adopter's snapshot again, so it has to be the latest; an older one
    // would write outdated fields.
    for (Adoption& adoption : m_byGivenUp)
        if (!textDiffers(adoption.adopter.identifier, snapshot.identifier))
            adoption.adopter = snapshot;
}

std::optional<AdoptionsInRun::Adoption> AdoptionsInRun::take(const QString& identifier)
{
    auto it = m_byGivenUp.find(canonicalKey(identifier));
    if (it == m_byGivenUp.end())
        return std::nullopt;
    Adoption adoption = std::move(it.value());
    // Removed on taking, so one adoption is handed back at most once.
    m_byGivenUp.erase(it);
    return adoption;
}

namespace {

void importOne(const ShortcutSnapshot& snapshot, LookupTables& tables, const QSet<QString>& identifiers,
               ObjectContext& context, const QDateTime& now, AdoptionsInRun* run)
{
    const UpsertResult found = upsertSnapshot(snapshot, tables, context, now, &identifiers);
    if (found.item) {
        // A new record already got its fields in upsertSnapshot.
        if (!found.inserted)
            applySnapshot(*found.item, snapshot, now);
        found.item->setLastSeenAt(now);
        if (found.item->isMissing())
            found.item->setIsMissing(false);
    } else {
        // There is no record left to write to, so only the tables learn that the shortcut was
        // seen.
        tables.markDeletedPresent(found.deleted);
    }
    if (run && !found.gaveUp.isEmpty())
        run->note(found.gaveUp, found.item ? found.item->persistentId() : found.deleted, snapshot);
}

// A snapshot whose identifier no record has may be the own shortcut of a record that an earlier
// batch of the run handed to another shortcut: the record goes back to it, the other shortcut
// gets a record of its own.
void handBack(const QString& identifier, LookupTables& tables, QSet<QString>& identifiers, ObjectContext& context,
              const QDateTime& now, AdoptionsInRun& run)
{
    // The entry is used up even when one of the checks below leaves the record where it is.
    const std::optional<AdoptionsInRun::Adoption> adoption = run.take(identifier);
    if (!adoption)
        return;
    // A record deleted before this merge is gone; one deleted during it is handed back as if
    // the delete came after it.
    const QString current = tables.identifierOf(adoption->record);
    // A full sync in between may have linked the record otherwise; then it stays as it is.
    if (current.isEmpty() || textDiffers(current, adoption->adopter.identifier))
        return;
    // Has to precede the import of the adopter, which would otherwise find this very record by its
    // identifier. With record 7 passed from A to B, 7 becomes A again and B no longer matches it.
    if (ShortcutItem* record = tables.record(adoption->record))
        record->setIdentifier(identifier);
    else
        tables.writeDeleted(adoption->record, identifier);
    // Keeps the adopter's search by name from taking the returned record again as a missing one.
    identifiers.insert(canonicalKey(identifier));
    importOne(adoption->adopter, tables, identifiers, context, now, &run);
}

} // namespace

void mergeImportedSnapshots(const QList<ShortcutSnapshot>& reported, ObjectContext& context, const QDateTime& now,
                            AdoptionsInRun* run)
{
    if (reported.isEmpty())
        return;
    ImportMerge(context, reported, now, run).step(std::chrono::nanoseconds::max());
}

// `m_tables` may refer to `m_ownTables`, so the latter must be declared first in the class. Tables
// and run passed in are used by pointer or reference and must outlive the merge.
ImportMerge::ImportMerge(ObjectContext& context, const QList<ShortcutSnapshot>& reported, const QDateTime& now,
                         AdoptionsInRun* run, LookupTables* tables)
    : m_context(context)
    , m_reported(reported)
    , m_now(now)
    , m_run(run)
    , m_ownTables(tables ? nullptr : std::make_unique<LookupTables>(context))
    , m_tables(tables ? *tables : *m_ownTables)
{
}

ImportMerge::~ImportMerge()
{
    // A merge dropped between two steps would otherwise leave shared tables with an open merge.
    if (m_open)
        m_tables.closeMerge();
}

bool ImportMerge::prepare(const SliceClock& clock)
{
    // Every identifier of the batch is known before its first snapshot merges, so the batch is
    // made storable first, in slices of its own: a large batch costs its hand-over nothing.
    if (m_snapshots.isEmpty()) {
        m_snapshots.reserve(m_reported.size());
        m_identifiers.reserve(m_reported.size());
    }
    while (m_snapshots.size() < m_reported.size()) {
        // The size of the finished list is also the index of the next raw snapshot, so an
        // interrupted preparation resumes where it stopped.
        ShortcutSnapshot& s = m_snapshots.emplace_back(m_reported[m_snapshots.size()]);
        makeStorable(s);
        if (!s.identifier.isEmpty())
            m_identifiers.insert(canonicalKey(s.identifier));
        // The clock is asked once every 256 snapshots: a batch of 600 can pause after 256 and 512.
        if ((m_snapshots.size() & 255) == 0 && clock.spent())
            break;
    }
    if (m_snapshots.size() < m_reported.size())
        return false;
    m_reported = {};
    return true;
}

// Does one slice and returns true once the whole batch is merged; until then the caller has to
// call it again.
bool ImportMerge::step(const SliceClock& clock)
{
    if (!m_prepared && !(m_prepared = prepare(clock)))
        return false;
    if (!m_tables.build(clock))
        return false;
    if (!m_started) {
        m_started = true;
        m_tables.openMerge();
        m_open = true;
    }
    while (m_next < m_snapshots.size()) {
        const ShortcutSnapshot& snapshot = m_snapshots[m_next++];
        if (m_run && !m_run->isEmpty() && !snapshot.identifier.isEmpty()) {
            // Must be asked before importOne, which would give the identifier a record and hide
            // that its own one was handed away.
            if (!m_tables.byIdentifier(snapshot.identifier))
                handBack(snapshot.identifier, m_tables, m_identifiers, m_context, m_now, *m_run);
            else
                m_run->refresh(snapshot);
        }
        importOne(snapshot, m_tables, m_identifiers, m_context, m_now, m_run);
        // Asked after a snapshot is merged, so even a zero budget moves the batch on by one each
        // time the loop is reached.
        if (clock.spent())
            break;
    }
    const bool complete = m_next == m_snapshots.size();
    // An empty batch is complete at once and closes the merge in the step that opened it.
    if (complete && m_open) {
        m_tables.closeMerge();
        m_open = false;
    }
    clock.save(m_context);
    return complete;
}

SyncSummary markUnseenItemsMissing(const QDateTime& since, ObjectContext& context)
{
    SyncSummary summary;
    for (ShortcutItem* item : context.fetch<ShortcutItem>()) {
        // A record seen exactly at `since` counts as seen, and an invalid `since` marks nothing.
        // Of 10 records with 3 last seen earlier, total becomes 7 and missing 3.
        if (!since.isValid() || item->lastSeenAt() >= since) {
            ++summary.total;
        } else {
            item->setIsMissing(true);
            ++summary.missing;
        }
    }
    context.save();
    return summary;
}

std::optional<qint64> libraryOrderFromPosition(std::optional<qint64> position)
{
    // Turns a position counted from 1 into an order counted from 0: 5 gives 4, while 1, 0 and
    // negative positions give 0.
    if (!position)
        return std::nullopt;
    // Compare before subtracting: one less than the smallest integer does not exist.
    return *position <= 1 ? 0 : *position - 1;
}
