#include "integration/DatabasePass.h"

#include "integration/AppIconProvider.h"
#include "integration/LibraryMerge.h"
#include "integration/LookupTables.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace DatabasePass {
namespace {

void dropAppIconsOfOldTileDrawing(const QList<ShortcutItem*>& items, const QSet<QString>& tileApps)
{
    UserDefaults& defaults = UserDefaults::standard();
    bool ok = false;
    const int version = defaults.value(QLatin1String(kDrawnAppIconVersionKey)).toInt(&ok);
    if (ok && version >= kDrawnAppIconVersion)
        return;
    // Tiles drawn by an older version are drawn again: this pass queues them as needing an icon.
    for (ShortcutItem* item : items)
        if (tileApps.contains(item->iconAppBundleID()))
            item->setIconAppBundleID(QString());
    defaults.setValue(QLatin1String(kDrawnAppIconVersionKey), kDrawnAppIconVersion);
}

// Writes the row's facts into the item; true when the item needs its app's icon.
bool applyRow(ShortcutItem* item, const ShortcutsDatabase::Row& row)
{
    if (row.createdAt && item->nativeCreatedAt() != row.createdAt)
        item->setNativeCreatedAt(row.createdAt);
    if (row.modifiedAt && item->nativeModifiedAt() != row.modifiedAt)
        item->setNativeModifiedAt(row.modifiedAt);
    // Never backwards: runs started here set the date themselves.
    if (row.lastRunAt && (!item->lastRunAt() || *row.lastRunAt > *item->lastRunAt()))
        item->setLastRunAt(row.lastRunAt);

    const QString app = row.userProvidedIcon ? QString() : row.appBundleID.value_or(QString());
    if (item->appBundleID() != app)
        item->setAppBundleID(app);
    if (app.isEmpty()) {
        if (!item->iconAppBundleID().isEmpty()) {
            // The app icon goes; the icon queue fetches the shortcut's own icon later.
            item->setIconAppBundleID(QString());
            item->setIconData(std::nullopt);
        }
        return false;
    }
    return app != item->iconAppBundleID();
}

// The items that wait for one app's icon, kept by identity so they can be found again after a
// wait, and the icon found for them.
struct Group {
    QString bundleID;
    QList<PersistentId> items;
    std::optional<QByteArray> icon;
};

// One pass from its rows on. The records are written a slice at a time, each slice saving what
// it wrote, with the event loop turning in between; every slice finds its records again by
// persistent identifier, so a record the user deleted meanwhile is skipped and one they edited
// is read as it is now. Only what the pass started with takes part: a shortcut added meanwhile
// waits for the next pass, as it would had the pass run in one go.
class Run : public std::enable_shared_from_this<Run> {
public:
    Run(ObjectContext& context, AppIconSource& icons, std::function<void()> done, ShortcutsDatabase::Rows rows,
        std::chrono::nanoseconds budget)
        : m_context(&context)
        , m_icons(&icons)
        , m_iconsAlive(icons.lifetime())
        , m_done(std::move(done))
        , m_rows(std::move(rows))
        , m_budget(budget)
        , m_saveCost(context)
    {
    }

    void slice()
    {
        if (m_stage == Stage::Finished)
            return;
        ObjectContext* context = m_context;
        if (!context)
            return finish(); // the library went: nothing is left to write
        // The slice's budget holds its save too, which costs by what the slice wrote.
        const SliceClock clock(m_budget, &m_saveCost);
        const auto spent = [&] { return clock.spent(); };
        bool more = true;
        // At least one step a slice, whatever the budget.
        do {
            switch (m_stage) {
            case Stage::Start:
                start(*context);
                break;
            case Stage::Rows:
                more = applyNextRow(*context);
                break;
            case Stage::PrepareIcons:
                prepareIcons();
                save(*context);
                return; // the icons' readiness takes the pass on
            case Stage::LocalIcons:
                more = setNextLocalIcon(*context);
                break;
            case Stage::Lookups:
                startLookups();
                save(*context);
                return; // each lookup's end takes the pass on
            case Stage::LookedUp:
                more = setNextLookedUpIcon(*context);
                break;
            case Stage::Finished:
                return;
            }
        } while (more && !spent());
        save(*context);
        if (!more)
            return finish();
        scheduleSlice();
    }

private:
    enum class Stage { Start, Rows, PrepareIcons, LocalIcons, Lookups, LookedUp, Finished };

