/*
 * Fetches a context's folders or tags and passes either list to one template that orders it by
 * name.
 */
#include "model/ByName.h"

#include "model/KeySort.h"
#include "model/LibraryFolder.h"
#include "model/Tag.h"
#include "model/TextCompare.h"

namespace ByName {

namespace {

template <class T> QList<T*> sorted(const QList<T*>& records)
{
    // Names are compared through collation keys; a negative compare() puts the first record ahead.
    return KeySort::stableSorted(
        records, [](const T* r) { return TextCompare::localizedStandardSortKey(r->name()); },
        [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
}

} // namespace

QList<LibraryFolder*> folders(const ObjectContext& context) { return sorted(context.fetchOrNone<LibraryFolder>()); }
QList<Tag*> tags(const ObjectContext& context) { return sorted(context.fetchOrNone<Tag>()); }

} // namespace ByName
