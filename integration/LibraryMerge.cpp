#include "integration/LibraryMerge.h"

#include "integration/FullSyncMerge.h"
#include "integration/IconProcessing.h"
#include "model/ShortcutItem.h"
#include "model/TextCompare.h"
#include "platform/store/ObjectStore.h"

#include <QElapsedTimer>


namespace {

// Keys that are equal exactly when their texts are canonically equivalent. Plain ASCII is
// already in every normal form, and nearly every name and identifier is plain ASCII.
QString canonicalKey(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return text.normalized(QString::NormalizationForm_D);
    return text;
}

bool textDiffers(const QString& current, const QString& incoming)
{
    return !TextCompare::canonicallyEqual(current, incoming);
}

} // namespace

QList<ShortcutSnapshot> storableSnapshots(QList<ShortcutSnapshot> snapshots)
{
    for (ShortcutSnapshot& s : snapshots)
        for (QString* text : {&s.identifier, &s.name, &s.subtitle, &s.colorHex, &s.folderName})
            *text = TextCompare::storableText(*text);
    return snapshots;
}

namespace {
const QString placeholderIdentifierPrefix = QStringLiteral("name:");
}

QString placeholderIdentifier(const QString& name)
{
    return placeholderIdentifierPrefix + name;
}

bool isPlaceholderIdentifier(const QString& identifier)
{
    return identifier.startsWith(placeholderIdentifierPrefix);
}

ShortcutItem* IdentifierTable::value(const QString& identifier) const
{
    return m_table.value(canonicalKey(identifier));
}

bool IdentifierTable::contains(const QString& identifier) const
{
    return m_table.contains(canonicalKey(identifier));
}

void IdentifierTable::insert(const QString& identifier, ShortcutItem* item)
{
    m_table.insert(canonicalKey(identifier), item);
}

void IdentifierTable::removeIfPointsAt(const QString& identifier, const ShortcutItem* item)
{
    auto it = m_table.find(canonicalKey(identifier));
    if (it != m_table.end() && it.value() == item)
        m_table.erase(it);
}

QList<ShortcutItem*> NameTable::value(const QString& name) const
{
    return m_table.value(canonicalKey(name));
}

void NameTable::append(const QString& name, ShortcutItem* item)
{
    m_table[canonicalKey(name)].append(item);
}

void buildLookupTables(const QList<ShortcutItem*>& items, IdentifierTable& byIdentifier, NameTable& byName)
{
    for (ShortcutItem* item : items) {
        byIdentifier.insert(item->identifier(), item);
        byName.append(item->name(), item);
    }
}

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
    const bool acceptsInput = snapshot.acceptsInput || (snapshot.identifier.isEmpty() && current);
    if (acceptsInput != current) {
        item.setAcceptsInput(acceptsInput);
        changed = true;
    }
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
    if (snapshot.libraryOrder && item.libraryOrder() != *snapshot.libraryOrder)
        item.setLibraryOrder(*snapshot.libraryOrder);

    std::optional<IconProcessing::Result> icon = snapshot.processedIcon;
    if (!icon && snapshot.iconImageData)
        icon = IconProcessing::process(*snapshot.iconImageData);
    if (icon)
        item.applyIcon(*icon);

    if (changed)
        item.setLastChangedAt(snapshot.modifiedAt.value_or(now));
    return changed;
}

QSet<QString> batchIdentifiers(const QList<ShortcutSnapshot>& snapshots)
{
    QSet<QString> identifiers;
    identifiers.reserve(snapshots.size());
    for (const ShortcutSnapshot& s : snapshots)
        if (!s.identifier.isEmpty())
            identifiers.insert(canonicalKey(s.identifier));
    return identifiers;
}

