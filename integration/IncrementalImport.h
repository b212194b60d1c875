#pragma once

// The incremental sync driven by the helper shortcut: a begin that records the start time,
// imports collected and merged in batches 0.8 s after the first of each batch, and a finish
// that merges what is pending, marks every item not seen since the start as missing and
// records the outcome on the sync controller. Main thread only.

#include "integration/LibraryMerge.h"
#include "integration/ShortcutSnapshot.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class IncrementalSyncOperations;
class LibrarySyncController;
class MergeQueue;

class IncrementalImport : public QObject {
    Q_OBJECT
public:
    static inline const QString startedAtKey = QStringLiteral("incrementalSyncStartedAt");
    static constexpr int batchWaitMilliseconds = 800;

    // Starts a one-shot wait that calls `fired` on the main thread; returns what cancels it.
    using WaitStarter = std::function<std::function<void()>(int milliseconds, std::function<void()> fired)>;
    using Clock = std::function<QDateTime()>;

    explicit IncrementalImport(LibrarySyncController& controller, QObject* parent = nullptr);
    ~IncrementalImport() override;
    // The process's one, on the shared sync controller.
    static IncrementalImport& shared();

    // The begin: stores the start time, replacing an earlier one, and starts a new run: earlier
    // failures and adoptions are forgotten.
    void beginIncrementalSync();
    // Appends a snapshot; the first one since the last merge starts the batching wait.
    void enqueueImport(const ShortcutSnapshot& snapshot);
    // Ends a running wait and hands everything pending to the controller's merge line now, as
    // one batch. A failed merge ends in the controller's lastError and is remembered until the
    // run ends (a begin, or a finish). When the wait ends by itself, the batch takes its place
    // the same way. Batches merge a slice per event-loop turn, in the line's order (MergeQueue).
    void flushPendingImports();
    // The date stored under "incrementalSyncStartedAt", or none when absent or not a date.
    std::optional<QDateTime> incrementalSyncStartDate() const;
    // Records the summary, the sync date and, when icons were being fetched, the idle phase.
    void finishIncrementalSync(const SyncSummary& summary);

    // The summary of a finish, or the message of its failure.
    using Finished = std::variant<SyncSummary, QString>;
    using FinishDone = std::function<void(const Finished&)>;
    // The finish of the helper shortcut: hands what is pending over and takes its place in the
    // merge line behind it, so it never waits on the event loop. When its turn comes (at once
    // when the line is idle) it marks the items not seen since the start (the most distant past
    // when none is stored), records the outcome, forgets the start time and calls `done` with
    // the summary. Fails when the marking fails; the start time then stays for a later finish.
    // Also fails when an import merge of its run failed: marking would call the shortcuts of the
    // lost batch missing. That failure ends the run, start time included, so the next imports
    // and finish work as a run of their own. When the import or the merge line goes first,
    // `done` gets "Pavorin is shutting down.".
    void finishHelperSync(FinishDone done);
    bool isFinishing() const { return !m_finishes.empty(); }

    const QList<ShortcutSnapshot>& pendingImports() const { return m_pending; }
    bool isWaiting() const { return bool(m_cancelWait); }
    bool isMerging() const { return !m_batches.isEmpty(); }

    // Tests: another slice length for the merge line (zero merges one snapshot per slice).
    void setMergeSliceBudget(std::chrono::nanoseconds budget);
    bool importFailedInRun() const { return m_run->failedMerge.has_value(); }

    // Tests replace the wait and the clock.
    void setWaitStarter(WaitStarter starter);
    void setClock(Clock clock);

signals:
    void pendingImportsChanged();

private:
    // One run of the helper, from a begin to a finish. The batches and the finish of a run keep
    // it, so a begin while they wait in line starts a new run without touching theirs.
    struct Run {
        // Why a merge of the run failed.
        std::optional<QString> failedMerge;
        // Missing records handed to other shortcuts in this run, in case their own come later.
        AdoptionsInRun adoptions;
        // A finish of it has run.
        bool finished = false;
    };
    struct PendingFinish {
        quint64 ticket = 0;
        FinishDone done;
    };
    Finished finishRun(const std::shared_ptr<Run>& run, const std::optional<QDateTime>& startedAt);
    void abandonFinishes();
    void endRun();
    void cancelWait();
    // Hands the pending snapshots to the merge line as one batch.
    void handOverPending();
    void failMerge(Run& run, const QString& message);
    MergeQueue* queue();

    LibrarySyncController& m_controller;
    WaitStarter m_startWait;
    Clock m_clock;
    QList<ShortcutSnapshot> m_pending;
    std::function<void()> m_cancelWait;
    std::shared_ptr<Run> m_run = std::make_shared<Run>();
    // The merge line the batches and finishes wait in (the controller's), and the places of this
    // import's batches there. The batches use their run's adoptions: they leave the line before
    // the run can go.
    QPointer<MergeQueue> m_queue;
    bool m_queueFound = false;
    QList<quint64> m_batches;
    // The finishes waiting their turn, in line order.
    std::deque<PendingFinish> m_finishes;
};

// The helper shortcut's actions reach the incremental sync through this.
std::shared_ptr<IncrementalSyncOperations> makeIncrementalSyncOperations(IncrementalImport& import);
