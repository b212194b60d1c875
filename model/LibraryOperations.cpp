/*
 * Edits to the library, made on items picked by identifier or on a single folder, tag or item. The
 * free functions that change records call trySave once, after their last change; addTag and
 * removeTag leave saving to the caller, as toggleTag shows.
 */
#include "model/LibraryOperations.h"

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"

#include <QSet>

QList<ShortcutItem*> fetchItems(const QStringList& identifiers, ObjectContext& context)
{
    const QSet<QString> wanted(identifiers.begin(), identifiers.end());
    return context.fetchOrNone<ShortcutItem>([&](const ShortcutItem* item) { return wanted.contains(item->identifier()); });
}

void moveItems(const QStringList& identifiers, LibraryFolder* target, ObjectContext& context)
{
    for (ShortcutItem* item : fetchItems(identifiers, context))
        item->setFolder(target);
    context.trySave();
}

void deleteFolder(LibraryFolder* folder, ObjectContext& context)
{
    if (!folder)
        return;
    LibraryFolder* parent = folder->parent();
    // Children and items move up before the remove, while the folder still links to them. With A >
    // B > C, deleting B leaves C under A; without a parent they become top-level.
    for (LibraryFolder* child : folder->sortedChildren())
        child->setParent(parent);
    for (ShortcutItem* item : folder->shortcuts().value_or(QList<ShortcutItem*>()))
        item->setFolder(parent);
    context.remove(folder);
    context.trySave();
}

void deleteTag(Tag* tag, ObjectContext& context)
{
    if (!tag)
        return;
    Tag* parent = tag->parent();
    for (Tag* child : tag->sortedChildren())
        child->setParent(parent);
    context.remove(tag);
    context.trySave();
}

namespace {

bool carries(const QList<Tag*>& tags, const Tag* tag)
{
    return std::any_of(tags.begin(), tags.end(), [&](const Tag* t) { return t->sameRecord(tag); });
}

} // namespace

void ShortcutItem::addTag(Tag* tag)
{
    if (!tag)
        return;
    QList<Tag*> list = tags().value_or(QList<Tag*>());
    // sameRecord decides, not the pointer, so adding a tag already carried changes nothing.
    if (carries(list, tag))
        return;
    list.append(tag);
    setTags(list);
}

void ShortcutItem::removeTag(Tag* tag)
{
    auto current = tags();
    if (!current)
        return;
    QList<Tag*> list = *current;
    list.removeIf([&](const Tag* t) { return t->sameRecord(tag); });
    setTags(list);
}

void ShortcutItem::toggleTag(Tag* tag)
{
    if (carries(tags().value_or(QList<Tag*>()), tag))
        removeTag(tag);
    else
        addTag(tag);
    // An item without a context is still toggled, but nothing is saved.
    if (auto* c = context())
        c->trySave();
}
