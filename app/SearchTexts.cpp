#include "app/SearchTexts.h"

#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "platform/store/ContextShared.h"

SearchTexts::SearchTexts(ObjectContext& context, QObject* parent)
    : QObject(parent)
{
    connect(&context, &ObjectContext::objectChanged, this, &SearchTexts::noteChange);
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* object) {
        if (&object->entity() == &ShortcutItem::entityDescription())
            m_texts.remove(static_cast<const ShortcutItem*>(object));
        else if (&object->entity() == &Tag::entityDescription())
            m_texts.clear();
    });
}

SearchTexts& SearchTexts::of(ObjectContext& context)
{
    return contextShared<SearchTexts>(context);
}

void SearchTexts::noteChange(StoredObject* object, int property)
{
    const EntityDescription& entity = object->entity();
    if (&entity == &ShortcutItem::entityDescription()) {
        if (property == ShortcutItem::Name || property == ShortcutItem::Notes || property == ShortcutItem::NativeFolderName
            || property == ShortcutItem::Tags)
            m_texts.remove(static_cast<const ShortcutItem*>(object));
    } else if (&entity == &Tag::entityDescription() && property == Tag::Name) {
        // A renamed tag is in the texts of every shortcut carrying it.
        m_texts.clear();
    }
}

const QStringList& SearchTexts::textsOf(const ShortcutItem* item)
{
    auto found = m_texts.constFind(item);
    if (found != m_texts.constEnd())
        return *found;
    // Lower-cased as the search's query is (full mapping, final sigma included).
    QStringList texts{PlainOrder::lower(item->name()), PlainOrder::lower(item->notes()), PlainOrder::lower(item->nativeFolderName())};
    if (const auto tags = item->tags())
        for (const Tag* tag : *tags)
            if (tag)
                texts.append(PlainOrder::lower(tag->name()));
    return *m_texts.insert(item, texts);
}

QList<ShortcutItem*> SearchTexts::filter(const QList<ShortcutItem*>& items, const QString& query)
{
    QList<ShortcutItem*> out;
    for (ShortcutItem* item : items) {
        for (const QString& text : textsOf(item))
            if (text.contains(query)) {
                out.append(item);
                break;
            }
    }
    return out;
}
