#pragma once

// The sidebar's counts kept up to date by what changed: the first count, and a change to the
// folder or tag trees or to the smart lists' rules or order, counts every shortcut
// (SidebarCounts::compute's rules); a change
// to a few shortcuts takes back what each of them counted before and counts it again, so one
// changed item costs the same however large the library. Only a write of a property the counts
// or the rules read is noted, and a shortcut whose read values are what it was counted with
// (the store notifies on unchanged writes too, as a sync does for every shortcut) is passed
// over without evaluating the rules. Many changed shortcuts are counted a slice per call, the
// last complete counts shown meanwhile, so a sync that renamed every shortcut never holds the
// event loop for the whole library. It listens to the context's change signals itself. Main
// thread only.

#include "model/SmartRules.h"
#include "organise/SidebarContents.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <map>
#include <optional>

#include <vector>

class SidebarCountCache : public QObject {
    Q_OBJECT
public:
    explicit SidebarCountCache(ObjectContext& context, QObject* parent = nullptr);
    // The context's one cache, owned by the context: every window's sidebar shows the same
    // counts, so a change is counted once however many windows are open.
    static SidebarCountCache& of(ObjectContext& context);

    // The counts of `in` (the context's records, as SidebarInputs::fetch gives them, with or
    // without the shortcuts: only a full count lists them, then from the context); while
    // pending(), the counts before the changes still being counted. At most one slice is counted
    // per event-loop turn, however many sidebars ask.
    const SidebarCounts& counts(const SidebarInputs& in);
    // The groups every sidebar of the context shows (SidebarContents::build of the context's
    // records and these counts), built once for all of them until the next change to any record,
    // and never kept past the end of the event-loop turn.
    const QList<SidebarGroup>& groups(const QColor& accent);
    // How many times the groups were built, for tests.
    int builds() const { return m_builds; }
    // Changed shortcuts are left to count: ask again in a later turn.
    bool pending() const { return !m_changed.isEmpty(); }
    // At most this many changed shortcuts are looked at per call (and no more than a few
    // milliseconds' worth).
    void setSliceSize(qsizetype size) { m_slice = size; }
    // How many times every shortcut was counted, for tests and benchmarks.
    int fullCounts() const { return m_fullCounts; }
    // How many shortcuts were counted again one by one, for tests and benchmarks.
    qsizetype recounts() const { return m_recounts; }

private:
    // What the rules read of one shortcut beyond what the fixed rows count.
    struct RuleValues {
        QString name, subtitle, notes, color;
        bool acceptsInput = false;
        qint64 actions = 0, runs = 0, addedMs = 0, modifiedMs = 0, lastRunMs = 0;
        friend bool operator==(const RuleValues&, const RuleValues&) = default;
    };
    // What one shortcut added to the counts when it was last counted, and what that was read from.
    struct Marks {
        bool missing = false;
        bool favorite = false;
        bool recent = false;
        const LibraryFolder* folder = nullptr;
        QList<const Tag*> tags;
        QString nativeFolder;
        PersistentId id = 0;
        RuleValues read; // only while there are smart lists
        std::vector<bool> lists; // in the order of the smart lists
        // The same values read, so the same counts.
        bool sameInputs(const Marks& other) const;
    };

    void noteChange(StoredObject* object, int property);
    void noteRemoval(StoredObject* object);
    void recount(const ShortcutItem* item);
    void countAll(const QList<ShortcutItem*>& shortcuts, const QList<SmartList*>& smartLists, const QDateTime& at);
    Marks marksOf(const ShortcutItem& item) const;
    // The marks without the lists: what the counts read of the item.
    Marks inputsOf(const ShortcutItem& item) const;
    void apply(const Marks& marks, qsizetype delta);
    void orderNativeFolderNames();

    ObjectContext& m_context;
    // The counts being brought up to date, and the last complete ones, which counts() gives.
    SidebarCounts m_counts;
    SidebarCounts m_shown;
    qsizetype m_slice = 2000;
    // Every counted shortcut's marks, so a change can take back what it counted.
    QHash<const ShortcutItem*, Marks> m_marks;
    // The shortcut properties (bits 1 << ShortcutItem::Property) the counts and rules read.
    quint64 m_propertiesRead = 0;
    // Shortcuts written, inserted or removed since the last count.
    QSet<const ShortcutItem*> m_changed;
    // A folder, tag or smart list changed: the tree or the rules are not what was counted.
    bool m_structureChanged = true;
    // A slice was counted in this event-loop turn and changes were left: later calls in the turn
    // (the other windows' sidebars) count nothing more.
    bool m_slicedThisTurn = false;
    // The rule sets prepared for the moment of the last full count.
    std::vector<SmartRuleMatcher> m_matchers;
    // Whether any rule reads a date, so the counts age with the clock.
    bool m_datedRules = false;
    QDateTime m_countedAt;
    // Each folder's and tag's lineage, walked once per full count.
    QHash<const LibraryFolder*, QList<const LibraryFolder*>> m_folderLineages;
    QHash<const Tag*, QList<const Tag*>> m_tagLineages;
    // Per canonical Shortcuts-app folder name, the spelling of each present shortcut carrying
    // it by persistent id: the lowest id is the first met in fetch order, whose spelling shows.
    QHash<QString, std::map<PersistentId, QString>> m_spellings;
    // A spelling came or went since the names were last put in order.
    bool m_namesChanged = false;
    // The last groups built and for which accent; none once any record changed.
    std::optional<QList<SidebarGroup>> m_groups;
    QColor m_groupsAccent;
    bool m_groupsForgetQueued = false;
    int m_builds = 0;
    int m_fullCounts = 0;
    qsizetype m_recounts = 0;
};
