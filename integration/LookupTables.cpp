/*
 * Indexes the shortcut items by identifier and by name for the merges, and times the slices in
 * which they work. The tables hold persistent ids and copies of the keys, not records, and follow
 * the context's signals once build has started. While a merge is open, deletes and renames are
 * only noted; closeMerge applies the deletes and the next build the renames. SliceClock ends a
 * slice early enough to leave time for its save, which SaveCost estimates from the pending changes
 * and corrects by measuring.
 */
#include "integration/LookupTables.h"

#include "integration/LibraryMerge.h"
#include "model/ShortcutItem.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

qint64 monotonicNs()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.nsecsElapsed();
}

bool isShortcut(const StoredObject* o)
{
    return &o->entity() == &ShortcutItem::entityDescription();
}

// Gives the lowest id, or 0, which stands for no record throughout the tables.
PersistentId firstOf(const std::set<PersistentId>& set)
{
    return set.empty() ? 0 : *set.begin();
}

} // namespace

namespace {
// Estimated nanoseconds per save, changed property, record and byte. Ten properties and one
// inserted record give 300,000 + 15,000 + 5,000, or 0.32 ms before scaling.
constexpr qint64 kPerSaveNs = 300'000;
constexpr qint64 kPerPropertyNs = 1'500;
constexpr qint64 kPerRecordNs = 5'000;
constexpr qint64 kPerByteNs = 6;
// A save that meets the store's own upkeep (a checkpoint) may take many times the estimate;
// the slices after it should not shrink to nothing.
constexpr double kMaxScale = 4;
} // namespace

SaveCost::SaveCost(ObjectContext& context)
{
    // Counts changes to any object of the context, not just shortcuts. The connections have no
    // receiver object, so the destructor has to cut them.
    m_connections << QObject::connect(&context, &ObjectContext::objectChanged, [this] { ++m_properties; })
                  << QObject::connect(&context, &ObjectContext::objectInserted, [this] { ++m_records; })
                  << QObject::connect(&context, &ObjectContext::objectRemoved, [this] { ++m_records; });
}

SaveCost::~SaveCost()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

qint64 SaveCost::predicted() const
{
    return kPerSaveNs + m_properties * kPerPropertyNs + m_records * kPerRecordNs + m_bytes * kPerByteNs;
}

std::chrono::nanoseconds SaveCost::owed() const
{
    return std::chrono::nanoseconds(qint64(m_scale * double(predicted())));
}

void SaveCost::save(ObjectContext& context)
{
    const qint64 start = monotonicNs();
    // A save with nothing pending is not measured, as its duration says nothing about the
    // estimate.
    const bool wrote = m_properties > 0 || m_records > 0 || m_bytes > 0;
    // Measured also when the save fails: what it wrote stays pending, and so does its cost.
    struct Measure {
        SaveCost& cost;
        qint64 start;
        bool wrote;
        bool saved = false;
        ~Measure()
        {
            if (wrote) {
                // One save far off the estimate moves it by a quarter at most.
                const double ratio = double(monotonicNs() - start) / double(cost.predicted());
                // With scale 1, a save that takes ten times the estimate is capped at ratio 2 and
                // gives 0.75 + 0.5 = 1.25. The lower limit of 1 keeps fast saves from pushing the
                // reserve below the plain estimate.
                cost.m_scale = std::clamp(0.75 * cost.m_scale + 0.25 * std::min(ratio, 2 * cost.m_scale), 1.0, kMaxScale);
            }
            if (saved) {
                cost.m_properties = 0;
                cost.m_records = 0;
                cost.m_bytes = 0;
            }
        }
    } measure{*this, start, wrote};
    context.save();
    measure.saved = true;
}

SliceClock::SliceClock(std::chrono::nanoseconds budget, SaveCost* saveCost)
    : m_startNs(monotonicNs())
    , m_budget(budget)
    , m_saveCost(saveCost)
{
}

// With a budget of 8 ms and 3 ms owed for the save, the slice ends after 5 ms of work. A zero
// budget is spent at once, so a caller must do its minimum of work before asking.
bool SliceClock::spent() const
{
    const std::chrono::nanoseconds owed = m_saveCost ? m_saveCost->owed() : std::chrono::nanoseconds(0);
    return owed >= m_budget || elapsed() >= m_budget - owed;
}

void SliceClock::save(ObjectContext& context) const
{
    if (m_saveCost)
        m_saveCost->save(context);
    else
        context.save();
}

std::chrono::nanoseconds SliceClock::elapsed() const
{
    return std::chrono::nanoseconds(monotonicNs() - m_startNs);
}