    bool iconsGone() const { return m_iconsAlive.expired(); }

    // A save that fails leaves the changes pending for the next.
    void save(ObjectContext& context)
    {
        try {
            m_saveCost.save(context);
        } catch (...) {
        }
    }

    void scheduleSlice()
    {
        // A timer, not a posted call: the views' redraws and the user's input go first.
        QTimer::singleShot(std::chrono::milliseconds(1), QCoreApplication::instance(),
                           [self = shared_from_this()] { self->slice(); });
    }

    void start(ObjectContext& context)
    {
        const QList<ShortcutItem*> items = context.fetchOrNone<ShortcutItem>();
        if (!iconsGone())
            dropAppIconsOfOldTileDrawing(items, m_icons->symbolTileBundleIDs());
        m_items.reserve(items.size());
        for (const ShortcutItem* item : items)
            m_items.append(item->persistentId());
        m_stage = Stage::Rows;
    }

    // Gives whether the pass goes on.
    bool applyNextRow(ObjectContext& context)
    {
        if (m_next == m_items.size()) {
            m_next = 0;
            m_stage = Stage::PrepareIcons;
            return !m_groups.isEmpty();
        }
        ShortcutItem* item = context.find<ShortcutItem>(m_items[m_next++]);
        // Items known only by name have no Shortcuts identifier to match yet.
        if (!item || isPlaceholderIdentifier(item->identifier()))
            return true;
        const auto row = m_rows.constFind(item->identifier());
        if (row != m_rows.constEnd() && applyRow(item, *row)) {
            const QString app = item->appBundleID();
            auto it = m_groupIndex.find(app);
            if (it == m_groupIndex.end()) {
                it = m_groupIndex.insert(app, m_groups.size());
                m_groups.append({app, {}, {}});
            }
            m_groups[*it].items.append(item->persistentId());
        }
        return true;
    }

    bool setNextLocalIcon(ObjectContext& context)
    {
        if (m_group == m_groups.size()) {
            m_group = 0;
            m_next = 0;
            if (m_lookups.isEmpty())
                return false;
            m_stage = Stage::Lookups;
            return true;
        }
        Group& group = m_groups[m_group];
        if (m_next == 0) {
            group.icon = iconsGone() ? std::nullopt : m_icons->icon(group.bundleID);
            if (!group.icon) {
                m_lookups.append(m_group++);
                return true;
            }
        }
        setIcon(context, group, group.icon);
        return true;
    }

    bool setNextLookedUpIcon(ObjectContext& context)
    {
        if (m_group == m_lookups.size())
            return false;
        const Group& group = m_groups[m_lookups[m_group]];
        setIcon(context, group, group.icon);
        return true;
    }

    // The icon (or the lack of one) for the group's next item; moves on to the next group after
    // its last.
    void setIcon(ObjectContext& context, const Group& group, const std::optional<QByteArray>& icon)
    {
        if (ShortcutItem* item = context.find<ShortcutItem>(group.items[m_next])) {
            if (icon) {
                m_saveCost.wroteBytes(icon->size());
                item->setIconData(icon);
                item->setIconAppBundleID(group.bundleID);
            } else {
                // Queued again by the next pass; the icon it had stays.
                item->setIconAppBundleID(QString());
            }
        }
        if (++m_next == group.items.size()) {
            m_next = 0;
            ++m_group;
        }
    }

    // Icon files from outside are decoded off the main thread before the first icon is asked for.
    void prepareIcons()
    {
        m_stage = Stage::LocalIcons;
        if (iconsGone())
            return scheduleSlice();
        QStringList bundleIDs;
        for (const Group& group : std::as_const(m_groups))
            bundleIDs << group.bundleID;
        m_icons->prepareIcons(bundleIDs, [self = shared_from_this()] { self->slice(); });
    }

