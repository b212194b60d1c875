/*
 * Folds the context's insert, remove and change signals into one flag that is read and cleared
 * together; signals raised while a slice is open leave it as it was.
 */
#include "integration/LibraryChangeWatch.h"

#include "platform/store/ObjectStore.h"

LibraryChangeWatch::LibraryChangeWatch(ObjectContext& context)
{
    const auto changed = [this] {
        if (!m_inSlice)
            m_changed = true;
    };
    m_connections << QObject::connect(&context, &ObjectContext::objectInserted, changed)
                  << QObject::connect(&context, &ObjectContext::objectRemoved, changed)
                  << QObject::connect(&context, &ObjectContext::objectChanged, changed);
}

LibraryChangeWatch::~LibraryChangeWatch()
{
    // Connected without a receiver object, the lambdas would still be called, with a dangling
    // this, once the watch is gone.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
}

bool LibraryChangeWatch::takeChanged()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}
