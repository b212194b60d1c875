/*
 * Carries out the sidebar's row actions on folders, tags and smart lists. Folders and tags share
 * templates for their menu entries, with small overloads covering the differences. Moves go to the
 * record's own move, while drops and smart-list copies work through the given context. Deletes
 * first step the selection off the record, then remove it.
 */
#include "organise/OutlineActions.h"

#include "model/LibraryFolder.h"
#include "model/LibraryOperations.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "platform/ShownText.h"

#include <QCoreApplication>

namespace OutlineActions {

namespace {

LibraryFolder* node(const FolderOutlineEntry& e) { return e.folder; }
Tag* node(const TagOutlineEntry& e) { return e.tag; }
QString entrySymbol(const LibraryFolder* f) { return f->symbolName(); }
QString entrySymbol(const Tag*) { return QStringLiteral("tag"); }

template <class Node> QList<MoveTarget> targetsOf(const Node* self, const QList<Node*>& all)
{
    QList<MoveTarget> out;
    const Node* parent = self->parent();
    for (const auto& entry : Node::outline(all)) {
        Node* n = node(entry);
        // A node cannot go under itself or its descendants. With A > B > C, the choices for B keep
        // A and drop B and C.
        if (n->isWithin(self))
            continue;
        // A top-level node has no parent, so no entry is marked here; topLevelSymbol shows the
        // checkmark for that case.
        const bool current = parent && n->sameRecord(parent);
        out.append({outlineLabel(n->name(), entry.depth), current ? QStringLiteral("checkmark") : entrySymbol(n),
                    n->persistentId(), current});
    }
    return out;
}

template <class Node> std::optional<QString> moveOutTitleOf(const Node* self)
{
    if (const Node* parent = self->parent())
        return QCoreApplication::translate("OutlineActions", "Move Out of %1").arg(ShownText::oneLine(parent->name()));
    return std::nullopt;
}

// Falls back to all only when the given section is the one selected; an empty selection or another
// section stays as it is.
void clearSelectionIf(const LibrarySection& section, const SectionBinding& selection)
{
    const auto current = selection.get();
    if (current && *current == section)
        selection.set(LibrarySection::all());
}

} // namespace

QString outlineLabel(const QString& name, qint64 depth)
{
    // A negative depth counts as 0, since a string cannot have a negative length; depth 2 gives
    // eight spaces.
    return QString(int(std::max<qint64>(depth, 0)) * 4, u' ') + ShownText::oneLine(name);
}

QList<MoveTarget> moveTargets(const LibraryFolder* folder, const QList<LibraryFolder*>& all) { return targetsOf(folder, all); }
QList<MoveTarget> moveTargets(const Tag* tag, const QList<Tag*>& all) { return targetsOf(tag, all); }

QString topLevelSymbol(bool atTopLevel)
{
    return atTopLevel ? QStringLiteral("checkmark") : QStringLiteral("rectangle.split.3x1");
}

std::optional<QString> moveOutTitle(const LibraryFolder* folder) { return moveOutTitleOf(folder); }
std::optional<QString> moveOutTitle(const Tag* tag) { return moveOutTitleOf(tag); }

// The records' own moves refuse the node's subtree and save.
void moveToTopLevel(LibraryFolder* folder) { folder->move(nullptr); }
void moveToTopLevel(Tag* tag) { tag->move(nullptr); }

void moveInto(LibraryFolder* folder, LibraryFolder* target)
{
    // A null target does nothing. Passed on, it would mean the top level, as in moveToTopLevel.
    if (target)
        folder->move(target);
}

void moveInto(Tag* tag, Tag* target)
{
    if (target)
        tag->move(target);
}

void moveOut(LibraryFolder* folder)
{
    // With A > B > C, moving C out puts it under A. Moving B out passes A's null parent, which
    // means the top level. A itself has no parent and stays put.
    if (LibraryFolder* parent = folder->parent())
        folder->move(parent->parent());
}

void moveOut(Tag* tag)
{
    if (Tag* parent = tag->parent())
        tag->move(parent->parent());
}

void deleteFolder(LibraryFolder* folder, const SectionBinding& selection, ObjectContext& context)
{
    // The uuid has to be read while the folder still exists, so this step cannot follow the
    // delete.
    clearSelectionIf(LibrarySection::folder(folder->uuid()), selection);
    ::deleteFolder(folder, context);
}

void deleteTag(Tag* tag, const SectionBinding& selection, ObjectContext& context)
{
    clearSelectionIf(LibrarySection::tag(tag->uuid()), selection);
    ::deleteTag(tag, context);
}

void dropOnFolder(const QStringList& identifiers, LibraryFolder* folder, ObjectContext& context)
{
    moveItems(identifiers, folder, context);
}

void dropOnTag(const QStringList& identifiers, Tag* tag, ObjectContext& context)
{
    for (ShortcutItem* item : fetchItems(identifiers, context))
        item->addTag(tag);
    // One save after the loop covers the whole drop.
    context.trySave();
}

SmartList* duplicateSmartList(const SmartList* list, ObjectContext& context)
{
    auto copy = std::make_unique<SmartList>(QCoreApplication::translate("OutlineActions", "%1 Copy").arg(list->name()), list->rules());
    copy->setSymbolName(list->symbolName());
    copy->setColorHex(list->colorHex());
    // Other lists are not renumbered: copying a list with order 3 gives the copy 4, whatever the
    // others hold.
    copy->setSortOrder(list->sortOrder() + 1);
    // The context owns the copy from here, and copy is left null, so the code goes on with the
    // returned pointer.
    SmartList* inserted = context.insert(std::move(copy));
    context.trySave();
    return inserted;
}

void deleteSmartList(SmartList* list, const SectionBinding& selection, ObjectContext& context)
{
    // Runs before the removal because it reads the list's uuid.
    clearSelectionIf(LibrarySection::smartList(list->uuid()), selection);
    context.remove(list);
    context.trySave();
}

} // namespace OutlineActions
