/*
 * Keeps the values shortcuts are sorted by, so that a sort need not read every record again. Each
 * item has a place, an index into m_keys, and its entry is filled by placeOf when first needed.
 * Change signals only mark an entry as out of date, and the next placeOf for that item reads it
 * again. Removal empties the entry and frees its place for another item.
 */
#include "app/SortKeys.h"

#include "app/NameOrder.h"
#include "model/ShortcutItem.h"
#include "platform/store/ContextShared.h"


SortKeys::SortKeys(ObjectContext& context, QObject* parent)
    : QObject(parent)
    , m_names(NameOrder::of(context))
{
    connect(&context, &ObjectContext::objectChanged, this, &SortKeys::noteChange);
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* object) {
        // The signal covers every kind of record, so the entity is checked before the cast to
        // ShortcutItem.
        if (&object->entity() != &ShortcutItem::entityDescription())
            return;
        const auto found = m_places.constFind(static_cast<const ShortcutItem*>(object));
        if (found == m_places.constEnd())
            return;
        // Emptying the entry matters: placeOf refills the numbers but not canonicalName, so the
        // next item given this place would otherwise take the removed one's name.
        m_keys[size_t(*found)] = Keys();
        m_freePlaces.push_back(*found);
        m_places.erase(found);
    });
}

SortKeys& SortKeys::of(ObjectContext& context)
{
    return contextShared<SortKeys>(context);
}

// Does no reading itself, so many changes to one item between sorts cost a single re-read. An item
// without a place has nothing to mark.
void SortKeys::noteChange(StoredObject* object, int property)
{
    if (&object->entity() != &ShortcutItem::entityDescription())
        return;
    const auto found = m_places.constFind(static_cast<const ShortcutItem*>(object));
    if (found == m_places.constEnd())
        return;
    Keys& keys = m_keys[size_t(*found)];
    using P = ShortcutItem::Property;
    switch (property) {
    case P::Name:
        // Only library-order ties read the name; the rest of the keys stand.
        keys.canonicalName.reset();
        break;
    // Marks the numeric keys as out of date. If a key filled in placeOf comes to depend on another
    // property, that property needs a case here, or the kept value would go stale.
    case P::LibraryOrder:
    case P::NativeCreatedAt:
    case P::FirstSeenAt:
    case P::NativeModifiedAt:
    case P::LastChangedAt:
    case P::LastRunAt:
    case P::ActionCount:
    case P::RunCount:
    case P::IsMissing:
        keys.current = false;
        break;
    default:
        break;
    }
}

// Returns the item's place with its numeric keys up to date. A new item takes a freed place before
// the store grows: with three entries and place 1 free, the next new item gets 1 and the one after
// it gets 3. An index is returned because it stays right when m_keys grows.
qsizetype SortKeys::placeOf(const ShortcutItem* item)
{
    qsizetype place;
    if (const auto found = m_places.constFind(item); found != m_places.constEnd()) {
        place = *found;
        if (m_keys[size_t(place)].current)
            return place;
    } else if (!m_freePlaces.empty()) {
        place = m_freePlaces.back();
        m_freePlaces.pop_back();
        m_places.insert(item, place);
    } else {
        place = qsizetype(m_keys.size());
        m_keys.emplace_back();
        m_places.insert(item, place);
    }
    // Counts fills and refills only; a lookup that finds current keys has already returned.
    ++m_reads;
    Keys& keys = m_keys[size_t(place)];
    keys.libraryOrder = ShortcutSort::integerKey(ShortcutSort::libraryOrder, *item);
    keys.added = ShortcutSort::integerKey(ShortcutSort::dateAdded, *item);
    keys.modified = ShortcutSort::integerKey(ShortcutSort::modified, *item);
    keys.lastRun = ShortcutSort::integerKey(ShortcutSort::lastRun, *item);
    keys.actionCount = ShortcutSort::integerKey(ShortcutSort::actionCount, *item);
    keys.runCount = ShortcutSort::integerKey(ShortcutSort::runCount, *item);
    keys.missing = item->isMissing();
    keys.current = true;
    return place;
}

// Names are ranked by NameOrder and library order has its own tie rule, so both leave early. The
// other orders pick one numeric field by member pointer, and a key without a case falls back to
// runCount.
QList<ShortcutItem*> SortKeys::sort(const QList<ShortcutItem*>& items, ShortcutSort key, bool ascending)
{
    if (key == ShortcutSort::name)
        return ShortcutSort::sortByKeys(items, m_names.places(items), ascending);
    if (key == ShortcutSort::libraryOrder)
        return byLibraryOrder(items, ascending);
    qint64 Keys::*field = &Keys::runCount;
    switch (key.key()) {
    case ShortcutSort::dateAdded: field = &Keys::added; break;
    case ShortcutSort::modified: field = &Keys::modified; break;
    case ShortcutSort::lastRun: field = &Keys::lastRun; break;
    case ShortcutSort::actionCount: field = &Keys::actionCount; break;
    default: break;
    }
    // Entry i belongs to items[i], so the two lists must stay the same length and order.
    std::vector<qint64> keys;
    keys.reserve(size_t(items.size()));
    for (const ShortcutItem* item : items)
        keys.push_back(keysOf(item).*field);
    return ShortcutSort::sortByKeys(items, keys, ascending);
}

QList<ShortcutItem*> SortKeys::byLibraryOrder(const QList<ShortcutItem*>& items, bool ascending)
{
    std::vector<qsizetype> places;
    std::vector<qint64> orders;
    places.reserve(size_t(items.size()));
    orders.reserve(size_t(items.size()));
    // All places are settled before the sort starts, so m_keys does not grow while the callback
    // below holds a reference into it.
    for (const ShortcutItem* item : items) {
        places.push_back(placeOf(item));
        orders.push_back(m_keys[size_t(places.back())].libraryOrder);
    }
    // The callback gets a position in items, not a place. If the items' places are 4 and 0,
    // position 1 reads m_keys[0]. The canonical name is made on first request and kept until the
    // name changes or the item is removed.
    return ShortcutSort::sortByLibraryOrder(items, orders, [&](qsizetype i) {
        Keys& keys = m_keys[size_t(places[size_t(i)])];
        if (!keys.canonicalName)
            keys.canonicalName = ShortcutSort::canonicalName(*items[i]);
        return *keys.canonicalName;
    }, ascending);
}

QList<ShortcutItem*> SortKeys::mostRecentFirst(const QList<ShortcutItem*>& items)
{
    // A stable ascending sort reversed whole is what a descending sort by the keys gives.
    return sort(items, ShortcutSort::lastRun, false);
}
