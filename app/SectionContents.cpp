/*
 * Works out a section's list in three steps that visibleItems runs in order: sectionItems picks
 * the records, matchesSearch keeps those the query fits, and order sorts what is left. The
 * heading's title and count come from title and countText. propertiesRead tells which shortcut
 * properties those three steps depend on, so a change to what a step reads has to be made there
 * too.
 */
#include "app/SectionContents.h"

#include "app/SortKeys.h"
#include "model/LibraryFolder.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "model/TextCompare.h"
#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

#include <algorithm>

// Only the section and the records are filled in; search text, sort, subfolder choice and sort
// keys keep their defaults until the caller sets them.
SectionInputs SectionInputs::fetch(const ObjectContext& context, const LibrarySection& section)
{
    SectionInputs in;
    in.section = section;
    in.shortcuts = context.fetch<ShortcutItem>();
    in.folders = context.fetch<LibraryFolder>();
    in.tags = context.fetch<Tag>();
    in.smartLists = context.fetch<SmartList>();
    return in;
}

namespace SectionContents {

namespace {
// The section titles and counts, for translation.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(SectionContents)
};
} // namespace

namespace {
template <class T> T* byUuid(const QList<T*>& records, const QString& uuid)
{
    for (T* r : records)
        if (r->uuid() == uuid)
            return r;
    return nullptr;
}

// Whether a shortcut is missing, from the kept keys when there are some.
struct Missing {
    SortKeys* kept;
    bool operator()(const ShortcutItem& i) const { return kept ? kept->isMissing(&i) : i.isMissing(); }
};

QList<ShortcutItem*> present(const QList<ShortcutItem*>& items, Missing missing)
{
    QList<ShortcutItem*> out;
    out.reserve(items.size());
    for (ShortcutItem* i : items)
        if (!missing(*i))
            out.append(i);
    return out;
}

template <class Keep> QList<ShortcutItem*> filter(const QList<ShortcutItem*>& items, Keep keep)
{
    QList<ShortcutItem*> out;
    for (ShortcutItem* i : items)
        if (keep(*i))
            out.append(i);
    return out;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Whether the lower-cased field contains the (already lower-cased) query. When both are ASCII a
// case-blind search gives the same answer without making a lower-cased copy.
bool containsLowered(const QString& field, const QString& query, bool queryIsAscii)
{
    // An ASCII query can still match a non-ASCII field once that is lower-cased: the Kelvin sign
    // becomes a plain k. So the scan's no counts only when the whole field was ASCII.
    if (queryIsAscii) {
        // One pass over ASCII text, folding case by hand; anything else takes the general road.
        const QChar* f = field.constData();
        const QChar* q = query.constData();
        const qsizetype n = field.size(), m = query.size();
        bool ascii = true;
        // For the field My Photo and the query photo, n is 8 and m is 5, so 3 is the last start
        // that fits, and there P folds to p and all five match. A yes needs no look at the rest of
        // the field.
        for (qsizetype i = 0; i < n && ascii; ++i) {
            if (f[i].unicode() >= 0x80) {
                ascii = false;
                break;
            }
            if (i + m > n)
                continue; // keep checking that the rest is ASCII
            qsizetype j = 0;
            while (j < m) {
                char16_t c = f[i + j].unicode();
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + 32);
                if (c != q[j].unicode())
                    break;
                ++j;
            }
            if (j == m)
                return true;
        }
        if (ascii)
            return false;
    }
    return PlainOrder::lower(field).contains(query);
}
} // namespace

// The payload is taken for a uuid only in a folder section. Null also comes back when the folder
// is gone, which sectionItems and title handle.
LibraryFolder* folder(const SectionInputs& in)
{
    return in.section.kind() == LibrarySection::Kind::folder ? byUuid(in.folders, in.section.payload()) : nullptr;
}

Tag* tag(const SectionInputs& in)
{
    return in.section.kind() == LibrarySection::Kind::tag ? byUuid(in.tags, in.section.payload()) : nullptr;
}

SmartList* currentSmartList(const SectionInputs& in)
{
    return in.section.kind() == LibrarySection::Kind::smartList ? byUuid(in.smartLists, in.section.payload()) : nullptr;
}

