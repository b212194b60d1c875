/*
 * Keeps sidebar counts current by remembering what each shortcut added to them, so that a change
 * takes the old share back and adds the new one. Signals from the context note changed shortcuts,
 * take removed ones back at once, or mark the structure as changed. The rest of the work waits
 * until counts is called, which then counts everything anew or works through the noted shortcuts
 * in short slices. Until the noted ones are done, m_shown keeps the last complete result while
 * m_counts runs ahead. The built groups are kept until the next change or turn of the event loop.
 */
#include "organise/SidebarCountCache.h"

#include "model/LibraryFolder.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "model/TextCompare.h"
#include "model/TreeWalk.h"
#include "platform/store/ContextShared.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>
#include <optional>

namespace {

// A call counts changed shortcuts for about this long at most, the rest in later calls.
constexpr qint64 sliceMs = 6;

// Date rules count against the moment of the last full count for at most this long.
constexpr qint64 datedRulesAgeMs = 60 * 1000;

// Creates a missing entry at 0 first, so the same code serves adding and taking back.
// SidebarCounts are compared with ==, where an entry of 0 would differ from no entry.
template <class Key> void bump(QHash<Key, qsizetype>& counts, const Key& key, qsizetype delta)
{
    auto it = counts.find(key);
    if (it == counts.end())
        it = counts.insert(key, 0);
    *it += delta;
    // A full count has no entry for what nothing is in.
    if (*it == 0)
        counts.erase(it);
}

// A node's lineage, walked the first time it is asked for.
template <class Node> const QList<const Node*>& lineage(QHash<const Node*, QList<const Node*>>& walked, const Node* node)
{
    // Walks stay valid as long as the trees do; countAll clears them after a structural change.
    // The reference returned may not outlast the next insertion into `walked`, so use it before
    // asking for another node.
    auto found = walked.constFind(node);
    if (found == walked.constEnd())
        found = walked.insert(node, TreeWalk::lineage(node));
    return *found;
}

qint64 msecs(const std::optional<QDateTime>& at)
{
    // A shortcut that never ran gets the smallest number, which no ordinary date yields, so a
    // first run shows up as a difference.
    return at ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Property p becomes bit p, so properties 0 and 3 give 1 + 8 = 9. Property numbers must stay below
// 64 to fit.
quint64 bits(std::initializer_list<ShortcutItem::Property> properties)
{
    quint64 out = 0;
    for (ShortcutItem::Property p : properties)
        out |= quint64(1) << p;
    return out;
}

// Tells whether a set's matches can change merely because time passes.
bool readsDates(const SmartRuleSet& set)
{
    for (const SmartRule& rule : set.rules)
        if (rule.field == SmartRule::Field::dateAdded || rule.field == SmartRule::Field::modified
            || rule.field == SmartRule::Field::lastRun)
            return true;
    return false;
}

} // namespace

SidebarCountCache::SidebarCountCache(ObjectContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&context, &ObjectContext::objectChanged, this, &SidebarCountCache::noteChange);
    // An insertion has no single property, so it is passed as -1, which noteChange takes as
    // "anything may differ".
    connect(&context, &ObjectContext::objectInserted, this, [this](StoredObject* o) { noteChange(o, -1); });
    connect(&context, &ObjectContext::objectRemoved, this, &SidebarCountCache::noteRemoval);
    // Built rows are dropped on any change, even one that leaves the counts alone, because a new
    // name or colour still shows in a row.
    const auto forgetGroups = [this] { m_groups.reset(); };
    connect(&context, &ObjectContext::objectChanged, this, forgetGroups);
    connect(&context, &ObjectContext::objectInserted, this, forgetGroups);
    connect(&context, &ObjectContext::objectRemoved, this, forgetGroups);
}

const QList<SidebarGroup>& SidebarCountCache::groups(const QColor& accent)
{
    // The reference handed out leads into m_groups and dies with the next change or turn, so
    // callers should not keep it.
    if (m_groups && m_groupsAccent == accent)
        return *m_groups;
    ++m_builds;
    // Without a list of every shortcut: counts() makes one only when it counts them all.
    const SidebarInputs in = SidebarInputs::fetch(m_context, false);
    m_groups = SidebarContents::build(in, counts(in), accent);
    m_groupsAccent = accent;
    // Smart lists read the clock, and the next turn may count the next slice.
    if (!m_groupsForgetQueued) {
        // One pending timer is enough: groups built again in this turn, after a change or for
        // another accent, are dropped by the same shot.
        m_groupsForgetQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_groupsForgetQueued = false;
            m_groups.reset();
        });
    }
    return *m_groups;
}

