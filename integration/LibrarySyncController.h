#pragma once

// The state of synchronisation with the Shortcuts app, and the full sync: what is in progress,
// the outcome and time of the last sync, the last failure, and the queue of icons still to be
// fetched. Main thread only; asynchronous work resumes on the main thread and keeps only
// identifiers across its waits, never records.

#include "integration/LibraryChangeWatch.h"
#include "integration/ShortcutSnapshot.h"
#include "model/IconProcessingResult.h"
#include "platform/store/ObjectStore.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MergeQueue;
class ObjectContext;
class ShortcutItem;
class ShortcutsEventsBridge;
class UserDefaults;

class LibrarySyncController : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { Idle, Syncing, Icons };
        Kind kind = Kind::Idle;
        int done = 0;  // icons only: identifiers attempted in this icon run
        int total = 0; // icons only: identifiers queued in this icon run

        static Phase idle() { return {}; }
        static Phase syncing() { return {Kind::Syncing, 0, 0}; }
        static Phase icons(int done, int total) { return {Kind::Icons, done, total}; }
        bool isIdle() const { return kind == Kind::Idle; }
        bool isSyncing() const { return kind == Kind::Syncing; }
        bool isIcons() const { return kind == Kind::Icons; }
        friend bool operator==(const Phase& a, const Phase& b)
        {
            return a.kind == b.kind && (a.kind != Kind::Icons || (a.done == b.done && a.total == b.total));
        }
    };

private:
    Q_PROPERTY(LibrarySyncController::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<SyncSummary> lastSummary READ lastSummary NOTIFY lastSummaryChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSyncDate READ lastSyncDate NOTIFY lastSyncDateChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool iconFetchBlocked READ iconFetchBlocked NOTIFY iconFetchBlockedChanged)

