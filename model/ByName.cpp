#include "model/ByName.h"

#include "model/LibraryFolder.h"
#include "model/Tag.h"
#include "model/TextCompare.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace ByName {

namespace {

// Sorts by a key read once per record: the collator's keys are cached by name.
template <class T> QList<T*> sorted(QList<T*> records)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(records.size()));
    for (const T* r : records) keys.push_back(TextCompare::localizedStandardSortKey(r->name()));
    std::vector<qsizetype> order(size_t(records.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[a].compare(keys[b]) < 0; });
    QList<T*> out;
    out.reserve(records.size());
    for (qsizetype i : order) out.append(records[i]);
    return out;
}

} // namespace

QList<LibraryFolder*> folders(const ObjectContext& context) { return sorted(context.fetchOrNone<LibraryFolder>()); }
QList<Tag*> tags(const ObjectContext& context) { return sorted(context.fetchOrNone<Tag>()); }

} // namespace ByName
