#pragma once

// The search field's side of the content column: for each shortcut the lower-cased texts the
// search looks through (name, notes, Shortcuts folder, its own tags' names) in one string, kept
// until the shortcut or a tag is written, so a keystroke reads no records, makes no copies and
// searches one string per shortcut. It answers
// exactly as SectionContents::matchesSearch does. Every window of a store searches one set of
// texts (SearchTexts::of). Main thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <unordered_map>
#include <vector>

class ObjectContext;
class ShortcutItem;
class StoredObject;

class SearchTexts : public QObject {
    Q_OBJECT
public:
    explicit SearchTexts(ObjectContext& context, QObject* parent = nullptr);
    // The context's one set of texts, owned by the context.
    static SearchTexts& of(ObjectContext& context);

    // The items of `items` whose texts contain `query` (as SectionContents::searchQuery makes
    // it), in their order.
    QList<ShortcutItem*> filter(const QList<ShortcutItem*>& items, const QString& query);

private:
    void noteChange(StoredObject* object, int property);
    void drop(const ShortcutItem* item);
    void dropAll();
    const QString& textOf(const ShortcutItem* item);

    // Each shortcut's lower-cased texts joined by a separator, made when first searched.
    // Node-based, so a text stays where it is while others are added.
    std::unordered_map<const ShortcutItem*, QString> m_texts;
    // The list last filtered (held, so no other list takes its place in memory) and its items'
    // texts in its order: the next keystroke over the same list looks nothing up.
    QList<ShortcutItem*> m_lastItems;
    std::vector<const QString*> m_lastTexts;
};
