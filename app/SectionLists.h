#pragma once

// The section's shortcuts in display order before the search, made once for every window of a
// store that asks for the same section, sort and subfolder choice: the windows share their
// navigation and preferences, so after a change each would otherwise fetch and order the whole
// library again. A list is kept only until the next change to any record, and never past the
// end of the event-loop turn (smart lists read the clock). Main thread only.

#include "app/SectionContents.h"

#include <QObject>

#include <optional>

class SectionLists : public QObject {
    Q_OBJECT
public:
    explicit SectionLists(ObjectContext& context, QObject* parent = nullptr);
    // The context's one set, owned by the context.
    static SectionLists& of(ObjectContext& context);

    struct Contents {
        SectionInputs inputs; // as fetched, with the asked section, sort and choice
        QList<ShortcutItem*> items; // SectionContents::visibleItems of them, unsearched
    };
    // The contents for `asked` (its section, includeSubfolders, sortKey, sortAscending and
    // sortKeys; its records and search text are not read). Throws StoreError when a fetch fails.
    const Contents& contents(const SectionInputs& asked);
    // How many times contents were made afresh, for tests and benchmarks.
    int made() const { return m_made; }

private:
    void forget();

    ObjectContext& m_context;
    std::optional<Contents> m_kept;
    bool m_forgetting = false;
    int m_made = 0;
};
