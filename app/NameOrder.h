#pragma once

// Every shortcut's place in the localized standard order of names, kept for the store until a
// shortcut is renamed, inserted or removed, so a sort by name compares integers instead of
// collation keys, and however many windows are open the names are put in order once. A rename
// moves only that shortcut: it is taken out and put back in its place. Main thread only.

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QObject>

#include <vector>

class ObjectContext;
class ShortcutItem;
class StoredObject;

class NameOrder : public QObject {
    Q_OBJECT
public:
    explicit NameOrder(ObjectContext& context, QObject* parent = nullptr);
    // The context's one order, owned by the context.
    static NameOrder& of(ObjectContext& context);

    // Each item's place among every shortcut placed so far: names that compare equal share a
    // place, so a stable sort by place gives what a stable sort by the names gives.
    std::vector<qint64> places(const QList<ShortcutItem*>& items);
    // How many times every placed name was sorted afresh, for tests and benchmarks.
    int fullSorts() const { return m_fullSorts; }

private:
    struct Entry {
        const ShortcutItem* item;
        QCollatorSortKey key;
    };
    void forget(StoredObject* object);
    void place(const QList<ShortcutItem*>& items);

    // The placed shortcuts in name order.
    std::vector<Entry> m_sorted;
    // Each placed shortcut's place (names comparing equal share one). A renamed or removed
    // shortcut leaves it at once; its entry in m_sorted goes at the next placing.
    QHash<const ShortcutItem*, qint64> m_place;
    bool m_stale = false;
    int m_fullSorts = 0;
};