// Texts that differ only in composition get the same key: é as one character, or as e with a
// combining accent. Case still counts.
QString canonicalKey(const QString& text)
{
    // Plain ASCII is already in every normal form, and nearly every name and identifier is.
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return text.normalized(QString::NormalizationForm_D);
    return text;
}

LookupTables::LookupTables(ObjectContext& context)
    : m_context(context)
{
    m_connections << QObject::connect(&context, &ObjectContext::objectInserted, [this](StoredObject* o) {
        // A record inserted while the build runs is not among those it fetched.
        if ((m_building || m_built) && isShortcut(o))
            index(*static_cast<ShortcutItem*>(o));
    }) << QObject::connect(&context, &ObjectContext::objectRemoved, [this](StoredObject* o) {
        if (!isShortcut(o))
            return;
        // An indexed record deleted during a merge stays in the tables until closeMerge, so
        // lookups still give its id and the merge can tell that its match was deleted.
        if (m_mergeOpen && m_keys.contains(o->persistentId()))
            m_deletedInMerge.append(o->persistentId());
        else
            unindex(o->persistentId());
    }) << QObject::connect(&context, &ObjectContext::objectChanged, [this](StoredObject* o, int property) {
        if ((property == ShortcutItem::Identifier || property == ShortcutItem::Name || property == ShortcutItem::IsMissing)
            && isShortcut(o))
            changed(*static_cast<ShortcutItem*>(o), property);
    });
}

LookupTables::~LookupTables()
{
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
}

// Must give true before a merge uses the tables. The first round indexes the library; later calls
// only catch up the renames that closeMerge left. That needs the merge closed, or changed() would
// merely note them again.
bool LookupTables::build(const SliceClock& clock)
{
    if (m_built) {
        while (!m_toRename.isEmpty()) {
            if (const ShortcutItem* item = record(m_toRename.takeLast()))
                changed(*item, ShortcutItem::Name);
            if ((m_toRename.size() & 255) == 0 && clock.spent())
                return m_toRename.isEmpty();
        }
        return true;
    }
    if (!m_building) {
        // Fetched in one go, but only the ids are kept, because records may be deleted between
        // slices. If the fetch throws, m_building is still false and the next call starts afresh.
        const QList<ShortcutItem*> items = m_context.fetch<ShortcutItem>();
        m_toIndex.clear();
        m_toIndex.reserve(items.size());
        for (const ShortcutItem* item : items)
            m_toIndex.append(item->persistentId());
        m_nextToIndex = 0;
        m_building = true;
        m_keys.reserve(items.size());
        m_byIdentifier.reserve(items.size());
        m_byName.reserve(items.size());
    }
    while (m_nextToIndex < m_toIndex.size()) {
        // Records deleted since the fetch are gone; written ones are read as they are now.
        if (const ShortcutItem* item = record(m_toIndex[m_nextToIndex++]))
            index(*item);
        // The clock is read once per 256 records, so a slice may index that many even when its
        // budget is spent; 600 records have checks after 256 and 512.
        if ((m_nextToIndex & 255) == 0 && clock.spent())
            return false;
    }
    m_toIndex = {};
    m_building = false;
    m_built = true;
    return true;
}

ShortcutItem* LookupTables::record(PersistentId id) const
{
    return id ? m_context.find<ShortcutItem>(id) : nullptr;
}

// Among records sharing an identifier the highest id wins, so ids 3 and 9 give 9, whereas the name
// lookups take the lowest. The id may belong to a record deleted during the open merge.
PersistentId LookupTables::byIdentifier(const QString& identifier) const
{
    const auto it = m_byIdentifier.constFind(canonicalKey(identifier));
    return it == m_byIdentifier.cend() || it->empty() ? 0 : *it->rbegin();
}

PersistentId LookupTables::firstNamed(const QString& name) const
{
    const auto it = m_byName.constFind(canonicalKey(name));
    return it == m_byName.cend() ? 0 : firstOf(it->all);
}

PersistentId LookupTables::firstPlaceholderNamed(const QString& name) const
{
    const auto it = m_byName.constFind(canonicalKey(name));
    return it == m_byName.cend() ? 0 : firstOf(it->placeholders);
}

PersistentId LookupTables::firstMissingNamed(const QString& name,
                                             const std::function<bool(const QString& identifierKey)>& skip) const
{
    const auto it = m_byName.constFind(canonicalKey(name));
    if (it == m_byName.cend())
        return 0;
    for (PersistentId id : it->missing)
        if (!(skip && skip(m_keys.value(id).identifier)))
            return id;
    return 0;
}

// A deleted record can no longer be read, so its key answers, in canonical form; an unknown id
// gives an empty text.
QString LookupTables::identifierOf(PersistentId id) const
{
    if (const ShortcutItem* item = record(id))
        return item->identifier();
    return m_keys.value(id).identifier;
}

