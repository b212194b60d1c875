#pragma once

// A stable sort that makes each element's key once, for orders whose keys cost something to
// make (collation keys, lower-cased names): equal keys keep the given order.

#include <QList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace KeySort {

template <class T, class MakeKey, class KeyLess> QList<T*> stableSorted(const QList<T*>& items, MakeKey makeKey, KeyLess keyLess)
{
    if (items.size() < 2)
        return items;
    using Key = decltype(makeKey(items.first()));
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (const T* item : items) keys.push_back(makeKey(item));
    std::vector<qsizetype> order(size_t(items.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keyLess(keys[a], keys[b]); });
    QList<T*> out;
    out.reserve(items.size());
    for (qsizetype i : order) out.append(items[i]);
    return out;
}

} // namespace KeySort