SidebarCountCache& SidebarCountCache::of(ObjectContext& context)
{
    return contextShared<SidebarCountCache>(context);
}

void SidebarCountCache::noteChange(StoredObject* object, int property)
{
    // A full count is already due and will read every shortcut, so single notes add nothing.
    if (m_structureChanged)
        return;
    const EntityDescription& entity = object->entity();
    if (&entity == &ShortcutItem::entityDescription()) {
        // A property outside the mask can't move any count. The notes of a shortcut, for instance,
        // matter while there are smart lists and are ignored otherwise.
        if (property < 0 || (m_propertiesRead & (quint64(1) << property)))
            m_changed.insert(static_cast<const ShortcutItem*>(object));
        return;
    }
    // Counts follow the trees, the uuids rules refer to, and the lists' rules and order; names,
    // colours and symbols only show. A folder's or tag's side of an item moving in or out is
    // noted on the item.
    using F = LibraryFolder;
    using T = Tag;
    using L = SmartList;
    const bool counted = property < 0
        || (&entity == &F::entityDescription() && (property == F::Parent || property == F::Children || property == F::Uuid))
        || (&entity == &T::entityDescription() && (property == T::Parent || property == T::Children || property == T::Uuid))
        || (&entity == &L::entityDescription() && (property == L::RulesData || property == L::SortOrder || property == L::Uuid));
    if (!counted)
        return;
    m_structureChanged = true;
    // The full count makes these notes needless. Clearing them also matters because noteRemoval no
    // longer takes single shortcuts out of the set once the flag is set.
    m_changed.clear();
}

void SidebarCountCache::noteRemoval(StoredObject* object)
{
    // Removing a folder, tag or smart list alters the structure. If a full count is due already,
    // the marks need no care, since countAll throws them away.
    if (m_structureChanged || &object->entity() != &ShortcutItem::entityDescription()) {
        noteChange(object, -1);
        return;
    }
    // Taken back at once: a removed record may be gone before the next slice is counted.
    const auto* item = static_cast<const ShortcutItem*>(object);
    m_changed.remove(item);
    // A shortcut inserted and removed before its turn in a slice has no marks, and so nothing to
    // take back.
    if (auto old = m_marks.find(item); old != m_marks.end()) {
        apply(*old, -1);
        m_marks.erase(old);
    }
}

void SidebarCountCache::recount(const ShortcutItem* item)
{
    auto old = m_marks.find(item);
    std::optional<Marks> fresh;
    // For a deleted shortcut `fresh` stays empty: its old share is taken back below and nothing is
    // put in its place.
    if (!item->isDeleted()) {
        fresh = inputsOf(*item);
        // Written with what it already held: it counts as it did.
        if (old != m_marks.end() && old->sameInputs(*fresh))
            return;
        ++m_recounts;
        // Rules are matched once the inputs are known to differ, so a write that changed nothing
        // costs no matching.
        fresh->lists = SmartRuleMatcher::matchEach(m_matchers, *item);
    }
    if (old != m_marks.end()) {
        // The old share goes out exactly as it went in. For a move from folder A to folder B, this
        // takes 1 from A and its ancestors, and the apply below adds 1 to B and its own; `all`
        // ends where it was.
        apply(*old, -1);
        m_marks.erase(old);
    }
    if (fresh) {
        // Must come before the insertion, which moves the marks away.
        apply(*fresh, +1);
        m_marks.insert(item, std::move(*fresh));
    }
}

