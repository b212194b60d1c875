/*
 * Builds the menu of actions on one shortcut in two steps: the entries are laid out as plain data,
 * then addEntries turns them, submenus included, into Qt actions. Each action keeps a copy of its
 * entry and the item's persistent id, and looks the record up again when it is triggered. The
 * entry then goes to perform, or straight to file for the menu that offers only folders.
 * Favourite, folder and removal are written to the record and saved here, while running and
 * opening are handed to the services.
 */
#include "app/browse/ShortcutContextMenu.h"

#include "app/LibraryNavigation.h"
#include "app/browse/BrowseServices.h"
#include "model/ByName.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "organise/OutlineActions.h"
#include "platform/DestructiveAction.h"
#include "platform/ShownText.h"
#include "platform/SymbolCatalogue.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

namespace ShortcutContextMenu {

namespace {
// The menu's fixed texts, for translation.
struct Texts {
    // Free functions have no tr of their own. Translations are looked up under this context name,
    // so changing it would orphan the existing ones.
    Q_DECLARE_TR_FUNCTIONS(ShortcutContextMenu)
};
} // namespace

using Entry = ContextMenuEntry;

namespace {
// The kind stays at its default, button; callers that want a submenu or a toggle change it
// afterwards. An empty symbol gives an action without an icon.
Entry button(Entry::Action action, const QString& title, const QString& symbol)
{
    Entry e;
    e.action = action;
    e.title = title;
    e.symbol = symbol;
    return e;
}
Entry divider()
{
    Entry e;
    e.kind = Entry::Kind::divider;
    return e;
}
} // namespace

// The order of the appends is the order of the menu. The function reads only its arguments, so the
// result can be checked without a menu or a context.
QList<Entry> entries(const ShortcutItem& item, const QList<LibraryFolder*>& folders, const QList<Tag*>& tags)
{
    QList<Entry> out;
    out << button(Entry::Action::run, Texts::tr("Run"), QStringLiteral("play.fill"));
    out << button(Entry::Action::runWithInput, Texts::tr("Run with Input…"), QStringLiteral("text.cursor"));
    out << divider();
    // Both forms carry the same action, because perform flips whatever value the item has when the
    // entry is chosen. Only the title and symbol depend on the state now.
    out << (item.isFavorite() ? button(Entry::Action::favorite, Texts::tr("Remove from Favorites"), QStringLiteral("star.slash"))
                              : button(Entry::Action::favorite, Texts::tr("Add to Favorites"), QStringLiteral("star")));

    // The submenu's own action is none: only its children do something.
    Entry move = button(Entry::Action::none, Texts::tr("Move to Folder"), QStringLiteral("folder"));
    move.kind = Entry::Kind::submenu;
    move.children = folderEntries(item, folders);
    out << move;

    Entry tagMenu = button(Entry::Action::none, Texts::tr("Tags"), QStringLiteral("tag"));
    tagMenu.kind = Entry::Kind::submenu;
    // With no tags a line of plain text is shown, so the submenu does not open empty.
    if (tags.isEmpty()) {
        Entry none;
        none.kind = Entry::Kind::text;
        none.title = Texts::tr("No tags yet");
        tagMenu.children << none;
    }
    const QList<Tag*> own = item.sortedTags();
    for (const TagOutlineEntry& o : Tag::outline(tags)) {
        Entry t = button(Entry::Action::tag, OutlineActions::outlineLabel(o.tag->name(), o.depth), QString());
        t.kind = Entry::Kind::toggle;
        t.tag = o.tag;
        // Tags are matched by record, not by pointer. The check mark shows the state when the
        // entries were built.
        t.checked = std::any_of(own.begin(), own.end(), [&](const Tag* x) { return x->sameRecord(o.tag); });
        tagMenu.children << t;
    }
    out << tagMenu;
    out << divider();
    out << button(Entry::Action::openInShortcuts, Texts::tr("Open in Shortcuts"), QStringLiteral("arrow.up.forward.app"));
    out << button(Entry::Action::copyName, Texts::tr("Copy Name"), QStringLiteral("doc.on.doc"));
    // Removal is offered only for an item marked missing. The destructive flag makes addEntries
    // build the action through DestructiveAction.
    if (item.isMissing()) {
        out << divider();
        Entry remove = button(Entry::Action::remove, Texts::tr("Remove from Library"), QStringLiteral("trash"));
        remove.destructive = true;
        out << remove;
    }
    return out;
}

QList<Entry> folderEntries(const ShortcutItem& item, const QList<LibraryFolder*>& folders)
{
    QList<Entry> out;
    // "None" has an action of its own, so clearing the folder is never confused with a folder
    // entry whose pointer is null, which file ignores.
    out << button(Entry::Action::folderNone, Texts::tr("None"), QString()) << divider();
    for (const FolderOutlineEntry& o : LibraryFolder::outline(folders)) {
        // The check mark takes the place of the folder's own symbol. An item without a folder gets
        // no mark at all, not even on "None".
        Entry f = button(Entry::Action::folder, OutlineActions::outlineLabel(o.folder->name(), o.depth),
                         item.folder() && item.folder()->sameRecord(o.folder) ? QStringLiteral("checkmark")
                                                                               : o.folder->symbolName());
        f.folder = o.folder;
        out << f;
    }
    return out;
}

namespace {
// Files the item as a folder entry says; other entries do nothing here.
void file(const Entry& entry, ShortcutItem& item, ObjectContext& context)
{
    // The entry holds a folder pointer from when the menu was built. If that folder has been
    // deleted since, nothing is written and nothing is saved.
    if (entry.action == Entry::Action::folderNone) {
        item.setFolder(nullptr);
        context.trySave();
    } else if (entry.action == Entry::Action::folder && entry.folder && !entry.folder->isDeleted()) {
        item.setFolder(entry.folder);
        context.trySave();
    }
}
} // namespace

void perform(const Entry& entry, ShortcutItem& item, ObjectContext& context, LibraryNavigation& navigation,
             BrowseServices& services, const std::function<void(ShortcutItem*)>& onRunWithInput)
{
    switch (entry.action) {
    case Entry::Action::run:
        // No value at all means a run without input, which differs from a run with an empty text.
        services.run(item, std::nullopt);
        break;
    case Entry::Action::runWithInput:
        // Asking for the text is left to the caller; with an empty callback the entry does
        // nothing.
        if (onRunWithInput)
            onRunWithInput(&item);
        break;
    case Entry::Action::favorite:
        item.setIsFavorite(!item.isFavorite());
        context.trySave();
        break;
    case Entry::Action::folderNone:
    case Entry::Action::folder:
        file(entry, item, context);
        break;
    case Entry::Action::tag:
        if (entry.tag && !entry.tag->isDeleted())
            item.toggleTag(entry.tag);
        break;
    case Entry::Action::openInShortcuts:
        services.openInShortcuts(item);
        break;
    case Entry::Action::copyName: {
        // The clipboard takes ownership of the data, so it is not deleted here.
        auto* data = new QMimeData;
        data->setText(item.name());
        QGuiApplication::clipboard()->setMimeData(data);
        break;
    }
    case Entry::Action::remove:
        // The selection is cleared before the record goes, so that navigation does not go on
        // pointing at a removed item. Another item's selection is left alone.
        if (ShortcutItem* selected = navigation.selectedShortcut(); selected && selected->sameRecord(&item))
            navigation.setSelectedShortcut(nullptr);
        context.remove(&item);
        context.trySave();
        break;
    case Entry::Action::none:
        break;
    }
}

namespace {
// What a chosen entry does to the item it was shown for.
using Act = std::function<void(const Entry&, ShortcutItem&)>;

// Calls itself for submenus with the same id and callback, so an entry at any depth acts on the
// one item the menu was opened for.
void addEntries(QMenu* menu, const QList<Entry>& list, PersistentId id, ObjectContext& context, const Act& act)
{
    for (const Entry& e : list) {
        // Titles hold folder and tag names: every "&" is shown, none marks a mnemonic.
        const QString title = ShownText::forMnemonics(e.title);
        switch (e.kind) {
        case Entry::Kind::divider:
            menu->addSeparator();
            break;
        case Entry::Kind::text: {
            QAction* a = menu->addAction(title);
            a->setEnabled(false);
            break;
        }
        case Entry::Kind::submenu: {
            QMenu* sub = menu->addMenu(SymbolCatalogue::icon(e.symbol), title);
            addEntries(sub, e.children, id, context, act);
            break;
        }
        case Entry::Kind::button:
        case Entry::Kind::toggle: {
            QAction* a = e.destructive       ? DestructiveAction::add(menu, e.symbol, title)
                         : e.symbol.isEmpty() ? menu->addAction(title)
                                              : menu->addAction(SymbolCatalogue::icon(e.symbol), title);
            if (e.kind == Entry::Kind::toggle) {
                a->setCheckable(true);
                a->setChecked(e.checked);
            }
            // The entry, id and callback are copied, since the list is gone by the time the user
            // chooses. The context is held by reference and must outlive the menu. With the menu
            // as receiver, the connection ends when the menu is destroyed.
            QObject::connect(a, &QAction::triggered, menu, [e, id, &context, act] {
                // The record is found again: it may have gone while the menu was open.
                if (ShortcutItem* item = context.find<ShortcutItem>(id))
                    act(e, *item);
            });
            break;
        }
        }
    }
}
} // namespace

// Folders and tags are read once, now, so the menu is a snapshot of the library. Entries are
// appended: a menu that is used again must be cleared first. The context, navigation and services
// are captured by reference and must outlive the menu.
void fill(QMenu* menu, ShortcutItem& item, ObjectContext& context, LibraryNavigation& navigation,
          BrowseServices& services, std::function<void(ShortcutItem*)> onRunWithInput)
{
    addEntries(menu, entries(item, ByName::folders(context), ByName::tags(context)), item.persistentId(), context,
               [&context, &navigation, &services, onRunWithInput](const Entry& e, ShortcutItem& target) {
                   perform(e, target, context, navigation, services, onRunWithInput);
               });
}

// Choices go to file instead of perform, which is why this menu needs neither navigation nor
// services.
void fillFolderMenu(QMenu* menu, ShortcutItem& item, ObjectContext& context)
{
    addEntries(menu, folderEntries(item, ByName::folders(context)), item.persistentId(), context,
               [&context](const Entry& e, ShortcutItem& target) { file(e, target, context); });
}

} // namespace ShortcutContextMenu
