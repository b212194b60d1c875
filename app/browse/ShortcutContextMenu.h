#pragma once

// The menu of actions on one shortcut: run (with or without input), favourite, file into a
// folder, toggle tags, open in Shortcuts, copy the name, and remove a shortcut that has gone
// from Shortcuts. The entries are plain data (tested on their own); `fill` turns them into a
// menu whose actions write the record and save at once.

#include <QList>
#include <QString>

#include <functional>

class BrowseServices;
class LibraryFolder;
class LibraryNavigation;
class ObjectContext;
class QMenu;
class ShortcutItem;
class Tag;

struct ContextMenuEntry {
    enum class Kind { button, divider, submenu, toggle, text };
    enum class Action { none, run, runWithInput, favorite, folderNone, folder, tag, openInShortcuts, copyName, remove };

    Kind kind = Kind::button;
    Action action = Action::none;
    QString title;
    QString symbol;
    bool checked = false;     // toggles
    bool destructive = false;
    LibraryFolder* folder = nullptr;
    Tag* tag = nullptr;
    QList<ContextMenuEntry> children; // submenus
};

namespace ShortcutContextMenu {

// The entries for the item, with every folder and every tag of the library.
QList<ContextMenuEntry> entries(const ShortcutItem& item, const QList<LibraryFolder*>& folders,
                                const QList<Tag*>& tags);
// The folder choices: "None", a divider, then every folder in outline order, the item's own
// folder marked "checkmark". The "Move to Folder" submenu and the detail pane's folder menu.
QList<ContextMenuEntry> folderEntries(const ShortcutItem& item, const QList<LibraryFolder*>& folders);
// Carries out one entry's action on the item.
void perform(const ContextMenuEntry& entry, ShortcutItem& item, ObjectContext& context, LibraryNavigation& navigation,
             BrowseServices& services, const std::function<void(ShortcutItem*)>& onRunWithInput);
// Adds the entries to the menu; the actions re-find the item by its persistent id.
void fill(QMenu* menu, ShortcutItem& item, ObjectContext& context, LibraryNavigation& navigation,
          BrowseServices& services, std::function<void(ShortcutItem*)> onRunWithInput);
// Adds the folder choices of the library to the menu; choosing one files the item and saves.
void fillFolderMenu(QMenu* menu, ShortcutItem& item, ObjectContext& context);

} // namespace ShortcutContextMenu
