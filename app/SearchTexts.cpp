/*
 * Answers searches from memory: filter takes each item's joined text from textOf, which reads the
 * record only when no text is kept, and remembers pointers to the texts of the last list for the
 * next query. Store signals throw out what a write makes stale. Each pointer in m_lastTexts leads
 * into m_texts, so drop and dropAll clear both together.
 */
#include "app/SearchTexts.h"

#include "app/SectionContents.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "platform/store/ContextShared.h"

namespace {
// Between the texts of one shortcut. A query without it cannot match across two texts, so
// searching the joined string answers as searching each; a query with it reads the record.
constexpr QChar separator(0xFFFF);
} // namespace

SearchTexts::SearchTexts(ObjectContext& context, QObject* parent)
    : QObject(parent)
{
    connect(&context, &ObjectContext::objectChanged, this, &SearchTexts::noteChange);
    // Texts are keyed by address, so a removed shortcut's entry must go before another object can
    // take the same address.
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* object) {
        if (&object->entity() == &ShortcutItem::entityDescription())
            drop(static_cast<const ShortcutItem*>(object));
        else if (&object->entity() == &Tag::entityDescription())
            dropAll();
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
            drop(static_cast<const ShortcutItem*>(object));
    } else if (&entity == &Tag::entityDescription() && property == Tag::Name) {
        // A renamed tag is in the texts of every shortcut carrying it.
        dropAll();
    }
}

void SearchTexts::drop(const ShortcutItem* item)
{
    // An item without a kept text is not in m_lastTexts either, so the remembered list can stay.
    if (m_texts.erase(item)) {
        m_lastItems.clear();
        m_lastTexts.clear();
    }
}

void SearchTexts::dropAll()
{
    m_texts.clear();
    m_lastItems.clear();
    m_lastTexts.clear();
}

const QString& SearchTexts::textOf(const ShortcutItem* item)
{
    auto found = m_texts.find(item);
    if (found != m_texts.end())
        return found->second;
    // Lower-cased as the search's query is (full mapping, final sigma included).
    QString joined = PlainOrder::lower(item->name()) + separator + PlainOrder::lower(item->notes()) + separator
                     + PlainOrder::lower(item->nativeFolderName());
    // Writing | for the separator, the name Resize, no notes, the folder Work and a tag Photo join
    // to resize||work|photo.
    if (const auto tags = item->tags())
        for (const Tag* tag : *tags)
            if (tag)
                joined += separator + PlainOrder::lower(tag->name());
    return m_texts.emplace(item, std::move(joined)).first->second;
}

QList<ShortcutItem*> SearchTexts::filter(const QList<ShortcutItem*>& items, const QString& query)
{
    QList<ShortcutItem*> out;
    if (query.contains(separator)) {
        for (ShortcutItem* item : items)
            if (SectionContents::matchesSearch(*item, query))
                out.append(item);
        return out;
    }
    // The held copy shares its buffer with the caller's list, and writing to a shared QList moves
    // the writer to a new buffer. So the same address and size mean the same items in the same
    // order, and no item needs looking up.
    if (items.constData() != m_lastItems.constData() || items.size() != m_lastItems.size()
        || m_lastTexts.size() != size_t(items.size())) {
        m_lastItems = items;
        m_lastTexts.clear();
        m_lastTexts.reserve(size_t(items.size()));
        for (const ShortcutItem* item : items)
            m_lastTexts.push_back(&textOf(item));
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        if (m_lastTexts[size_t(i)]->contains(query))
            out.append(items[i]);
    return out;
}