// Missing shortcuts are left out of each section but two: the missing section, which holds nothing
// else, and smart lists, whose rules are given the unfiltered records. A folder, tag or smart list
// that no longer exists gives an empty list.
QList<ShortcutItem*> sectionItems(const SectionInputs& in)
{
    using Kind = LibrarySection::Kind;
    const Missing missing{in.sortKeys};
    switch (in.section.kind()) {
    case Kind::all:
        return present(in.shortcuts, missing);
    case Kind::favorites:
        return filter(in.shortcuts, [&](const ShortcutItem& i) { return !missing(i) && i.isFavorite(); });
    case Kind::recent:
        return filter(in.shortcuts, [&](const ShortcutItem& i) { return !missing(i) && i.lastRunAt().has_value(); });
    case Kind::unfiled:
        return filter(in.shortcuts, [&](const ShortcutItem& i) { return !missing(i) && !i.folder(); });
    case Kind::untagged:
        return filter(in.shortcuts, [&](const ShortcutItem& i) {
            if (missing(i))
                return false;
            // No tag list and an empty one both count as untagged.
            const auto tags = i.tags();
            return !tags || tags->isEmpty();
        });
    case Kind::missing:
        return filter(in.shortcuts, missing);
    case Kind::folder: {
        LibraryFolder* f = folder(in);
        if (!f)
            return {};
        return present(in.includeSubfolders ? f->allShortcuts() : f->shortcuts().value_or(QList<ShortcutItem*>()), missing);
    }
    case Kind::tag: {
        Tag* t = tag(in);
        if (!t)
            return {};
        QList<ShortcutItem*> collected;
        QSet<const ShortcutItem*> seen;
        t->collectShortcuts(collected, seen);
        return present(collected, missing);
    }
    case Kind::smartList: {
        SmartList* list = currentSmartList(in);
        if (!list)
            return {};
        return list->rules().select(in.shortcuts);
    }
    case Kind::nativeFolder: {
        // Canonically equivalent spellings name one folder, as in the sidebar.
        const QString name = PlainOrder::canonical(in.section.payload());
        return filter(in.shortcuts, [&](const ShortcutItem& i) {
            return !missing(i) && PlainOrder::canonical(i.nativeFolderName()) == name;
        });
    }
    }
    return {};
}

QString searchQuery(const QString& searchText)
{
    // Resize typed with spaces around it becomes resize; spaces alone become empty, which
    // visibleItems takes as no search.
    return PlainOrder::lower(TextCompare::trimHorizontalWhitespace(searchText));
}

// The query must come from searchQuery: only the fields are lower-cased here, so a capital in the
// query would match nothing. Each text is searched alone, so a query cannot match from the end of
// the name into the notes.
bool matchesSearch(const ShortcutItem& item, const QString& query)
{
    const bool ascii = isAscii(query);
    if (containsLowered(item.name(), query, ascii) || containsLowered(item.notes(), query, ascii)
        || containsLowered(item.nativeFolderName(), query, ascii))
        return true;
    // Any of the item's own tags; their order does not change the answer.
    const auto tags = item.tags();
    if (!tags)
        return false;
    for (const Tag* t : *tags)
        if (containsLowered(t->name(), query, ascii))
            return true;
    return false;
}

QList<ShortcutItem*> order(QList<ShortcutItem*> items, const LibrarySection& section, ShortcutSort key, bool ascending,
                           SortKeys* kept)
{
    if (section.kind() == LibrarySection::Kind::recent
        && (key == ShortcutSort::libraryOrder || key == ShortcutSort::name)) {
        // Most recent first whatever the direction; equal dates come out reversed.
        if (kept)
            return kept->mostRecentFirst(items);
        // With A and B run at the same time and C later, the sort gives A, B, C and the reversal
        // C, B, A. Reversing flips ties as well, which a stable sort with the comparison turned
        // round would not.
        std::stable_sort(items.begin(), items.end(),
                         [](const ShortcutItem* a, const ShortcutItem* b) { return ShortcutSort::lastRunOrder(*a, *b); });
        std::reverse(items.begin(), items.end());
        return items;
    }
    return kept ? kept->sort(items, key, ascending) : key.sort(items, ascending);
}

QList<ShortcutItem*> visibleItems(const SectionInputs& in)
{
    QList<ShortcutItem*> items = sectionItems(in);
    const QString query = searchQuery(in.searchText);
    if (!query.isEmpty())
        items = filter(items, [&query](const ShortcutItem& i) { return matchesSearch(i, query); });
    return order(std::move(items), in.section, in.sortKey, in.sortAscending, in.sortKeys);
}

