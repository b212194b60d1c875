/*
 * Syncs the Shortcuts library into the store and then fetches icons in small batches. A sync goes
 * from the bridge's reply to a place in the merge line, is prepared on a worker and merged, and
 * ends in endMerge, which records the outcome, runs the database pass and queues icons. The icon
 * task is a chain of callbacks sharing m_iconTask, the queue and the counters; after each wait it
 * checks its task number before touching them. Both share one phase, where a running sync takes
 * precedence over icon progress.
 */
#include "integration/LibrarySyncController.h"

#include "integration/AppIconProvider.h"
#include "integration/DatabasePass.h"
#include "integration/FullSyncMerge.h"
#include "integration/IconProcessing.h"
#include "integration/LibraryMerge.h"
#include "integration/MergeQueue.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

// Built on the first call and never deleted. The database pass is installed only here; a
// controller constructed directly skips that step until setDatabasePass is called.
LibrarySyncController& LibrarySyncController::shared()
{
    static LibrarySyncController* controller = [] {
        auto* c = new LibrarySyncController();
        c->setDatabasePass([c](std::function<void()> done) {
            DatabasePass::apply(c->context(), AppIconProvider::shared(), std::move(done));
        });
        return c;
    }();
    return *controller;
}

LibrarySyncController::LibrarySyncController(ShortcutsEventsBridge* bridge, ObjectContext* context,
                                             UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_context(context)
    , m_defaults(defaults)
    , m_iconAnalysis(&IconProcessing::process)
{
    // The parameter hides the accessor of the same name, hence this->. A stored value that is not
    // a valid date leaves the last sync date absent.
    QVariant stored = this->defaults().value(lastSyncDateKey);
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        m_lastSyncDate = stored.toDateTime();
    m_iconFetchBlocked = this->defaults().boolValue(iconFetchBlockedKey, false);
}

LibrarySyncController::~LibrarySyncController() = default;

ShortcutsEventsBridge& LibrarySyncController::bridge() const
{
    return m_bridge ? *m_bridge : ShortcutsEventsBridge::shared();
}

ObjectContext& LibrarySyncController::context() const
{
    return m_context ? *m_context : Persistence::mainContext();
}

UserDefaults& LibrarySyncController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

// --- State ---

void LibrarySyncController::setPhase(const Phase& phase)
{
    // Equality looks at the counts only in the icon phase, so going from 8 of 20 to 16 of 20
    // notifies, while setting idle twice does not.
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void LibrarySyncController::setLastSummary(const std::optional<SyncSummary>& summary)
{
    m_lastSummary = summary;
    emit lastSummaryChanged();
}

void LibrarySyncController::setLastError(const std::optional<QString>& error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}

void LibrarySyncController::recordSyncDate(const QDateTime& date)
{
    if (m_lastSyncDate != std::optional<QDateTime>(date)) {
        m_lastSyncDate = date;
        emit lastSyncDateChanged();
    }
    defaults().setValue(lastSyncDateKey, date);
}

void LibrarySyncController::setIconFetchBlocked(bool blocked)
{
    if (m_iconFetchBlocked != blocked) {
        m_iconFetchBlocked = blocked;
        emit iconFetchBlockedChanged();
    }
    defaults().setValue(iconFetchBlockedKey, blocked);
}

void LibrarySyncController::setIconAnalysis(IconAnalysis analysis)
{
    m_iconAnalysis = std::move(analysis);
}

// --- Full sync ---

void LibrarySyncController::sync(std::function<void()> done)
{
    auto finish = [done] {
        if (done) done();
    };
    // A second call during a sync calls its own done at once, without waiting for the running one.
    // The icon phase does not hold a sync back.
    if (m_phase.isSyncing())
        return finish();
    setPhase(Phase::syncing());
    setLastError(std::nullopt);

    bridge().fetchLibrary(this, [this, finish](ShortcutsEventsBridge::LibraryResult reply) {
        if (!reply.ok()) {
            setLastError(reply.error().description());
            setPhase(Phase::idle());
            return finish();
        }
        // The reply takes its place in the merge line as it is read; its texts are made storable
        // on a worker meanwhile, as they need no record.
        MergeQueue& queue = mergeQueue();
        const QList<ShortcutSnapshot> reported = std::move(reply.value());
        const MergeQueue::Place place = queue.reserve(
            QDateTime::currentDateTimeUtc(), [this, finish](SlicedMerge* merge, const std::optional<QString>& error) {
                // A null merge becomes an absent summary, which endMerge treats as a failure. The
                // cast holds because this ticket is filled below with a FullSyncMerge.
                endMerge(merge ? std::optional(static_cast<FullSyncMerge*>(merge)->summary()) : std::nullopt, error, finish);
            });
        auto* watcher = new QFutureWatcher<PreparedLibrary>(this);
        // Connected before the future is set, so a worker that ends quickly cannot finish
        // unnoticed.
        connect(watcher, &QFutureWatcher<PreparedLibrary>::finished, this, [this, watcher, place] {
            watcher->deleteLater();
            // The merge gets the time at which its place was reserved, not the time the worker
            // ended.
            mergeQueue().fill(place.ticket, std::make_unique<FullSyncMerge>(context(), watcher->future().result(), place.now,
                                                                          &mergeQueue().tables()));
        });
        watcher->setFuture(QtConcurrent::run(&PreparedLibrary::prepare, reported));
    });
}

MergeQueue& LibrarySyncController::mergeQueue()
{
    if (!m_mergeQueue)
        m_mergeQueue = std::make_unique<MergeQueue>(context());
    return *m_mergeQueue;
}

void LibrarySyncController::setMergeSliceBudget(std::chrono::nanoseconds budget)
{
    mergeQueue().setSliceBudget(budget);
}

void LibrarySyncController::endMerge(const std::optional<SyncSummary>& summary, const std::optional<QString>& error,
                                     const std::function<void()>& finish)
{
    // A missing summary counts as failure even without an error; lastError then holds an empty
    // text rather than being absent. The previous summary and sync date stay as they were.
    if (error || !summary) {
        setLastError(error.value_or(QString()));
        setPhase(Phase::idle());
        return finish();
    }
    // Summary and date are set before the phase turns idle, so whoever reacts to phaseChanged
    // already reads the new outcome.
    setLastSummary(*summary);
    recordSyncDate(QDateTime::currentDateTimeUtc());
    setPhase(Phase::idle());

    // The pass may end after the controller is gone. Icons are then not queued, but the caller's
    // callback still runs.
    QPointer<LibrarySyncController> self(this);
    applyDatabaseMetadata([self, finish] {
        if (self)
            self->queueMissingIcons();
        finish();
    });
}

void LibrarySyncController::setDatabasePass(AsyncStep pass)
{
    m_databasePass = std::move(pass);
}

void LibrarySyncController::applyDatabaseMetadata(std::function<void()> done)
{
    if (m_databasePass)
        m_databasePass(std::move(done));
    else if (done)
        done();
}

// --- Icon fetch queue ---

void LibrarySyncController::queueMissingIcons()
{
    if (m_iconFetchBlocked)
        return;
    QStringList identifiers;
    // Records with a placeholder identifier are left out: they are not linked to a shortcut yet,
    // so there is nothing to ask the bridge for.
    for (const ShortcutItem* item : context().fetchOrNone<ShortcutItem>([](const ShortcutItem* i) { return !i->hasIconData() && !i->isMissing(); }))
        if (!isPlaceholderIdentifier(item->identifier()))
            identifiers << item->identifier();
    enqueueIcons(identifiers);
}

void LibrarySyncController::refetchAllIcons()
{
    setIconFetchBlocked(false);
    QStringList identifiers;
    for (const ShortcutItem* item : context().fetchOrNone<ShortcutItem>())
        if (!item->isMissing() && !isPlaceholderIdentifier(item->identifier()))
            identifiers << item->identifier();
    enqueueIcons(identifiers);
}

void LibrarySyncController::enqueueIcons(const QStringList& identifiers)
{
    // Compares with what is still waiting; an identifier already handed out for fetching may be
    // queued again. With A and B waiting, a request for B and C adds only C and raises the total
    // by one.
    const QSet<QString> queued(m_iconQueue.cbegin(), m_iconQueue.cend());
    QStringList taken;
    for (const QString& identifier : identifiers)
        if (!queued.contains(identifier))
            taken << identifier;
    if (taken.isEmpty())
        return;
    m_iconQueue << taken;
    m_iconsTotal += int(taken.size());
    emit iconStateChanged();
    // A running task needs no start: it takes its next identifier from the queue after each icon
    // and finds the new ones there.
    if (!m_iconTask)
        startIconTask();
}

void LibrarySyncController::prioritizeIcon(const ShortcutItem& item)
{
    const QString identifier = item.identifier();
    if (item.hasIconData() || isPlaceholderIdentifier(identifier) || !m_iconQueue.contains(identifier)
        || m_priorityIdentifiers.contains(identifier))
        return;
    m_priorityIdentifiers << identifier;
    emit iconStateChanged();
}

std::optional<QString> LibrarySyncController::nextIconIdentifier()
{
    // An entry that is no longer in the queue is dropped and the next one tried. With A, B, C
    // queued and C prioritised, the order is C, A, B.
    while (!m_priorityIdentifiers.isEmpty()) {
        QString identifier = m_priorityIdentifiers.takeFirst();
        emit iconStateChanged();
        if (m_iconQueue.removeOne(identifier)) {
            emit iconStateChanged();
            return identifier;
        }
    }
    if (m_iconQueue.isEmpty())
        return std::nullopt;
    QString identifier = m_iconQueue.takeFirst();
    emit iconStateChanged();
    return identifier;
}

void LibrarySyncController::cancelIconTask()
{
    // Only raises a flag, which is read before the first batch and after each batch, so the batch
    // under way is still written. Identifiers not yet taken stay in the queue.
    if (m_iconTask)
        m_iconTask->cancelled = true;
}

void LibrarySyncController::setIconCounters(int completed, int total)
{
    if (completed == m_iconsCompleted && total == m_iconsTotal)
        return;
    m_iconsCompleted = completed;
    m_iconsTotal = total;
    emit iconStateChanged();
}

void LibrarySyncController::startIconTask()
{
    // Each task gets a new number, so a late reply meant for an ended task does not match the
    // current one.
    const quint64 task = m_nextIconTaskId++;
    m_iconTask = IconTaskState{task, false, {}, 0, {}, std::make_shared<LibraryChangeWatch>(context())};
    emit iconStateChanged();
    // The task starts on a later turn of the main loop; it ends with the controller.
    QTimer::singleShot(0, this, [this, task] {
        if (!isCurrentIconTask(task))
            return;
        if (m_iconTask->cancelled)
            return finishIconTask(task);
        beginIconBatch(task);
    });
}

void LibrarySyncController::beginIconBatch(quint64 task)
{
    m_iconTask->results.clear();
    m_iconTask->attempted = 0;
    fetchNextIcon(task);
}

void LibrarySyncController::fetchNextIcon(quint64 task)
{
    // Icons are fetched one after another. A batch ends at eight attempts or when the queue is
    // empty, so the last one may be smaller or have no attempts at all.
    if (m_iconTask->attempted >= iconBatchSize)
        return endIconBatch(task);
    std::optional<QString> next = nextIconIdentifier();
    if (!next)
        return endIconBatch(task);
    const QString identifier = *next;
    bridge().iconData(identifier, this, [this, task, identifier](ShortcutsEventsBridge::IconResult reply) {
        // The task may have ended during the wait; without this test the code below would use an
        // empty m_iconTask or write into another task's batch.
        if (!isCurrentIconTask(task))
            return;
        if (!reply.ok()) {
            if (reply.error().isScript(ShortcutsEventsBridge::sandboxRefusedError)) {
                // Shortcuts refuses icons to this application: stop until the user retries.
                setIconFetchBlocked(true);
                m_iconQueue.clear();
                emit iconStateChanged();
                m_priorityIdentifiers.clear();
                emit iconStateChanged();
                m_iconTask->results.clear();
                return finishIconTask(task);
            }
            // Any other failure counts as an attempt and the identifier is not put back, so one
            // failing icon does not hold up the queue.
            return iconAttempted(task);
        }
        if (!reply.value() || !m_iconAnalysis)
            return iconAttempted(task);
        // The watcher belongs to the controller, so the result is delivered on the main thread and
        // dropped with the controller if it goes first.
        using Analysis = std::optional<IconProcessing::Result>;
        auto* watcher = new QFutureWatcher<Analysis>(this);
        connect(watcher, &QFutureWatcher<Analysis>::finished, this, [this, watcher, task, identifier] {
            watcher->deleteLater();
            if (!isCurrentIconTask(task))
                return;
            Analysis result = watcher->future().result();
            if (result)
                m_iconTask->results.append({identifier, *result});
            iconAttempted(task);
        });
        watcher->setFuture(QtConcurrent::run(m_iconAnalysis, *reply.value()));
    });
}

void LibrarySyncController::iconAttempted(quint64 task)
{
    ++m_iconTask->attempted;
    fetchNextIcon(task);
}

void LibrarySyncController::endIconBatch(quint64 task)
{
    const int attempted = m_iconTask->attempted;
    // No attempt means the queue was already empty when the batch began, so the task ends here.
    if (attempted == 0)
        return finishIconTask(task);

    const auto results = m_iconTask->results;
    if (!results.isEmpty() && canFetch()) {
        // One save per batch. Items found now, by identifier: one may have gone or changed its
        // identifier while its icon was being fetched.
        IconTaskState& state = *m_iconTask;
        const auto find = [&](const QString& identifier) -> ShortcutItem* {
            ShortcutItem* item = context().find<ShortcutItem>(state.records.value(identifier));
            return item && item->identifier() == identifier ? item : nullptr;
        };
        // The map is used again only if the library has not changed and each result still finds
        // its record. In the first batch with results the map is empty, so it is built here.
        bool current = !state.changes->takeChanged();
        for (const auto& [identifier, result] : results)
            current = current && find(identifier);
        if (!current) {
            state.records.clear();
            for (const ShortcutItem* item : context().fetchOrNone<ShortcutItem>()) {
                const QString identifier = item->identifier();
                if (!state.records.contains(identifier))
                    state.records.insert(identifier, item->persistentId());
            }
        }
        const LibraryChangeWatch::Slice ownWrites(*state.changes);
        for (const auto& [identifier, result] : results)
            if (ShortcutItem* item = find(identifier))
                item->applyIcon(result);
        context().trySave();
    }

    // Counts attempts, not stored icons: eight attempts with five usable images move progress by
    // eight.
    setIconCounters(m_iconsCompleted + attempted, m_iconsTotal);
    // A full sync may be running beside the icons; its phase must stay, as sync() relies on it to
    // turn away a second call.
    if (!m_phase.isSyncing())
        setPhase(Phase::icons(m_iconsCompleted, m_iconsTotal));
    if (m_iconTask->cancelled)
        return finishIconTask(task);
    beginIconBatch(task);
}

bool LibrarySyncController::canFetch() const
{
    try {
        // Counting serves as a probe that throws when the store cannot be read. The batch's
        // results are then dropped, though its attempts still count.
        context().count(ShortcutItem::entityDescription());
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void LibrarySyncController::finishIconTask(quint64 task)
{
    Q_UNUSED(task);
    context().trySave();
    // Lowers the completed count before the total, so neither notification shows more completed
    // than total: 8 of 8 goes to 0 of 8, then to 0 of 0.
    setIconCounters(0, m_iconsTotal);
    setIconCounters(0, 0);
    if (m_phase.isIcons())
        setPhase(Phase::idle());
    // Reset after the phase and counter signals, which still show a running task; from here on
    // late replies fail isCurrentIconTask.
    m_iconTask.reset();
    emit iconStateChanged();
}