UpsertResult upsertSnapshot(const ShortcutSnapshot& snapshot, IdentifierTable& byIdentifier, NameTable& byName,
                            ObjectContext& context, const QDateTime& now, const QSet<QString>* identifiersInBatch)
{
    const QString& id = snapshot.identifier;
    if (!id.isEmpty()) {
        if (ShortcutItem* item = byIdentifier.value(id))
            return {item, false, {}};
    } else if (ShortcutItem* item = byIdentifier.value(placeholderIdentifier(snapshot.name))) {
        return {item, false, {}};
    }

    const QList<ShortcutItem*> sameName = byName.value(snapshot.name);
    if (!sameName.isEmpty()) {
        ShortcutItem* chosen = nullptr;
        for (ShortcutItem* item : sameName) {
            if (isPlaceholderIdentifier(item->identifier())) {
                chosen = item;
                break;
            }
        }
        if (!chosen) {
            for (ShortcutItem* item : sameName) {
                if (!item->isMissing())
                    continue;
                // A missing record whose own shortcut is in this batch gets matched by it; taking
                // it here would move its folder, tags and notes to another shortcut.
                if (!id.isEmpty() && identifiersInBatch && identifiersInBatch->contains(canonicalKey(item->identifier())))
                    continue;
                chosen = item;
                break;
            }
        }
        if (chosen) {
            const QString old = chosen->identifier();
            if (!id.isEmpty() && textDiffers(old, id)) {
                byIdentifier.removeIfPointsAt(old, chosen);
                chosen->setIdentifier(id);
                byIdentifier.insert(id, chosen);
                if (!isPlaceholderIdentifier(old))
                    return {chosen, false, old};
            }
            return {chosen, false, {}};
        }
        if (id.isEmpty())
            return {sameName.first(), false, {}};
    }

    auto created = std::make_unique<ShortcutItem>(id.isEmpty() ? placeholderIdentifier(snapshot.name) : id, snapshot.name);
    created->setFirstSeenAt(now);
    created->setLastChangedAt(now);
    applySnapshot(*created, snapshot, now);
    ShortcutItem* item = context.insert(std::move(created));
    byIdentifier.insert(item->identifier(), item);
    byName.append(item->name(), item);
    return {item, true, {}};
}

SyncSummary mergeLibrarySnapshot(const QList<ShortcutSnapshot>& reported, ObjectContext& context, const QDateTime& now)
{
    FullSyncMerge merge(context, PreparedLibrary::prepare(reported), now);
    merge.step(std::chrono::nanoseconds::max());
    return merge.summary();
}

void AdoptionsInRun::note(const QString& gaveUp, PersistentId record, const ShortcutSnapshot& adopter)
{
    m_byGivenUp.insert(canonicalKey(gaveUp), Adoption{record, adopter});
}

void AdoptionsInRun::refresh(const ShortcutSnapshot& snapshot)
{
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
    m_byGivenUp.erase(it);
    return adoption;
}

namespace {

void importOne(const ShortcutSnapshot& snapshot, ImportTables& tables, ObjectContext& context, const QDateTime& now,
               AdoptionsInRun* run)
{
    const UpsertResult found
        = upsertSnapshot(snapshot, tables.byIdentifier, tables.byName, context, now, &tables.identifiers);
    if (!found.inserted)
        applySnapshot(*found.item, snapshot, now);
    found.item->setLastSeenAt(now);
    found.item->setIsMissing(false);
    if (run && !found.gaveUp.isEmpty())
        run->note(found.gaveUp, found.item->persistentId(), snapshot);
}

// A snapshot whose identifier no record has may be the own shortcut of a record that an earlier
// batch of the run handed to another shortcut: the record goes back to it, the other shortcut
// gets a record of its own.
void handBack(const QString& identifier, ImportTables& tables, ObjectContext& context, const QDateTime& now,
              AdoptionsInRun& run)
{
    const std::optional<AdoptionsInRun::Adoption> adoption = run.take(identifier);
    if (!adoption)
        return;
    ShortcutItem* record = context.find<ShortcutItem>(adoption->record);
    // A full sync in between may have linked the record otherwise; then it stays as it is.
    if (!record || textDiffers(record->identifier(), adoption->adopter.identifier))
        return;
    tables.byIdentifier.removeIfPointsAt(record->identifier(), record);
    record->setIdentifier(identifier);
    tables.byIdentifier.insert(identifier, record);
    tables.identifiers.insert(canonicalKey(identifier));
    importOne(adoption->adopter, tables, context, now, &run);
}

} // namespace

void mergeImportedSnapshots(const QList<ShortcutSnapshot>& reported, ObjectContext& context, const QDateTime& now,
                            AdoptionsInRun* run)
{
    if (reported.isEmpty())
        return;
    ImportMerge(context, reported, now, run).step(std::chrono::nanoseconds::max());
}

