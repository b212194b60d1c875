/*
 * Sorts lists of items by one of seven keys and converts the keys to and from their stored text.
 * Sorting never moves the items themselves: keys are read into a vector, the positions 0 to n-1
 * are sorted by looking keys up there, and readOut turns the positions back into items. Library
 * order breaks ties by name, name order uses collation keys, and the other five keys are reduced
 * to 64-bit integers.
 */
#include "model/ShortcutSort.h"

#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/TextCompare.h"

#include <QCollatorSortKey>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// No timestamp can be smaller, so items that never ran come first ascending and last descending.
constexpr qint64 distantPast = std::numeric_limits<qint64>::min();

qint64 lastRunKey(const ShortcutItem& item)
{
    auto run = item.lastRunAt();
    return run ? run->toMSecsSinceEpoch() : distantPast;
}

// The items at the positions in ascending order, or the reverse.
QList<ShortcutItem*> readOut(const QList<ShortcutItem*>& items, const std::vector<qsizetype>& order, bool ascending)
{
    QList<ShortcutItem*> out;
    out.reserve(items.size());
    // Descending walks the ascending result backwards. With keys A=1, B=1, C=2 it gives C, B, A,
    // while a stable sort by greater-than would give C, A, B.
    if (ascending)
        for (qsizetype i : order) out.append(items[i]);
    else
        for (auto it = order.rbegin(); it != order.rend(); ++it) out.append(items[*it]);
    return out;
}

// Positions are sorted instead of pointers because a position finds both the item and its key made
// beforehand.
std::vector<qsizetype> positions(qsizetype n)
{
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qsizetype(0));
    return order;
}

// Sorts the positions 0..n-1 stably by the ascending rule, then reads the items out.
template <class Less>
QList<ShortcutItem*> ordered(const QList<ShortcutItem*>& items, bool ascending, Less less)
{
    std::vector<qsizetype> order = positions(items.size());
    std::stable_sort(order.begin(), order.end(), less);
    return readOut(items, order, ascending);
}

// Every key is read once per item up front, so a sort costs n reads, not n log n.
template <class Key, class Read>
std::vector<Key> keys(const QList<ShortcutItem*>& items, Read read)
{
    // Reserved and then appended to, because QCollatorSortKey has no default constructor to fill a
    // sized vector with.
    std::vector<Key> out;
    out.reserve(size_t(items.size()));
    for (const ShortcutItem* item : items) out.push_back(read(*item));
    return out;
}

} // namespace

QString ShortcutSort::rawValue() const
{
    switch (m_key) {
    case libraryOrder: return QStringLiteral("libraryOrder");
    case name: return QStringLiteral("name");
    case dateAdded: return QStringLiteral("dateAdded");
    case modified: return QStringLiteral("modified");
    case lastRun: return QStringLiteral("lastRun");
    case actionCount: return QStringLiteral("actionCount");
    case runCount: return QStringLiteral("runCount");
    }
    return QStringLiteral("libraryOrder");
}

// Compares with rawValue of each case, so reading and writing cannot drift apart.
std::optional<ShortcutSort> ShortcutSort::fromRawValue(QStringView text)
{
    for (ShortcutSort s : allCases())
        if (text == s.rawValue())
            return s;
    return std::nullopt;
}

const QList<ShortcutSort>& ShortcutSort::allCases()
{
    // A new key must be added here as well, or fromRawValue would refuse the text that rawValue
    // gives for it.
    static const QList<ShortcutSort> all{libraryOrder, name, dateAdded, modified, lastRun, actionCount, runCount};
    return all;
}

bool ShortcutSort::defaultAscending() const
{
    return m_key == libraryOrder || m_key == name;
}

// The pairwise form of the rule that sortByLibraryOrder applies to a whole list; names are read
// only on a tie.
bool ShortcutSort::libraryOrderThenName(const ShortcutItem& a, const ShortcutItem& b)
{
    qint64 oa = a.libraryOrder(), ob = b.libraryOrder();
    if (oa != ob)
        return oa < ob;
    return PlainOrder::compare(a.name(), b.name()) < 0;
}

bool ShortcutSort::nameOrder(const ShortcutItem& a, const ShortcutItem& b)
{
    return TextCompare::localizedStandardLess(a.name(), b.name());
}

bool ShortcutSort::lastRunOrder(const ShortcutItem& a, const ShortcutItem& b)
{
    return lastRunKey(a) < lastRunKey(b);
}

