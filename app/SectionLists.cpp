/*
 * Keeps the contents last worked out, so that callers asking for the same section in one go share
 * one fetch and sort. A write, insertion or removal in the store drops them, and so does a timer
 * once control is back in the event loop. A returned reference is good only until then, or until
 * other contents are asked for.
 */
#include "app/SectionLists.h"

#include "platform/store/ContextShared.h"

#include <QTimer>

SectionLists::SectionLists(ObjectContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&context, &ObjectContext::objectChanged, this, &SectionLists::forget);
    connect(&context, &ObjectContext::objectInserted, this, &SectionLists::forget);
    connect(&context, &ObjectContext::objectRemoved, this, &SectionLists::forget);
}

SectionLists& SectionLists::of(ObjectContext& context)
{
    return contextShared<SectionLists>(context);
}

void SectionLists::forget()
{
    m_kept.reset();
}

const SectionLists::Contents& SectionLists::contents(const SectionInputs& asked)
{
    if (m_kept) {
        const SectionInputs& kept = m_kept->inputs;
        if (kept.section == asked.section && kept.includeSubfolders == asked.includeSubfolders
            && kept.sortKey == asked.sortKey && kept.sortAscending == asked.sortAscending && kept.sortKeys == asked.sortKeys)
            return *m_kept;
    }
    ++m_made;
    Contents made;
    // The search text is neither compared nor copied, so these items are the whole section.
    // Nothing kept is replaced if the fetch throws.
    made.inputs = SectionInputs::fetch(m_context, asked.section);
    made.inputs.includeSubfolders = asked.includeSubfolders;
    made.inputs.sortKey = asked.sortKey;
    made.inputs.sortAscending = asked.sortAscending;
    made.inputs.sortKeys = asked.sortKeys;
    made.items = SectionContents::visibleItems(made.inputs);
    m_kept = std::move(made);
    // One timer at a time is enough, as it drops whatever is kept when it fires.
    if (!m_forgetting) {
        m_forgetting = true;
        QTimer::singleShot(0, this, [this] {
            m_forgetting = false;
            forget();
        });
    }
    return *m_kept;
}