public:
    static inline const QString lastSyncDateKey = QStringLiteral("lastSyncDate");
    static inline const QString iconFetchBlockedKey = QStringLiteral("iconFetchBlocked");
    static constexpr int iconBatchSize = 8;
    // Tests: another slice length for the merge line (zero merges one shortcut per slice).
    void setMergeSliceBudget(std::chrono::nanoseconds budget);

    // Analyses one fetched icon image; runs off the main thread, so it must be safe there.
    using IconAnalysis = std::function<std::optional<IconProcessing::Result>(const QByteArray&)>;
    // An asynchronous step that reports its end by calling `done` on the main thread.
    using AsyncStep = std::function<void(std::function<void()> done)>;

    // The process's controller, on the shared bridge, store and user defaults.
    static LibrarySyncController& shared();

    // Null arguments stand for the shared bridge, the main context of the shared store and the
    // standard user defaults, looked up at each use. Reads "lastSyncDate" and "iconFetchBlocked".
    explicit LibrarySyncController(ShortcutsEventsBridge* bridge = nullptr, ObjectContext* context = nullptr,
                                   UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~LibrarySyncController() override;

    // --- Observable state ---
    Phase phase() const { return m_phase; }
    const std::optional<SyncSummary>& lastSummary() const { return m_lastSummary; }
    const std::optional<QDateTime>& lastSyncDate() const { return m_lastSyncDate; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    // Dismissing the failure alert sets it absent.
    void setLastError(const std::optional<QString>& error);
    bool iconFetchBlocked() const { return m_iconFetchBlocked; }

    // --- Full sync ---
    // Fetches the whole library, merges and saves it (FullSyncMerge, a slice per event-loop
    // turn, in its place in the merge line), records summary and date, runs the database pass
    // and queues the icons still missing. Does nothing while a full sync fetches or merges.
    // Failures end in lastError. `done` is called on the main thread when it returns.
    void sync(std::function<void()> done = {});

    // Runs after each successful merge, awaited before the icons are queued; the phase is idle
    // meanwhile, so another sync may start. Without a pass installed it ends at once.
    void setDatabasePass(AsyncStep pass);
    void applyDatabaseMetadata(std::function<void()> done);

    // --- The helper shortcut (HelperShortcut.cpp) ---
    // Opens the bundled helper shortcut file, which the Shortcuts app installs; a build without
    // it sets lastError.
    void installHelperShortcut();
    // Runs the helper shortcut by name and waits for its end; failures (a helper that is not
    // installed among them) end in lastError. `done` is called on the main thread.
    void runHelperShortcut(std::function<void()> done = {});

    // --- Icon fetch queue ---
    // Queues the present items without icon that have a linked identifier, unless blocked.
    void queueMissingIcons();
    // Lifts the block and queues every present item with a linked identifier, icon or not.
    void refetchAllIcons();
    // Lets a visible item's queued icon go before the others, without reordering the queue.
    void prioritizeIcon(const ShortcutItem& item);
    void enqueueIcons(const QStringList& identifiers);
    // Stored under "iconFetchBlocked" on every call; notifies only on a change.
    void setIconFetchBlocked(bool blocked);
    // Takes the next identifier to fetch: prioritised ones first, then the queue's order.
    std::optional<QString> nextIconIdentifier();

    const QStringList& iconQueue() const { return m_iconQueue; }
    const QStringList& priorityIdentifiers() const { return m_priorityIdentifiers; }
    int iconsCompleted() const { return m_iconsCompleted; }
    int iconsTotal() const { return m_iconsTotal; }
    bool isIconTaskRunning() const { return m_iconTask.has_value(); }
    // Asks the icon task to finish after its current batch.
    void cancelIconTask();
    // How fetched images are analysed (IconProcessing::process unless replaced); none: no image is usable.
    void setIconAnalysis(IconAnalysis analysis);

    // --- For the controller's other passes (incremental import, icon upgrades) ---
    // The one line in which every merge into the store waits its turn.
    MergeQueue& mergeQueue();
    ShortcutsEventsBridge& bridge() const;
    ObjectContext& context() const;
    UserDefaults& defaults() const;
    // Notifies only on a change.
    void setPhase(const Phase& phase);
    // Always notifies.
    void setLastSummary(const std::optional<SyncSummary>& summary);
    // Sets lastSyncDate (notifying on a change) and stores the same instant under "lastSyncDate".
    void recordSyncDate(const QDateTime& date);

signals:
    void phaseChanged();
    void lastSummaryChanged();
    void lastSyncDateChanged();
    void lastErrorChanged();
    void iconFetchBlockedChanged();
    // The icon queue, the priority list, the counters or the presence of the icon task changed.
    void iconStateChanged();

private:
    struct IconTaskState {
        quint64 id = 0;
        bool cancelled = false;
        QList<QPair<QString, IconProcessing::Result>> results; // of the current batch
        int attempted = 0;                                      // in the current batch
        // Every record by identifier (the first in fetch order), made again only after the
        // library changed: a batch of a few icons must not look through the whole library.
        QHash<QString, PersistentId> records;
        std::shared_ptr<LibraryChangeWatch> changes;
    };

    void endMerge(const std::optional<SyncSummary>& summary, const std::optional<QString>& error,
                  const std::function<void()>& finish);
    void startIconTask();
    void beginIconBatch(quint64 task);
    void fetchNextIcon(quint64 task);
    void iconAttempted(quint64 task);
    void endIconBatch(quint64 task);
    void finishIconTask(quint64 task);
    bool isCurrentIconTask(quint64 task) const { return m_iconTask && m_iconTask->id == task; }
    // Whether the store's records can be fetched now (a failing fetch drops a batch's icons).
    bool canFetch() const;
    void setIconCounters(int completed, int total);

    ShortcutsEventsBridge* m_bridge;
    ObjectContext* m_context;
    UserDefaults* m_defaults;
    AsyncStep m_databasePass;
    IconAnalysis m_iconAnalysis;

    Phase m_phase;
    std::optional<SyncSummary> m_lastSummary;
    std::optional<QDateTime> m_lastSyncDate;
    std::optional<QString> m_lastError;
    bool m_iconFetchBlocked = false;
    // Made at first use, on the context of that time.
    std::unique_ptr<MergeQueue> m_mergeQueue;
    std::optional<IconTaskState> m_iconTask;
    QStringList m_priorityIdentifiers;
    QStringList m_iconQueue;
    int m_iconsCompleted = 0;
    int m_iconsTotal = 0;
    quint64 m_nextIconTaskId = 1;
};

Q_DECLARE_METATYPE(LibrarySyncController::Phase)
