#include "integration/DatabasePass.h"

#include "integration/AppIconProvider.h"
#include "integration/LibraryMerge.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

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

// The items that wait for one app's icon, kept by identity so they can be found again after a wait.
struct Group {
    QString bundleID;
    QList<PersistentId> items;
};

struct Lookups {
    QPointer<ObjectContext> context;
    AppIconSource* icons = nullptr;
    std::weak_ptr<const void> iconsAlive; // the source may go while lookups wait
    QList<Group> groups; // only those without a local icon
    int started = 0;
    int finished = 0;
    QHash<QString, std::optional<QByteArray>> results;
    std::function<void()> done;
};

void applyLookups(Lookups& lookups)
{
    ObjectContext* context = lookups.context;
    if (!context)
        return;
    for (const Group& group : std::as_const(lookups.groups)) {
        const std::optional<QByteArray> icon = lookups.results.value(group.bundleID);
        for (PersistentId id : group.items) {
            ShortcutItem* item = context->find<ShortcutItem>(id);
            if (!item)
                continue; // deleted while the lookups ran
            if (icon) {
                item->setIconData(icon);
                item->setIconAppBundleID(group.bundleID);
            } else {
                // Queued again by the next pass; the icon it had stays.
                item->setIconAppBundleID(QString());
            }
        }
    }
    context->trySave();
}

void startNextLookup(const std::shared_ptr<Lookups>& lookups)
{
    const QString bundleID = lookups->groups[lookups->started++].bundleID;
    auto finished = [lookups, bundleID](std::optional<QByteArray> icon) {
        lookups->results.insert(bundleID, icon);
        ++lookups->finished;
        if (lookups->started < lookups->groups.size()) {
            startNextLookup(lookups);
        } else if (lookups->finished == lookups->groups.size()) {
            applyLookups(*lookups);
            lookups->done();
        }
    };
    // A source that went gives nothing for the lookups not yet started.
    if (lookups->iconsAlive.expired())
        finished(std::nullopt);
    else
        lookups->icons->appStoreIcon(bundleID, std::move(finished));
}

} // namespace

void apply(ObjectContext& context, AppIconSource& icons, std::function<void()> done, RowLoader loadRows)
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
                                          icons = &icons, iconsAlive = icons.lifetime(), done = std::move(done)]() mutable {
        std::optional<ShortcutsDatabase::Rows> rows = loadRows();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, icons, iconsAlive, done = std::move(done), rows = std::move(rows)]() mutable {
                // The icon source or the library went during the read: the pass does nothing.
                if (target && !iconsAlive.expired())
                    applyRows(*target, *icons, std::move(done), rows);
                else if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void applyRows(ObjectContext& context, AppIconSource& icons, std::function<void()> done,
               const std::optional<ShortcutsDatabase::Rows>& rows)
{
    // A pass started from the menu has nobody waiting for its end.
    if (!done)
        done = [] {};
    if (!rows || rows->isEmpty()) {
        done();
        return;
    }
    const QList<ShortcutItem*> items = context.fetchOrNone<ShortcutItem>();
    dropAppIconsOfOldTileDrawing(items, icons.symbolTileBundleIDs());

    QList<ShortcutItem*> queue;
    for (ShortcutItem* item : items) {
        // Items known only by name have no Shortcuts identifier to match yet.
        if (isPlaceholderIdentifier(item->identifier()))
            continue;
        const auto row = rows->constFind(item->identifier());
        if (row != rows->constEnd() && applyRow(item, *row))
            queue.append(item);
    }
    context.trySave();
    if (queue.isEmpty()) {
        done();
        return;
    }

    QList<Group> groups;
    QHash<QString, qsizetype> groupIndex;
    for (ShortcutItem* item : std::as_const(queue)) {
        const QString app = item->appBundleID();
        auto it = groupIndex.find(app);
        if (it == groupIndex.end()) {
            it = groupIndex.insert(app, groups.size());
            groups.append({app, {}});
        }
        groups[*it].items.append(item->persistentId());
    }

    auto lookups = std::make_shared<Lookups>();
    lookups->context = &context;
    lookups->icons = &icons;
    lookups->iconsAlive = icons.lifetime();
    lookups->done = std::move(done);
    for (Group& group : groups) {
        const std::optional<QByteArray> icon = icons.icon(group.bundleID);
        if (!icon) {
            lookups->groups.append(std::move(group));
            continue;
        }
        for (PersistentId id : std::as_const(group.items)) {
            if (ShortcutItem* item = context.find<ShortcutItem>(id)) {
                item->setIconData(icon);
                item->setIconAppBundleID(group.bundleID);
            }
        }
    }
    context.trySave();
    if (lookups->groups.isEmpty()) {
        lookups->done();
        return;
    }
    const int first = std::min<int>(kMaxConcurrentLookups, int(lookups->groups.size()));
    for (int i = 0; i < first; ++i)
        startNextLookup(lookups);
}

} // namespace DatabasePass
