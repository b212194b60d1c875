#include "app/NameOrder.h"

#include "model/ShortcutItem.h"
#include "model/TextCompare.h"
#include "platform/store/ContextShared.h"

#include <algorithm>

namespace {
// Past this many names to place, one sort of all of them costs less than inserting each.
constexpr size_t insertedOneByOne = 64;
} // namespace

NameOrder::NameOrder(ObjectContext& context, QObject* parent)
    : QObject(parent)
{
    connect(&context, &ObjectContext::objectChanged, this, [this](StoredObject* object, int property) {
        if (property == ShortcutItem::Name)
            forget(object);
    });
    connect(&context, &ObjectContext::objectRemoved, this, &NameOrder::forget);
}

NameOrder& NameOrder::of(ObjectContext& context)
{
    return contextShared<NameOrder>(context);
}

void NameOrder::forget(StoredObject* object)
{
    if (&object->entity() == &ShortcutItem::entityDescription() && m_place.remove(static_cast<const ShortcutItem*>(object)))
        m_stale = true;
}

void NameOrder::place(const QList<ShortcutItem*>& items)
{
    std::vector<Entry> fresh;
    for (const ShortcutItem* item : items)
        if (!m_place.contains(item))
            fresh.push_back({item, TextCompare::localizedStandardSortKey(item->name())});
    // A shortcut can be asked for twice in one list only by mistake; it is placed once.
    if (fresh.size() > 1) {
        std::sort(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.item < b.item; });
        fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.item == b.item; }),
                    fresh.end());
    }
    if (fresh.empty() && !m_stale)
        return;
    if (m_stale) {
        // Renamed and removed shortcuts left their places; their entries go now.
        std::erase_if(m_sorted, [this](const Entry& e) { return !m_place.contains(e.item); });
        m_stale = false;
    }
    const auto less = [](const Entry& a, const Entry& b) { return a.key.compare(b.key) < 0; };
    if (fresh.size() > insertedOneByOne) {
        ++m_fullSorts;
        m_sorted.insert(m_sorted.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        std::stable_sort(m_sorted.begin(), m_sorted.end(), less);
    } else {
        for (Entry& entry : fresh)
            m_sorted.insert(std::upper_bound(m_sorted.begin(), m_sorted.end(), entry, less), std::move(entry));
    }
    // Places count distinct names: equal names share one.
    m_place.clear();
    m_place.reserve(qsizetype(m_sorted.size()));
    qint64 place = 0;
    for (size_t i = 0; i < m_sorted.size(); ++i) {
        if (i > 0 && m_sorted[i].key.compare(m_sorted[i - 1].key) != 0)
            ++place;
        m_place.insert(m_sorted[i].item, place);
    }
}

std::vector<qint64> NameOrder::places(const QList<ShortcutItem*>& items)
{
    place(items);
    std::vector<qint64> out;
    out.reserve(size_t(items.size()));
    for (const ShortcutItem* item : items)
        out.push_back(m_place.value(item));
    return out;
}
