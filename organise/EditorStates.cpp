/*
 * Loads folders and tags into plain editable states and writes those states back. populate fills a
 * state from the target's record, parentChoices lists the possible parents, and save looks up both
 * the target and the chosen parent again by id. That second lookup is what notices records deleted
 * while the sheet was open. Folders and tags share choicesFor, which reaches their differing lists
 * and outline entries through overloads.
 */
#include "organise/EditorStates.h"

#include "model/ByName.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "model/TextCompare.h"
#include "organise/OutlineActions.h"

#include <QCoreApplication>

namespace {
// The editors' fixed texts, for translation.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(EditorStates)
};
} // namespace

namespace EditorRules {

// Trims exactly as savedName does, so a name accepted here is not empty when stored; a name of
// three spaces is refused.
bool canSave(const QString& name)
{
    return !TextCompare::trimHorizontalWhitespace(name).isEmpty();
}

QString savedName(const QString& name)
{
    return TextCompare::trimHorizontalWhitespace(name);
}

} // namespace EditorRules

namespace {

LibraryFolder* node(const FolderOutlineEntry& e) { return e.folder; }
Tag* node(const TagOutlineEntry& e) { return e.tag; }

// The target is unused except to select the overload, which lets choicesFor call one name for both
// record types.
QList<LibraryFolder*> byName(const FolderEditTarget&, const ObjectContext& context) { return ByName::folders(context); }
QList<Tag*> byName(const TagEditTarget&, const ObjectContext& context) { return ByName::tags(context); }

// Outlined from the sidebar's own name-sorted list, so equal names come in the sidebar's order.
template <class Node, class Target> QList<ParentChoice> choicesFor(const Target& target, const ObjectContext& context)
{
    QList<ParentChoice> out{{Texts::tr("Top Level"), 0}};
    // Null for a new record, whose target holds the parent instead; that parent must stay on
    // offer, so nothing is filtered out.
    const Node* edited = target.isEdit() ? target.record(context) : nullptr;
    for (const auto& entry : Node::outline(byName(target, context))) {
        const Node* n = node(entry);
        // Offering a descendant as parent would allow a loop. With A > B > C, editing B leaves the
        // top level and A.
        if (edited && n->isWithin(edited))
            continue;
        out.append({OutlineActions::outlineLabel(n->name(), entry.depth), n->persistentId()});
    }
    return out;
}

} // namespace

FolderEditorState FolderEditorState::populate(const FolderEditTarget& target, const ObjectContext& context)
{
    FolderEditorState s;
    LibraryFolder* f = target.record(context);
    // For a new folder the target's record is the parent, so only the parent is preset and the
    // other fields keep their defaults.
    if (!target.isEdit()) {
        s.parent = f ? f->persistentId() : 0;
    } else if (f) {
        s.name = f->name();
        s.symbol = f->symbolName();
        s.colorHex = f->colorHex();
        s.parent = f->parent() ? f->parent()->persistentId() : 0;
    }
    return s;
}

QString FolderEditorState::title(const FolderEditTarget& target)
{
    return target.isEdit() ? Texts::tr("Edit Folder") : Texts::tr("New Folder");
}

QList<ParentChoice> FolderEditorState::parentChoices(const FolderEditTarget& target, const ObjectContext& context)
{
    return choicesFor<LibraryFolder>(target, context);
}

LibraryFolder* FolderEditorState::save(const FolderEditTarget& target, ObjectContext& context) const
{
    const QString n = EditorRules::savedName(name);
    // A parent deleted since it was picked resolves to null, so the folder is saved at the top
    // level.
    LibraryFolder* parentFolder = parent ? context.find<LibraryFolder>(parent) : nullptr;
    LibraryFolder* folder = nullptr;
    if (target.isEdit()) {
        // The lookup comes before any write, so a folder that is gone leaves the context unchanged
        // and unsaved.
        folder = target.record(context);
        if (!folder)
            return nullptr;
        folder->setName(n);
        folder->setSymbolName(symbol);
        folder->setColorHex(colorHex);
        // The picker leaves out the folder's own subtree; a parent moved into it meanwhile is refused.
        if (!parentFolder || !parentFolder->isWithin(folder))
            folder->setParent(parentFolder);
    } else {
        // The new folder is fully filled in before insert takes ownership; from then on only the
        // returned pointer may be used.
        auto made = std::make_unique<LibraryFolder>(n, parentFolder);
        made->setSymbolName(symbol);
        made->setColorHex(colorHex);
        folder = context.insert(std::move(made));
    }
    context.trySave();
    return folder;
}

TagEditorState TagEditorState::populate(const TagEditTarget& target, const ObjectContext& context)
{
    TagEditorState s;
    Tag* t = target.record(context);
    if (!target.isEdit()) {
        // As for folders, the record here is the new tag's parent, not the tag being made.
        s.parent = t ? t->persistentId() : 0;
    } else if (t) {
        s.name = t->name();
        s.colorHex = t->colorHex();
        s.parent = t->parent() ? t->parent()->persistentId() : 0;
    }
    return s;
}

QString TagEditorState::title(const TagEditTarget& target)
{
    return target.isEdit() ? Texts::tr("Edit Tag") : Texts::tr("New Tag");
}

QList<ParentChoice> TagEditorState::parentChoices(const TagEditTarget& target, const ObjectContext& context)
{
    return choicesFor<Tag>(target, context);
}

Tag* TagEditorState::save(const TagEditTarget& target, PersistentId applyTo, ObjectContext& context) const
{
    const QString n = EditorRules::savedName(name);
    Tag* parentTag = parent ? context.find<Tag>(parent) : nullptr;
    Tag* tag = nullptr;
    if (target.isEdit()) {
        tag = target.record(context);
        if (!tag)
            return nullptr;
        tag->setName(n);
        tag->setColorHex(colorHex);
        // If A has a child B, choosing B as A's parent would close a loop. A then keeps its old
        // parent, while its new name and colour are still saved.
        if (!parentTag || !parentTag->isWithin(tag))
            tag->setParent(parentTag);
    } else {
        tag = context.insert(std::make_unique<Tag>(n, colorHex, parentTag));
        // Only a new tag is applied, and before the save below, so the tag and its use are written
        // together. An item that no longer exists is skipped.
        if (ShortcutItem* item = applyTo ? context.find<ShortcutItem>(applyTo) : nullptr)
            item->addTag(tag);
    }
    context.trySave();
    return tag;
}