const SidebarCounts& SidebarCountCache::counts(const SidebarInputs& in)
{
    const QDateTime at = in.now.isValid() ? in.now : QDateTime::currentDateTimeUtc();
    // A moment given by the caller must equal that of the last full count, or everything is
    // counted again. Without one, age matters just for date rules: a count made at 12:00:00 serves
    // until 12:01:00.
    const bool aged = in.now.isValid() ? in.now != m_countedAt
                                       : m_datedRules && m_countedAt.msecsTo(at) >= datedRulesAgeMs;
    // The number of lists is checked too, because results are matched to lists by position.
    if (m_structureChanged || aged || qsizetype(m_matchers.size()) != in.smartLists.size()) {
        countAll(in.shortcutsListed ? in.shortcuts : m_context.fetchOrNone<ShortcutItem>(), in.smartLists, at);
        orderNativeFolderNames();
        m_shown = m_counts;
        return m_shown;
    }
    // Every window's sidebar asks in the same turn: one slice a turn serves them all.
    if (m_slicedThisTurn)
        return m_shown;
    QElapsedTimer clock;
    clock.start();
    qsizetype looked = 0;
    for (auto it = m_changed.begin(); it != m_changed.end();) {
        // Stops after m_slice shortcuts or when time is up. The clock is read when 63, 127, 191
        // and so on are done, so reading it costs little and a slow start still gets 63 through,
        // unless m_slice is smaller.
        if (looked == m_slice || (looked % 64 == 63 && clock.elapsed() >= sliceMs)) {
            m_slicedThisTurn = true;
            QTimer::singleShot(0, this, [this] { m_slicedThisTurn = false; });
            // Returns the last complete counts, not the half-updated m_counts, so a reader never
            // sees a mix. The shortcuts left in m_changed wait for a call in a later turn.
            return m_shown;
        }
        recount(*it);
        it = m_changed.erase(it);
        ++looked;
    }
    // Names are put in order once, after the last noted shortcut, and before the copy that makes
    // them visible.
    orderNativeFolderNames();
    m_shown = m_counts;
    return m_shown;
}

void SidebarCountCache::countAll(const QList<ShortcutItem*>& shortcuts, const QList<SmartList*>& smartLists, const QDateTime& at)
{
    ++m_fullCounts;
    m_counts = SidebarCounts();
    // Filled with zeros up front because apply adds to these by index.
    m_counts.smartLists = QList<qsizetype>(smartLists.size(), 0);
    m_marks.clear();
    m_changed.clear();
    m_folderLineages.clear();
    m_tagLineages.clear();
    m_spellings.clear();
    m_namesChanged = true;
    m_matchers.clear();
    m_matchers.reserve(size_t(smartLists.size()));
    m_datedRules = false;
    for (const SmartList* list : smartLists) {
        const SmartRuleSet rules = list->rules();
        m_datedRules = m_datedRules || readsDates(rules);
        // The matchers keep this moment, so shortcuts recounted later are judged by the same clock
        // as the rest until the next full count.
        m_matchers.emplace_back(rules, at);
    }
    m_countedAt = at;
    m_structureChanged = false;
    using P = ShortcutItem::Property;
    // The properties that apply depends on apart from the smart lists. A new input read by
    // inputsOf must be added to one of these masks, or its changes go unnoticed.
    m_propertiesRead = bits({P::IsMissing, P::IsFavorite, P::LastRunAt, P::Folder, P::Tags, P::NativeFolderName});
    // Needed for rules alone. A first smart list is an insertion and forces a full count, which
    // widens the mask here.
    if (!m_matchers.empty())
        m_propertiesRead |= bits({P::Name, P::Subtitle, P::Notes, P::ColorHex, P::AcceptsInput, P::ActionCount, P::RunCount,
                                  P::NativeCreatedAt, P::FirstSeenAt, P::NativeModifiedAt, P::LastChangedAt});
    m_marks.reserve(shortcuts.size());
    for (const ShortcutItem* item : shortcuts) {
        Marks marks = marksOf(*item);
        apply(marks, +1);
        m_marks.insert(item, std::move(marks));
    }
}

bool SidebarCountCache::Marks::sameInputs(const Marks& other) const
{
    // The list matches are left out because they follow from these inputs while the matchers stay
    // the same, and replacing the matchers clears all marks.
    return missing == other.missing && favorite == other.favorite && recent == other.recent && folder == other.folder
        && tags == other.tags && nativeFolder == other.nativeFolder && id == other.id && read == other.read;
}