// Must name each property the list depends on, since a change to one left out is taken to leave
// the list as it is. Untagged sorted by name without a search gives IsMissing, Tags and Name.
quint64 propertiesRead(const LibrarySection& section, ShortcutSort key, bool searching)
{
    using P = ShortcutItem::Property;
    using Kind = LibrarySection::Kind;
    // Each property becomes the bit of its number: 3 and 5 give 8 + 32 = 40. The numbers have to
    // stay below 64 to fit.
    const auto bits = [](std::initializer_list<P> properties) {
        quint64 out = 0;
        for (P p : properties)
            out |= quint64(1) << p;
        return out;
    };
    // Rules can read nearly anything; only how the shortcut is drawn and found again is left out.
    if (section.kind() == Kind::smartList)
        return ((quint64(1) << P::PropertyCount) - 1)
            & ~bits({P::Identifier, P::IconData, P::IconTopHex, P::IconBottomHex, P::AppBundleID, P::IconAppBundleID,
                     P::LastSeenAt});
    // Smart lists have returned by now, their mask already holding the search and sort bits added
    // below. The other sections all test for missing, so IsMissing is in from the start.
    quint64 read = bits({P::IsMissing});
    switch (section.kind()) {
    case Kind::favorites: read |= bits({P::IsFavorite}); break;
    case Kind::recent: read |= bits({P::LastRunAt}); break;
    case Kind::unfiled:
    case Kind::folder: read |= bits({P::Folder}); break;
    case Kind::untagged:
    case Kind::tag: read |= bits({P::Tags}); break;
    case Kind::nativeFolder: read |= bits({P::NativeFolderName}); break;
    default: break;
    }
    if (searching)
        read |= bits({P::Name, P::Notes, P::NativeFolderName, P::Tags});
    // In recent, libraryOrder and name add their bits although order then goes by LastRunAt, set
    // above; the mask then names more than is read.
    switch (key.key()) {
    case ShortcutSort::libraryOrder: read |= bits({P::LibraryOrder, P::Name}); break;
    case ShortcutSort::name: read |= bits({P::Name}); break;
    case ShortcutSort::dateAdded: read |= bits({P::NativeCreatedAt, P::FirstSeenAt}); break;
    case ShortcutSort::modified: read |= bits({P::NativeModifiedAt, P::LastChangedAt}); break;
    case ShortcutSort::lastRun: read |= bits({P::LastRunAt}); break;
    case ShortcutSort::actionCount: read |= bits({P::ActionCount}); break;
    case ShortcutSort::runCount: read |= bits({P::RunCount}); break;
    }
    return read;
}

QString title(const SectionInputs& in)
{
    using Kind = LibrarySection::Kind;
    switch (in.section.kind()) {
    case Kind::all: return Texts::tr("All Shortcuts");
    case Kind::favorites: return Texts::tr("Favorites");
    case Kind::recent: return Texts::tr("Recently Run");
    case Kind::unfiled: return Texts::tr("Not in a Folder");
    case Kind::untagged: return Texts::tr("Untagged");
    case Kind::missing: return Texts::tr("Missing from Shortcuts");
    // When the record is gone a general word stands in for its name.
    case Kind::folder: {
        LibraryFolder* f = folder(in);
        return f ? ShownText::oneLine(f->name()) : Texts::tr("Folder");
    }
    case Kind::tag: {
        Tag* t = tag(in);
        return t ? ShownText::oneLine(t->name()) : Texts::tr("Tag");
    }
    case Kind::smartList: {
        SmartList* s = currentSmartList(in);
        return s ? ShownText::oneLine(s->name()) : Texts::tr("Smart List");
    }
    case Kind::nativeFolder:
        return ShownText::oneLine(in.section.payload());
    }
    return {};
}

QString countText(qsizetype count)
{
    // The number is formatted before it goes into the sentence: 1234 gives 1,234 shortcuts in US
    // English, and 0 takes the plural too.
    const QString number = QLocale().toString(qint64(count));
    return count == 1 ? Texts::tr("%1 shortcut").arg(number) : Texts::tr("%1 shortcuts").arg(number);
}

} // namespace SectionContents
