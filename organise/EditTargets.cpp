/*
 * Names a smart list by its persistent id and uuid, then finds it in the context on use.
 */
#include "organise/EditTargets.h"

#include "model/SmartList.h"

SmartListEditTarget SmartListEditTarget::edit(SmartList* list)
{
    return SmartListEditTarget(Kind::edit, list->persistentId(), list->uuid());
}

SmartList* SmartListEditTarget::list(const ObjectContext& context) const
{
    return m_id ? context.find<SmartList>(m_id) : nullptr;
}
