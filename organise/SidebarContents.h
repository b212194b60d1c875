#pragma once

// What the sidebar lists: its groups and rows in order, each row with its title, symbol, tint,
// count and section. The counts come from one pass over the shortcuts, or from a
// SidebarCountCache that recounts only what changed.

#include "organise/LibrarySection.h"
#include "platform/store/ObjectStore.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class LibraryFolder;
class ShortcutItem;
class SmartList;
class Tag;

// Every record of each type, as the sidebar's queries return them.
struct SidebarInputs {
    QList<ShortcutItem*> shortcuts;
    QList<LibraryFolder*> folders; // by name
    QList<Tag*> tags;              // by name
    QList<SmartList*> smartLists;  // by sortOrder
    QDateTime now;                 // for date rules; invalid means the current time
    // False when fetched without shortcuts: a SidebarCountCache lists them itself when it counts
    // every one, and otherwise reads only the changed ones.
    bool shortcutsListed = true;

    // The records of the context in the sidebar's query orders; a failed fetch reads as empty.
    // Without shortcuts, only the folders, tags and smart lists: what the rows list, and all a
    // SidebarCountCache needs from a caller.
    static SidebarInputs fetch(const ObjectContext& context, bool withShortcuts = true);
};

// The numbers the rows show, all from one pass over the shortcuts.
struct SidebarCounts {
    qsizetype all = 0;
    qsizetype favorites = 0;
    qsizetype recent = 0;
    qsizetype unfiled = 0;
    qsizetype untagged = 0;
    qsizetype missing = 0;
    // Present shortcuts in each folder or tag and everything below it, each shortcut once.
    QHash<const LibraryFolder*, qsizetype> folders;
    QHash<const Tag*, qsizetype> tags;
    // Present shortcuts per Shortcuts-app folder name, keyed by its canonical form
    // (PlainOrder::canonical), so composed and decomposed spellings count as one folder.
    QHash<QString, qsizetype> nativeFolders;
    // Those folders' names as the rows show them (SidebarContents::nativeFolderNames).
    QStringList nativeFolderNames;
    // In the order of SidebarInputs::smartLists.
    QList<qsizetype> smartLists;

    // Every count from one pass over all the shortcuts (SidebarCountCache keeps them up to date
    // by what changed, and must always agree with this).
    static SidebarCounts compute(const SidebarInputs& in);

    friend bool operator==(const SidebarCounts&, const SidebarCounts&) = default;
};

struct SidebarRow {
    enum class Kind { library, smartList, folder, tag, nativeFolder, caption };

    Kind kind = Kind::library;
    QString title;
    QString symbol;   // empty for captions
    QColor tint;      // invalid: the list's default colour
    qsizetype count = 0;
    std::optional<LibrarySection> section; // none for captions
    PersistentId record = 0;               // the folder, tag or smart list of the row
    QList<SidebarRow> children;            // nested folders and tags, in sibling order

    friend bool operator==(const SidebarRow& a, const SidebarRow& b);
};

struct SidebarGroup {
    enum class Kind { library, smartLists, folders, tags, nativeFolders };

    Kind kind = Kind::library;
    QString header;
    bool collapsible = false;
    QList<SidebarRow> rows;

    friend bool operator==(const SidebarGroup& a, const SidebarGroup& b);
};

namespace SidebarContents {

// The groups in order; `accent` tints folders without a colour of their own and unreadable
// smart-list and tag colours.
QList<SidebarGroup> build(const SidebarInputs& in, const QColor& accent);
// The same with counts already made for `in`.
QList<SidebarGroup> build(const SidebarInputs& in, const SidebarCounts& counts, const QColor& accent);

// The present shortcuts' Shortcuts-app folder names, without duplicates (canonically equivalent
// spellings are one name, shown as first met), in the localized standard order.
QStringList nativeFolderNames(const QList<ShortcutItem*>& shortcuts);

// The top-level records, by sortOrder and then lower-cased name (stable).
QList<LibraryFolder*> topLevelFolders(const QList<LibraryFolder*>& folders);
QList<Tag*> topLevelTags(const QList<Tag*>& tags);

// Whether `a` and `b` list the same rows: the same groups, and in them the same records and
// sections in the same order and nesting, so that only what rows show (titles, counts, symbols,
// tints) may differ.
bool sameRows(const QList<SidebarGroup>& a, const QList<SidebarGroup>& b);

// The first row of the groups (nested rows included) that carries the section, or null.
const SidebarRow* rowFor(const QList<SidebarGroup>& groups, const LibrarySection& section);

} // namespace SidebarContents
