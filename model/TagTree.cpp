/*
 * Binds the shared TreeWalk templates to Tag, and gathers a subtree's items by walking it in
 * pre-order.
 */
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "model/TreeWalk.h"

bool Tag::siblingOrder(const Tag* a, const Tag* b) { return TreeWalk::siblingLess(a, b); }
bool Tag::outlineOrder(const Tag* a, const Tag* b) { return TreeWalk::rootLess(a, b); }
QList<Tag*> Tag::sortedChildren() const { return TreeWalk::sortedChildren(this); }
QList<Tag*> Tag::path() const { return TreeWalk::path(const_cast<Tag*>(this)); }
bool Tag::isDescendant(const Tag* ancestor) const { return TreeWalk::isDescendant(this, ancestor); }
bool Tag::isWithin(const Tag* node) const { return TreeWalk::isWithin(this, node); }
// A null target makes the tag a root; a target inside its own subtree leaves everything unchanged.
void Tag::move(Tag* target) { TreeWalk::move(this, target); }

QList<TagOutlineEntry> Tag::outline(const QList<Tag*>& tags)
{
    // Only parentless tags in the input start a walk; descendants come from children(), even if
    // absent from the input.
    return TreeWalk::outline<TagOutlineEntry>(tags);
}

void Tag::collectShortcuts(QList<ShortcutItem*>& into, QSet<const ShortcutItem*>& seen) const
{
    QSet<const Tag*> visited;
    TreeWalk::preorder(const_cast<Tag*>(this), visited, [&](Tag* tag, qint64) {
        for (ShortcutItem* item : tag->shortcuts().value_or(QList<ShortcutItem*>())) {
            // An item tagged with both parent and child is appended once, at the parent's turn.
            if (seen.contains(item))
                continue;
            seen.insert(item);
            into.append(item);
        }
    });
}
