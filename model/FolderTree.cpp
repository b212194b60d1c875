/*
 * Passes the folder's questions of order, ancestry, outline and moving to the TreeWalk functions,
 * which hold the rules for them. allShortcuts adds a step of its own: it walks the subtree and
 * gathers the items of each folder it meets.
 */
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/TreeWalk.h"

bool LibraryFolder::folderOrder(const LibraryFolder* a, const LibraryFolder* b) { return TreeWalk::siblingLess(a, b); }
bool LibraryFolder::outlineOrder(const LibraryFolder* a, const LibraryFolder* b) { return TreeWalk::rootLess(a, b); }
QList<LibraryFolder*> LibraryFolder::sortedChildren() const { return TreeWalk::sortedChildren(this); }
QList<LibraryFolder*> LibraryFolder::path() const { return TreeWalk::path(const_cast<LibraryFolder*>(this)); }
bool LibraryFolder::isDescendant(const LibraryFolder* ancestor) const { return TreeWalk::isDescendant(this, ancestor); }
bool LibraryFolder::isWithin(const LibraryFolder* node) const { return TreeWalk::isWithin(this, node); }
void LibraryFolder::move(LibraryFolder* target) { TreeWalk::move(this, target); }

QList<FolderOutlineEntry> LibraryFolder::outline(const QList<LibraryFolder*>& folders)
{
    return TreeWalk::outline<FolderOutlineEntry>(folders);
}

QList<ShortcutItem*> LibraryFolder::allShortcuts() const
{
    // An item lies in one folder only, so plain concatenation holds no duplicate.
    QList<ShortcutItem*> out;
    QSet<const LibraryFolder*> visited;
    // The const_cast is there because the walk hands out mutable folders; the depth argument goes
    // unused, and a folder whose list is absent adds nothing.
    TreeWalk::preorder(const_cast<LibraryFolder*>(this), visited, [&](LibraryFolder* folder, qint64) {
        out.append(folder->shortcuts().value_or(QList<ShortcutItem*>()));
    });
    return out;
}
