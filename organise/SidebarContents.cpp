/*
 * Turns stored shortcuts, folders, tags and smart lists into the groups and rows of a sidebar.
 * SidebarInputs::fetch reads the records, SidebarCounts::compute tallies the shortcuts, and build
 * joins the two, nesting rows for folders and tags. Counts reach their rows by record pointer for
 * folders and tags, by position for smart lists and by canonical name for native folders, so they
 * must be made from the same records in the same order as the inputs. The equality operators
 * compare all that a row holds, while sameRows looks at structure alone.
 */
#include "organise/SidebarContents.h"

#include "model/ByName.h"
#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "model/TextCompare.h"
#include "model/TreeWalk.h"
#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <array>

namespace {
// The sidebar's fixed titles and captions, for translation.
struct Texts {
    // Gives Texts a static tr whose translation context is "SidebarContents"; translations are
    // looked up under that name, so renaming it loses them.
    Q_DECLARE_TR_FUNCTIONS(SidebarContents)
};
} // namespace

SidebarInputs SidebarInputs::fetch(const ObjectContext& context, bool withShortcuts)
{
    SidebarInputs in;
    try {
        in.shortcutsListed = withShortcuts;
        if (withShortcuts)
            in.shortcuts = context.fetch<ShortcutItem>();
        in.folders = ByName::folders(context);
        in.tags = ByName::tags(context);
        // The order set here is also the index into SidebarCounts::smartLists.
        in.smartLists = context.fetch<SmartList>({}, [](const SmartList* a, const SmartList* b) {
            return a->sortOrder() < b->sortOrder();
        });
    } catch (const StoreError&) {
        // Drops what was read before the failure too, so the caller never gets, say, folders
        // without their tags.
        return {};
    }
    return in;
}

SidebarCounts SidebarCounts::compute(const SidebarInputs& in)
{
    SidebarCounts c;
    // The same subtree walk the folder and tag sections use, so the counts hold at any depth.
    TreeWalk::SubtreeTally<LibraryFolder> folders;
    TreeWalk::SubtreeTally<Tag> tags;

    for (const ShortcutItem* item : in.shortcuts) {
        // A missing shortcut adds to this one number and to none of the others in the loop. The
        // smart lists are tallied separately below, from the whole list.
        if (item->isMissing()) {
            ++c.missing;
            continue;
        }
        ++c.all;
        if (item->isFavorite())
            ++c.favorites;
        // Any last run counts, however long ago.
        if (item->lastRunAt())
            ++c.recent;
        // A shortcut is either in a folder or unfiled, so unfiled plus the shortcuts that have a
        // folder makes up all. The tally takes a range, hence the array of one.
        if (const LibraryFolder* f = item->folder())
            folders.add(std::array{f});
        else
            ++c.unfiled;
        // An absent tag list and an empty one both mean untagged. The tags go to the tally in one
        // call, so that a shortcut tagged with both a parent and its child counts once for the
        // parent.
        const auto itemTags = item->tags();
        if (!itemTags || itemTags->isEmpty())
            ++c.untagged;
        else
            tags.add(*itemTags);
        // An empty name means the shortcut is in no such folder and adds no entry.
        const QString native = item->nativeFolderName();
        if (!native.isEmpty())
            ++c.nativeFolders[PlainOrder::canonical(native)];
    }
    c.folders = folders.counts();
    c.tags = tags.counts();
    c.nativeFolderNames = SidebarContents::nativeFolderNames(in.shortcuts);

    // One rule set per list, in the order of the lists, so result i belongs to smart list i.
    QList<SmartRuleSet> sets;
    sets.reserve(in.smartLists.size());
    for (const SmartList* list : in.smartLists)
        sets.append(list->rules());
    c.smartLists = SmartRuleSet::countEach(sets, in.shortcuts, in.now);
    return c;
}

bool operator==(const SidebarRow& a, const SidebarRow& b)
{
    // The cheap fields and the number of children come first; equal sizes keep the indexed loop
    // below in range for both lists. The children are then compared by this same operator, down
    // the whole tree.
    if (a.kind != b.kind || a.title != b.title || a.symbol != b.symbol || a.tint != b.tint || a.count != b.count
        || a.section != b.section || a.record != b.record || a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i)
        if (!(a.children[i] == b.children[i]))
            return false;
    return true;
}

bool operator==(const SidebarGroup& a, const SidebarGroup& b)
{
    if (a.kind != b.kind || a.header != b.header || a.collapsible != b.collapsible || a.rows.size() != b.rows.size())
        return false;
    for (qsizetype i = 0; i < a.rows.size(); ++i)
        if (!(a.rows[i] == b.rows[i]))
            return false;
    return true;
}