// Changes only the tables: the record is gone, so no change signal will bring the new identifier
// here.
void LookupTables::writeDeleted(PersistentId id, const QString& identifier)
{
    if (auto it = m_keys.find(id); it != m_keys.end())
        setIdentifierKey(id, *it, identifier);
}

void LookupTables::markDeletedPresent(PersistentId id)
{
    if (auto it = m_keys.find(id); it != m_keys.end())
        setMissingKey(id, *it, false);
}

void LookupTables::index(const ShortcutItem& item)
{
    const PersistentId id = item.persistentId();
    // Filing a record twice would replace its keys and could leave its id under old ones that
    // nothing removes.
    if (m_keys.contains(id))
        return;
    const QString identifier = item.identifier();
    Keys keys{canonicalKey(identifier), canonicalKey(item.name()), isPlaceholderIdentifier(identifier), item.isMissing()};
    m_byIdentifier[keys.identifier].insert(id);
    enterName(id, keys);
    m_keys.insert(id, std::move(keys));
}

void LookupTables::leaveIdentifier(PersistentId id, const QString& key)
{
    auto ids = m_byIdentifier.find(key);
    if (ids == m_byIdentifier.end())
        return;
    ids->erase(id);
    if (ids->empty())
        m_byIdentifier.erase(ids);
}

void LookupTables::unindex(PersistentId id)
{
    const auto it = m_keys.constFind(id);
    if (it == m_keys.cend())
        return;
    leaveIdentifier(id, it->identifier);
    leaveName(id, *it);
    m_renamedInMerge.remove(id);
    // Erased last, because the calls above read the old keys through this iterator.
    m_keys.erase(it);
}

void LookupTables::enterName(PersistentId id, const Keys& keys)
{
    NameGroup& group = m_byName[keys.name];
    group.all.insert(id);
    if (keys.placeholder)
        group.placeholders.insert(id);
    if (keys.missing)
        group.missing.insert(id);
}

void LookupTables::leaveName(PersistentId id, const Keys& keys)
{
    auto group = m_byName.find(keys.name);
    if (group == m_byName.end())
        return;
    group->all.erase(id);
    group->placeholders.erase(id);
    group->missing.erase(id);
    if (group->all.empty())
        m_byName.erase(group);
}

void LookupTables::changed(const ShortcutItem& item, int property)
{
    const PersistentId id = item.persistentId();
    auto it = m_keys.find(id);
    // A record the build has not reached yet is read when it is.
    if (it == m_keys.end())
        return;
    Keys& keys = *it;
    switch (property) {
    case ShortcutItem::Identifier:
        setIdentifierKey(id, keys, item.identifier());
        break;
    case ShortcutItem::Name:
        // During a merge the name tables stay as they were, so a record renamed from A to B is
        // still found under A.
        if (m_mergeOpen) {
            m_renamedInMerge.insert(id);
        } else if (QString key = canonicalKey(item.name()); key != keys.name) {
            leaveName(id, keys);
            keys.name = std::move(key);
            enterName(id, keys);
        }
        break;
    case ShortcutItem::IsMissing:
        setMissingKey(id, keys, item.isMissing());
        break;
    }
}

void LookupTables::setIdentifierKey(PersistentId id, Keys& keys, const QString& identifier)
{
    if (QString key = canonicalKey(identifier); key != keys.identifier) {
        leaveIdentifier(id, keys.identifier);
        m_byIdentifier[key].insert(id);
        keys.identifier = std::move(key);
    }
    // Compared separately from the key, as it decides membership in the name group. Linking
    // name:Foo to a real identifier takes the record out of the placeholders of its name.
    if (const bool placeholder = isPlaceholderIdentifier(identifier); placeholder != keys.placeholder) {
        leaveName(id, keys);
        keys.placeholder = placeholder;
        enterName(id, keys);
    }
}

void LookupTables::setMissingKey(PersistentId id, Keys& keys, bool missing)
{
    if (missing == keys.missing)
        return;
    keys.missing = missing;
    // keys.name is the name the record is filed under, even while a rename is pending, so this
    // reaches the group that holds it.
    NameGroup& group = m_byName[keys.name];
    if (missing)
        group.missing.insert(id);
    else
        group.missing.erase(id);
}

void LookupTables::closeMerge()
{
    m_mergeOpen = false;
    // The user's deletes during the merge take effect now.
    for (PersistentId id : std::exchange(m_deletedInMerge, {}))
        unindex(id);
    // The renames are left to the next build, which can spread them over slices; until then name
    // lookups use the old names.
    m_toRename.reserve(m_toRename.size() + m_renamedInMerge.size());
    for (PersistentId id : std::as_const(m_renamedInMerge))
        m_toRename.append(id);
    m_renamedInMerge.clear();
}