    void startLookups()
    {
        m_stage = Stage::LookedUp;
        const qsizetype first = std::min<qsizetype>(kMaxConcurrentLookups, m_lookups.size());
        // A lookup that ends at once starts the next itself.
        while (m_lookupsStarted < first)
            startNextLookup();
    }

    void startNextLookup()
    {
        const qsizetype group = m_lookups[m_lookupsStarted++];
        auto finished = [self = shared_from_this(), group](std::optional<QByteArray> icon) {
            self->m_groups[group].icon = std::move(icon);
            ++self->m_lookupsFinished;
            if (self->m_lookupsStarted < self->m_lookups.size())
                self->startNextLookup();
            else if (self->m_lookupsFinished == self->m_lookups.size())
                self->scheduleSlice();
        };
        // A source that went gives nothing for the lookups not yet started.
        if (iconsGone())
            finished(std::nullopt);
        else
            m_icons->appStoreIcon(m_groups[group].bundleID, std::move(finished));
    }

    void finish()
    {
        m_stage = Stage::Finished;
        if (m_done)
            std::exchange(m_done, {})();
    }

    QPointer<ObjectContext> m_context;
    AppIconSource* m_icons;
    std::weak_ptr<const void> m_iconsAlive; // the source may go between slices
    std::function<void()> m_done;
    const ShortcutsDatabase::Rows m_rows;
    const std::chrono::nanoseconds m_budget;
    SaveCost m_saveCost; // of what the slices wrote since their last save
    Stage m_stage = Stage::Start;
    QList<PersistentId> m_items; // fetched when the pass began
    QList<Group> m_groups;       // in the order their first item was met
    QHash<QString, qsizetype> m_groupIndex;
    QList<qsizetype> m_lookups; // the groups without a local icon
    qsizetype m_lookupsStarted = 0;
    qsizetype m_lookupsFinished = 0;
    // Where the pass stands: the next item (of the fetch, or of the current group) and group.
    qsizetype m_next = 0;
    qsizetype m_group = 0;
};

} // namespace

void apply(ObjectContext& context, AppIconSource& icons, std::function<void()> done, RowLoader loadRows,
           std::chrono::nanoseconds sliceBudget)
{
    if (!loadRows) {
        // The grant lives in the user defaults, which only the main thread reads.
        loadRows = [folder = ShortcutsDatabase::grantedFolder()]() -> std::optional<ShortcutsDatabase::Rows> {
            if (!folder)
                return std::nullopt;
            return ShortcutsDatabase::rows(*folder);
        };
    }
    // The program's end waits for the pool's threads: a read still running when it quits ends.
    static const QMetaObject::Connection quitting = QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ShortcutsDatabase::abandonReads(); });
    QThreadPool::globalInstance()->start([loadRows = std::move(loadRows), target = QPointer<ObjectContext>(&context),
                                          icons = &icons, iconsAlive = icons.lifetime(), done = std::move(done),
                                          sliceBudget]() mutable {
        std::optional<ShortcutsDatabase::Rows> rows = loadRows();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, icons, iconsAlive, done = std::move(done), rows = std::move(rows), sliceBudget]() mutable {
                // The icon source or the library went during the read: the pass does nothing.
                if (target && !iconsAlive.expired())
                    applyRows(*target, *icons, std::move(done), std::move(rows), sliceBudget);
                else if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void applyRows(ObjectContext& context, AppIconSource& icons, std::function<void()> done,
               std::optional<ShortcutsDatabase::Rows> rows, std::chrono::nanoseconds sliceBudget)
{
    if (!rows || rows->isEmpty()) {
        if (done)
            done();
        return;
    }
    std::make_shared<Run>(context, icons, std::move(done), std::move(*rows), sliceBudget)->slice();
}

} // namespace DatabasePass