namespace SidebarContents {

namespace {

SidebarRow libraryRow(const QString& title, const QString& symbol, const LibrarySection& section, qsizetype count)
{
    // The tint stays invalid and the record 0, since these rows stand for no stored record.
    SidebarRow r;
    r.kind = SidebarRow::Kind::library;
    r.title = title;
    r.symbol = symbol;
    r.count = count;
    r.section = section;
    return r;
}

SidebarRow caption(const QString& text)
{
    // Without a section, a caption can't be found by rowFor.
    SidebarRow r;
    r.kind = SidebarRow::Kind::caption;
    r.title = text;
    return r;
}

// Children are walked with the records already on the way down, so a cycle in stored data ends.
SidebarRow folderRow(LibraryFolder* f, const SidebarCounts& counts, const QColor& accent, QSet<const LibraryFolder*>& seen)
{
    // Entered before the children are walked and not taken out again. If A holds B and B holds A,
    // the row of B finds A here and leaves it out. One set serves all the roots of a build, so a
    // folder already shown isn't nested again under a later one.
    seen.insert(f);
    SidebarRow r;
    r.kind = SidebarRow::Kind::folder;
    r.title = ShownText::oneLine(f->name());
    r.symbol = f->symbolName();
    r.tint = folderTint(f->colorHex(), accent);
    // Folders that hold no shortcut have no entry in the hash, and value() then gives 0.
    r.count = counts.folders.value(f);
    r.section = LibrarySection::folder(f->uuid());
    r.record = f->persistentId();
    for (LibraryFolder* child : f->sortedChildren())
        if (!seen.contains(child))
            r.children.append(folderRow(child, counts, accent, seen));
    return r;
}

SidebarRow tagRow(Tag* t, const SidebarCounts& counts, const QColor& accent, QSet<const Tag*>& seen)
{
    // The same walk as folderRow, with the same use of the shared set; tags have a fixed symbol
    // instead of one of their own.
    seen.insert(t);
    SidebarRow r;
    r.kind = SidebarRow::Kind::tag;
    r.title = ShownText::oneLine(t->name());
    r.symbol = QStringLiteral("tag.fill");
    r.tint = colorFromHex(t->colorHex(), accent);
    r.count = counts.tags.value(t);
    r.section = LibrarySection::tag(t->uuid());
    r.record = t->persistentId();
    for (Tag* child : t->sortedChildren())
        if (!seen.contains(child))
            r.children.append(tagRow(child, counts, accent, seen));
    return r;
}

// Searches depth first, testing a row before its children. The pointer returned leads into the
// given list and lasts as long as that list is neither changed nor destroyed.
const SidebarRow* findIn(const QList<SidebarRow>& rows, const LibrarySection& section)
{
    for (const SidebarRow& r : rows) {
        if (r.section && *r.section == section)
            return &r;
        if (const SidebarRow* found = findIn(r.children, section))
            return found;
    }
    return nullptr;
}

// Whether the lists are as long and each pair of elements is `same`.
template <class T, class Same> bool pairwise(const QList<T>& a, const QList<T>& b, Same same)
{
    // Has to come first: the loop below indexes both lists by the length of one.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

bool sameRowList(const QList<SidebarRow>& a, const QList<SidebarRow>& b)
{
    // Calls itself for the children, so a folder moved to another parent makes a difference at the
    // level where it left or arrived.
    return pairwise(a, b, [](const SidebarRow& r, const SidebarRow& s) {
        return r.kind == s.kind && r.record == s.record && r.section == s.section && sameRowList(r.children, s.children);
    });
}

} // namespace

QStringList nativeFolderNames(const QList<ShortcutItem*>& shortcuts)
{
    QStringList names;
    QSet<QString> seen;
    for (const ShortcutItem* item : shortcuts) {
        // Skipped as in compute, so a folder whose shortcuts are all missing has neither a name
        // nor a count.
        if (item->isMissing())
            continue;
        const QString name = item->nativeFolderName();
        if (name.isEmpty())
            continue;
        // Composed and decomposed spellings name one folder; the first one met is shown.
        const QString key = PlainOrder::canonical(name);
        if (!seen.contains(key)) {
            seen.insert(key);
            names.append(name);
        }
    }
    // Names the comparison holds equal stay in the order they were met, which keeps the result
    // repeatable for the same input.
    std::stable_sort(names.begin(), names.end(), TextCompare::localizedStandardLess);
    return names;
}

QList<LibraryFolder*> topLevelFolders(const QList<LibraryFolder*>& folders)
{
    QList<LibraryFolder*> roots;
    // Nested folders are left out here because folderRow reaches them through their parents.
    for (LibraryFolder* f : folders)
        if (!f->parent())
            roots.append(f);
    // Being stable, the sort leaves folders that outlineOrder holds equal in their incoming order.
    std::stable_sort(roots.begin(), roots.end(), LibraryFolder::outlineOrder);
    return roots;
}

QList<Tag*> topLevelTags(const QList<Tag*>& tags)
{
    QList<Tag*> roots;
    for (Tag* t : tags)
        if (!t->parent())
            roots.append(t);
    std::stable_sort(roots.begin(), roots.end(), Tag::outlineOrder);
    return roots;
}

QList<SidebarGroup> build(const SidebarInputs& in, const QColor& accent)
{
    return build(in, SidebarCounts::compute(in), accent);
}

QList<SidebarGroup> build(const SidebarInputs& in, const SidebarCounts& counts, const QColor& accent)
{
    QList<SidebarGroup> groups;

    SidebarGroup library{SidebarGroup::Kind::library, Texts::tr("Library"), false, {}};
    // These five rows appear even at a count of 0, so the top of the sidebar keeps its shape.
    library.rows = {
        libraryRow(Texts::tr("All Shortcuts"), QStringLiteral("square.grid.2x2"), LibrarySection::all(), counts.all),
        libraryRow(Texts::tr("Favorites"), QStringLiteral("star.fill"), LibrarySection::favorites(), counts.favorites),
        libraryRow(Texts::tr("Recently Run"), QStringLiteral("clock.arrow.circlepath"), LibrarySection::recent(), counts.recent),
        libraryRow(Texts::tr("Not in a Folder"), QStringLiteral("tray"), LibrarySection::unfiled(), counts.unfiled),
        libraryRow(Texts::tr("Untagged"), QStringLiteral("tag.slash"), LibrarySection::untagged(), counts.untagged),
    };
    // Unlike the rows above, this one comes and goes with its count, so going from 0 to 1 missing
    // shortcuts changes the list of rows and not just a number.
    if (counts.missing >= 1)
        library.rows.append(libraryRow(Texts::tr("Missing from Shortcuts"), QStringLiteral("questionmark.folder"),
                                       LibrarySection::missing(), counts.missing));
    groups.append(library);

    if (!in.smartLists.isEmpty()) {
        SidebarGroup lists{SidebarGroup::Kind::smartLists, Texts::tr("Smart Lists"), false, {}};
        for (qsizetype i = 0; i < in.smartLists.size(); ++i) {
            const SmartList* list = in.smartLists[i];
            SidebarRow r;
            r.kind = SidebarRow::Kind::smartList;
            r.title = ShownText::oneLine(list->name());
            r.symbol = list->symbolName();
            r.tint = colorFromHex(list->colorHex(), accent);
            // Linked by position alone. value() gives 0 for an index beyond the counts instead of
            // reading out of range.
            r.count = counts.smartLists.value(i);
            r.section = LibrarySection::smartList(list->uuid());
            r.record = list->persistentId();
            lists.rows.append(r);
        }
        groups.append(lists);
    }

    SidebarGroup folders{SidebarGroup::Kind::folders, Texts::tr("Folders"), false, {}};
    QSet<const LibraryFolder*> seenFolders;
    for (LibraryFolder* f : topLevelFolders(in.folders))
        folders.rows.append(folderRow(f, counts, accent, seenFolders));
    // An empty group keeps its header and explains itself in a caption row; tags below do the
    // same.
    if (folders.rows.isEmpty())
        folders.rows.append(caption(Texts::tr("Use + above to create a folder, then drag shortcuts onto it.")));
    groups.append(folders);

    SidebarGroup tags{SidebarGroup::Kind::tags, Texts::tr("Tags"), false, {}};
    QSet<const Tag*> seenTags;
    for (Tag* t : topLevelTags(in.tags))
        tags.rows.append(tagRow(t, counts, accent, seenTags));
    if (tags.rows.isEmpty())
        tags.rows.append(caption(Texts::tr("Use + above to create a tag.")));
    groups.append(tags);

    const QStringList& native = counts.nativeFolderNames;
    // With no native folders the whole group is left out. It is the one group marked collapsible.
    if (!native.isEmpty()) {
        SidebarGroup group{SidebarGroup::Kind::nativeFolders, Texts::tr("Shortcuts App Folders"), true, {}};
        for (const QString& name : native) {
            SidebarRow r;
            r.kind = SidebarRow::Kind::nativeFolder;
            r.title = ShownText::oneLine(name);
            r.symbol = QStringLiteral("folder.badge.gearshape");
            // The count is keyed by the canonical form, so the name must be converted before the
            // lookup, while the section keeps the name as it was met.
            r.count = counts.nativeFolders.value(PlainOrder::canonical(name));
            r.section = LibrarySection::nativeFolder(name);
            group.rows.append(r);
        }
        groups.append(group);
    }
    return groups;
}

bool sameRows(const QList<SidebarGroup>& a, const QList<SidebarGroup>& b)
{
    // Renaming a folder that keeps its place gives true, so rows can be updated where they are;
    // adding, removing or reordering one gives false.
    return pairwise(a, b, [](const SidebarGroup& g, const SidebarGroup& h) {
        return g.kind == h.kind && g.header == h.header && g.collapsible == h.collapsible && sameRowList(g.rows, h.rows);
    });
}

// The pointer leads into `groups`, so the caller must keep those alive and unchanged while using
// it.
const SidebarRow* rowFor(const QList<SidebarGroup>& groups, const LibrarySection& section)
{
    for (const SidebarGroup& g : groups)
        if (const SidebarRow* r = findIn(g.rows, section))
            return r;
    return nullptr;
}

} // namespace SidebarContents
