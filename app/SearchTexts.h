#pragma once

// The search field's side of the content column: for each shortcut the lower-cased texts the
// search looks through (name, notes, Shortcuts folder, its own tags' names), kept until the
// shortcut or a tag is written, so a keystroke reads no records and makes no copies. It answers
// exactly as SectionContents::matchesSearch does. Every window of a store searches one set of
// texts (SearchTexts::of). Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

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
    const QStringList& textsOf(const ShortcutItem* item);

    // Each shortcut's lower-cased texts, made when first searched.
    QHash<const ShortcutItem*, QStringList> m_texts;
};
