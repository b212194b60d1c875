#pragma once

// One helper object per context that every window of the store reads (counts, kept texts and
// orders): made on first use, owned by the context, so work each window would repeat is done once.

#include "platform/store/ObjectStore.h"

// The context's one T, made as T(context, &context) when there is none yet.
template <class T> T& contextShared(ObjectContext& context)
{
    if (auto* found = context.findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new T(context, &context);
}