bool ShortcutSort::intKeyOrder(const ShortcutItem& a, const ShortcutItem& b, qint64 (ShortcutItem::*field)() const)
{
    return (a.*field)() < (b.*field)();
}

// The entry keys[i] belongs to items[i]. There must be at least as many keys as items, since the
// look-ups are not range-checked.
QList<ShortcutItem*> ShortcutSort::sortByKeys(const QList<ShortcutItem*>& items, const std::vector<qint64>& keys, bool ascending)
{
    return ordered(items, ascending, [&](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
}

QList<ShortcutItem*> ShortcutSort::sortByLibraryOrder(const QList<ShortcutItem*>& items, const std::vector<qint64>& orders,
                                                     const std::function<QString(qsizetype)>& canonicalName, bool ascending)
{
    // Stably by order, then each run of equal orders stably by name: the same as one sort by
    // both, but names are read and made canonical only where orders tie.
    std::vector<qsizetype> order = positions(items.size());
    // For orders 2, 1, 2 the positions become 1, 0, 2. The scan below then finds the run from 1 to
    // 3, and marks items 0 and 2 as tied.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return orders[size_t(a)] < orders[size_t(b)]; });
    // Runs are half-open ranges in the sorted positions, while tied is indexed by an item's place
    // in the input.
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<bool> tied(order.size(), false);
    for (size_t run = 0; run < order.size();) {
        size_t end = run + 1;
        while (end < order.size() && orders[size_t(order[end])] == orders[size_t(order[run])])
            ++end;
        if (end - run > 1) {
            runs.emplace_back(run, end);
            for (size_t i = run; i < end; ++i)
                tied[size_t(order[i])] = true;
        }
        run = end;
    }
    // Names are read in the items' own order, which is kinder to memory than the sorted one.
    std::vector<QString> names(order.size());
    // An untied item keeps an empty name, which no comparison looks at.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (tied[size_t(i)])
            names[size_t(i)] = canonicalName(i);
    // Each sort stays within its own run, so the order by number is untouched, and equal names
    // keep their input order.
    for (const auto& [run, end] : runs)
        std::stable_sort(order.begin() + qsizetype(run), order.begin() + qsizetype(end), [&](qsizetype a, qsizetype b) {
            return TextCompare::codePointCompare(names[size_t(a)], names[size_t(b)]) < 0;
        });
    return readOut(items, order, ascending);
}

qint64 ShortcutSort::integerKey(Key key, const ShortcutItem& item)
{
    switch (key) {
    case libraryOrder: return item.libraryOrder();
    // With a constant key all items tie, so an ascending sort by it would leave them in input
    // order.
    case name: return 0;
    case dateAdded: return item.addedAt().toMSecsSinceEpoch();
    case modified: return item.modifiedAt().toMSecsSinceEpoch();
    case lastRun: return lastRunKey(item);
    case actionCount: return item.actionCount();
    case runCount: return item.runCount();
    }
    return 0;
}

QString ShortcutSort::canonicalName(const ShortcutItem& item)
{
    return PlainOrder::canonical(item.name());
}

QList<ShortcutItem*> ShortcutSort::sort(const QList<ShortcutItem*>& items, bool ascending) const
{
    switch (m_key) {
    case libraryOrder: {
        const std::vector<qint64> k = keys<qint64>(items, [](const ShortcutItem& i) { return i.libraryOrder(); });
        return sortByLibraryOrder(items, k, [&items](qsizetype i) { return canonicalName(*items[i]); }, ascending);
    }
    case name: {
        // Each name is collated once here; the sort then compares finished keys.
        std::vector<QCollatorSortKey> k = keys<QCollatorSortKey>(items, [](const ShortcutItem& i) {
            return TextCompare::localizedStandardSortKey(i.name());
        });
        return ordered(items, ascending, [&](qsizetype a, qsizetype b) { return k[a].compare(k[b]) < 0; });
    }
    case dateAdded:
    case modified:
    case lastRun:
    case actionCount:
    case runCount: {
        const Key key = m_key;
        const std::vector<qint64> k = keys<qint64>(items, [key](const ShortcutItem& i) { return integerKey(key, i); });
        return sortByKeys(items, k, ascending);
    }
    }
    // Reached only with a key outside the enum; the input order is kept.
    return items;
}