ImportLookup::ImportLookup(ObjectContext& context)
{
    const auto isShortcut = [](const StoredObject* o) { return &o->entity() == &ShortcutItem::entityDescription(); };
    const auto insertedOrRemoved = [this, isShortcut](StoredObject* o) {
        if (!m_inSlice && isShortcut(o))
            m_current = false;
    };
    m_connections << QObject::connect(&context, &ObjectContext::objectInserted, insertedOrRemoved)
                  << QObject::connect(&context, &ObjectContext::objectRemoved, insertedOrRemoved)
                  << QObject::connect(&context, &ObjectContext::objectChanged, [this, isShortcut](StoredObject* o, int property) {
                         if (isShortcut(o) && (property == ShortcutItem::Identifier || property == ShortcutItem::Name))
                             m_current = false;
                     });
}

ImportLookup::~ImportLookup()
{
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
}

void ImportLookup::clear()
{
    m_byIdentifier = IdentifierTable();
    m_byName = NameTable();
    m_current = false;
}

ImportMerge::ImportMerge(ObjectContext& context, const QList<ShortcutSnapshot>& reported, const QDateTime& now,
                         AdoptionsInRun* run, ImportLookup* lookup)
    : m_context(context)
    , m_snapshots(storableSnapshots(reported))
    , m_now(now)
    , m_run(run)
    , m_watch(context)
    , m_lookup(lookup)
{
    m_tables.identifiers = batchIdentifiers(m_snapshots);
}

ImportMerge::~ImportMerge()
{
    // A batch that did not end (it failed, or was given up) leaves no tables to hand on.
    if (m_lookup && m_started && !m_handedOn)
        m_lookup->clear();
}

bool ImportMerge::step(std::chrono::nanoseconds budget)
{
    const LibraryChangeWatch::Slice slice(m_watch);
    struct InSlice {
        ImportLookup* lookup;
        explicit InSlice(ImportLookup* l) : lookup(l) { if (lookup) lookup->m_inSlice = true; }
        ~InSlice() { if (lookup) lookup->m_inSlice = false; }
    } inSlice(m_lookup);
    QElapsedTimer clock;
    clock.start();
    bool build = m_watch.takeChanged();
    if (!m_started) {
        m_started = true;
        if (m_lookup) {
            const bool current = m_lookup->m_current;
            std::swap(m_tables.byIdentifier, m_lookup->m_byIdentifier);
            std::swap(m_tables.byName, m_lookup->m_byName);
            // From here on the lookup notes what would make these tables differ from a fresh build.
            m_lookup->m_current = true;
            build = !current;
        }
    }
    if (build) {
        m_tables.byIdentifier = IdentifierTable();
        m_tables.byName = NameTable();
        buildLookupTables(m_context.fetch<ShortcutItem>(), m_tables.byIdentifier, m_tables.byName);
    }
    while (m_next < m_snapshots.size()) {
        const ShortcutSnapshot& snapshot = m_snapshots[m_next++];
        if (m_run && !m_run->isEmpty() && !snapshot.identifier.isEmpty()) {
            if (!m_tables.byIdentifier.contains(snapshot.identifier))
                handBack(snapshot.identifier, m_tables, m_context, m_now, *m_run);
            else
                m_run->refresh(snapshot);
        }
        importOne(snapshot, m_tables, m_context, m_now, m_run);
        if (std::chrono::nanoseconds(clock.nsecsElapsed()) >= budget)
            break;
    }
    m_context.save();
    const bool complete = m_next == m_snapshots.size();
    if (complete && m_lookup && !m_handedOn) {
        std::swap(m_tables.byIdentifier, m_lookup->m_byIdentifier);
        std::swap(m_tables.byName, m_lookup->m_byName);
        m_handedOn = true;
    }
    return complete;
}

SyncSummary markUnseenItemsMissing(const QDateTime& since, ObjectContext& context)
{
    SyncSummary summary;
    for (ShortcutItem* item : context.fetch<ShortcutItem>()) {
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
    if (!position)
        return std::nullopt;
    // Compare before subtracting: one less than the smallest integer does not exist.
    return *position <= 1 ? 0 : *position - 1;
}