SidebarCountCache::Marks SidebarCountCache::inputsOf(const ShortcutItem& item) const
{
    Marks m;
    m.missing = item.isMissing();
    m.favorite = item.isFavorite();
    const std::optional<QDateTime> lastRun = item.lastRunAt();
    m.recent = lastRun.has_value();
    m.folder = item.folder();
    if (const auto tags = item.tags())
        for (const Tag* tag : *tags)
            m.tags.append(tag);
    m.nativeFolder = item.nativeFolderName();
    m.id = item.persistentId();
    // Without smart lists these fields keep their defaults in old and new marks alike, so they
    // can't make two marks differ.
    if (!m_matchers.empty()) {
        m.read.name = item.name();
        m.read.subtitle = item.subtitle();
        m.read.notes = item.notes();
        m.read.color = item.colorHex();
        m.read.acceptsInput = item.acceptsInput();
        m.read.actions = item.actionCount();
        m.read.runs = item.runCount();
        m.read.addedMs = item.addedAt().toMSecsSinceEpoch();
        m.read.modifiedMs = item.modifiedAt().toMSecsSinceEpoch();
        m.read.lastRunMs = msecs(lastRun);
    }
    return m;
}

// For the full count, which has no older marks to compare with and so matches the rules straight
// away.
SidebarCountCache::Marks SidebarCountCache::marksOf(const ShortcutItem& item) const
{
    Marks m = inputsOf(item);
    m.lists = SmartRuleMatcher::matchEach(m_matchers, item);
    return m;
}

// Adding and taking back run through the same branches, so a share added with +1 is cancelled by
// the same marks with -1. That holds while lineages are unchanged between the two calls, which is
// why a moved folder or tag forces a full count.
void SidebarCountCache::apply(const Marks& m, qsizetype delta)
{
    // Done before the return for missing shortcuts, so a missing one still counts in a list whose
    // matcher accepted it.
    for (size_t i = 0; i < m.lists.size(); ++i)
        if (m.lists[i])
            m_counts.smartLists[qsizetype(i)] += delta;
    if (m.missing) {
        m_counts.missing += delta;
        return;
    }
    m_counts.all += delta;
    if (m.favorite)
        m_counts.favorites += delta;
    if (m.recent)
        m_counts.recent += delta;
    if (m.folder) {
        // A shortcut in B, a folder inside A, adds to both B and A.
        for (const LibraryFolder* holder : lineage(m_folderLineages, m.folder))
            bump(m_counts.folders, holder, delta);
    } else {
        m_counts.unfiled += delta;
    }
    if (m.tags.isEmpty()) {
        m_counts.untagged += delta;
    } else {
        // Each tag holding the item anywhere below it counts it once.
        QSet<const Tag*> holders;
        // With tag M below tag W and a shortcut carrying both, the two lineages merge into the set
        // of W and M, and W goes up by 1 instead of 2.
        for (const Tag* tag : m.tags)
            if (tag)
                for (const Tag* holder : lineage(m_tagLineages, tag))
                    holders.insert(holder);
        for (const Tag* holder : std::as_const(holders))
            bump(m_counts.tags, holder, delta);
    }
    if (!m.nativeFolder.isEmpty()) {
        const QString key = PlainOrder::canonical(m.nativeFolder);
        bump(m_counts.nativeFolders, key, delta);
        // Spellings are kept per shortcut, so when the one whose spelling is shown leaves, another
        // shortcut's spelling can take its place.
        std::map<PersistentId, QString>& spellings = m_spellings[key];
        if (delta > 0)
            spellings.emplace(m.id, m.nativeFolder);
        else
            spellings.erase(m.id);
        // Empty maps are dropped because orderNativeFolderNames reads the first entry of each. The
        // `spellings` reference is dead after the removal.
        if (spellings.empty())
            m_spellings.remove(key);
        m_namesChanged = true;
    }
}

void SidebarCountCache::orderNativeFolderNames()
{
    if (!m_namesChanged)
        return;
    m_namesChanged = false;
    // As the full count does: first met first, then in the localized standard order (stable).
    std::vector<std::pair<PersistentId, QString>> firsts;
    firsts.reserve(size_t(m_spellings.size()));
    // Each map is sorted by record id, so its first entry is the spelling of the shortcut with the
    // lowest id.
    for (const std::map<PersistentId, QString>& spellings : std::as_const(m_spellings))
        firsts.push_back(*spellings.begin());
    // A QHash has no dependable order, so the names are first put in id order; the stable sort
    // below then settles ties the same way each time.
    std::sort(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    names.reserve(qsizetype(firsts.size()));
    for (const auto& first : firsts)
        names.append(first.second);
    std::stable_sort(names.begin(), names.end(), TextCompare::localizedStandardLess);
    // Goes into m_counts; the callers copy it to m_shown afterwards.
    m_counts.nativeFolderNames = names;
}
