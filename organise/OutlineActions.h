#pragma once

// What the sidebar's folder, tag and smart-list rows do: their "Move To" choices, moves,
// deletes, drops of shortcuts, and the smart-list duplicate and delete. Every action saves the
// main context and drops a failed save (the change stays pending).

#include "organise/SectionBinding.h"
#include "platform/store/ObjectStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class LibraryFolder;
class SmartList;
class Tag;

namespace OutlineActions {

// Four spaces per depth level, then the name.
QString outlineLabel(const QString& name, qint64 depth);

// One entry of a "Move To" submenu after "Top Level".
struct MoveTarget {
    QString label;
    QString symbol; // "checkmark" on the current parent
    PersistentId target = 0;
    bool isCurrentParent = false;
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

// The outline of every node without the node itself and its subtree.
QList<MoveTarget> moveTargets(const LibraryFolder* folder, const QList<LibraryFolder*>& all);
QList<MoveTarget> moveTargets(const Tag* tag, const QList<Tag*>& all);
// "checkmark" when the node is at the top level, else "rectangle.split.3x1".
QString topLevelSymbol(bool atTopLevel);
// "Move Out of " and the parent's name; none for a top-level node.
std::optional<QString> moveOutTitle(const LibraryFolder* folder);
std::optional<QString> moveOutTitle(const Tag* tag);

// Re-parenting; each saves the node's own context. moveInto refuses the node and its subtree.
void moveToTopLevel(LibraryFolder* folder);
void moveToTopLevel(Tag* tag);
void moveInto(LibraryFolder* folder, LibraryFolder* target);
void moveInto(Tag* tag, Tag* target);
// One level up: to the grandparent, or the top level under a top-level parent.
void moveOut(LibraryFolder* folder);
void moveOut(Tag* tag);

// Deletes the node, handing its children (and a folder's shortcuts) to its parent; when the node
// is the current section, selects `all` first.
void deleteFolder(LibraryFolder* folder, const SectionBinding& selection, ObjectContext& context);
void deleteTag(Tag* tag, const SectionBinding& selection, ObjectContext& context);

// Dropped shortcut identifiers: moved into the folder, or given the tag (never twice).
void dropOnFolder(const QStringList& identifiers, LibraryFolder* folder, ObjectContext& context);
void dropOnTag(const QStringList& identifiers, Tag* tag, ObjectContext& context);

// A copy named "<name> Copy" with the same rules (decoded, or the default set), symbol and
// colour, one sortOrder further down; returns it.
SmartList* duplicateSmartList(const SmartList* list, ObjectContext& context);
void deleteSmartList(SmartList* list, const SectionBinding& selection, ObjectContext& context);

} // namespace OutlineActions
