#pragma once

// What the folder and tag editors hold while the user edits, and what their Save writes. Nothing
// reaches a record before save(); a cancelled sheet just drops its state.

#include "organise/EditTargets.h"

#include <QList>
#include <QString>

class ShortcutItem;

namespace EditorRules {
// Whether a name may be saved: not empty once horizontal white space is trimmed at both ends.
bool canSave(const QString& name);
// The name as stored.
QString savedName(const QString& name);
} // namespace EditorRules

// One option of a parent picker: "Top Level" (no record) first, then the outline.
struct ParentChoice {
    QString label;
    PersistentId record = 0;
    friend bool operator==(const ParentChoice&, const ParentChoice&) = default;
};

struct FolderEditorState {
    QString name;
    QString symbol = QStringLiteral("folder");
    QString colorHex = QStringLiteral("");
    PersistentId parent = 0; // 0: the top level

    // The state a sheet starts with for its target.
    static FolderEditorState populate(const FolderEditTarget& target, const ObjectContext& context);
    static QString title(const FolderEditTarget& target);
    // Every folder in outline order, less the edited folder and its subtree.
    static QList<ParentChoice> parentChoices(const FolderEditTarget& target, const ObjectContext& context);
    // Writes the edited folder, or inserts a new one, then saves; returns the folder (null when
    // the edited folder is gone).
    LibraryFolder* save(const FolderEditTarget& target, ObjectContext& context) const;
};

struct TagEditorState {
    QString name;
    QString colorHex = QStringLiteral("#24BAF7");
    PersistentId parent = 0;

    static TagEditorState populate(const TagEditTarget& target, const ObjectContext& context);
    static QString title(const TagEditTarget& target);
    static QList<ParentChoice> parentChoices(const TagEditTarget& target, const ObjectContext& context);
    // As for folders; a new tag is also added to `applyTo` (by persistent identity, 0: none).
    Tag* save(const TagEditTarget& target, PersistentId applyTo, ObjectContext& context) const;
};
