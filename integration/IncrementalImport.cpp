#include "integration/IncrementalImport.h"

#include "integration/LibraryMerge.h"
#include "integration/LibrarySyncController.h"
#include "integration/MergeQueue.h"
#include "integration/PavorinIntents.h"
#include "platform/UserDefaults.h"
#include "platform/store/ObjectStore.h"

#include <QTimer>

IncrementalImport::IncrementalImport(LibrarySyncController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
    setWaitStarter({});
    setClock({});
}

MergeQueue* IncrementalImport::queue()
{
    // Found at first use, when the store is open.
    if (!m_queueFound) {
        m_queueFound = true;
        m_queue = &m_controller.mergeQueue();
        // A report read after pending imports merges after them.
        connect(m_queue, &MergeQueue::aboutToTakePlace, this, [this] {
            if (!m_pending.isEmpty())
                handOverPending();
        });
        // The finishes waiting there go with it.
        connect(m_queue, &QObject::destroyed, this, &IncrementalImport::abandonFinishes);
    }
    return m_queue;
}

IncrementalImport::~IncrementalImport()
{
    cancelWait();
    if (m_queue) {
        for (quint64 ticket : std::as_const(m_batches))
            m_queue->cancel(ticket);
        for (const PendingFinish& finish : m_finishes)
            m_queue->cancel(finish.ticket);
    }
    abandonFinishes();
}

void IncrementalImport::abandonFinishes()
{
    // Whoever waits for a finish gets an answer, also when it will never run.
    std::deque<PendingFinish> abandoned = std::exchange(m_finishes, {});
    for (const PendingFinish& finish : abandoned)
        finish.done(QStringLiteral("Pavorin is shutting down."));
}

void IncrementalImport::setMergeSliceBudget(std::chrono::nanoseconds budget)
{
    if (MergeQueue* line = queue())
        line->setSliceBudget(budget);
}

void IncrementalImport::cancelWait()
{
    if (m_cancelWait) {
        auto cancel = std::move(m_cancelWait);
        m_cancelWait = nullptr;
        cancel();
    }
}

IncrementalImport& IncrementalImport::shared()
{
    static IncrementalImport* instance = new IncrementalImport(LibrarySyncController::shared());
    return *instance;
}

void IncrementalImport::setWaitStarter(WaitStarter starter)
{
    if (starter) {
        m_startWait = std::move(starter);
        return;
    }
    m_startWait = [this](int milliseconds, std::function<void()> fired) -> std::function<void()> {
        // A coarse timer could fire late by a good part of the wait.
        QPointer<QTimer> timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [timer, fired = std::move(fired)] {
            timer->deleteLater();
            fired();
        });
        timer->start(milliseconds);
        return [timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        };
    };
}

void IncrementalImport::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

void IncrementalImport::beginIncrementalSync()
{
    m_controller.defaults().setValue(startedAtKey, m_clock());
    endRun();
}

void IncrementalImport::endRun()
{
    m_run = std::make_shared<Run>();
}

void IncrementalImport::enqueueImport(const ShortcutSnapshot& snapshot)
{
    queue();
    m_pending.append(snapshot);
    emit pendingImportsChanged();
    // Later imports never restart or extend a running wait.
    if (!m_cancelWait)
        m_cancelWait = m_startWait(batchWaitMilliseconds, [this] {
            m_cancelWait = nullptr;
            handOverPending();
        });
}

void IncrementalImport::failMerge(Run& run, const QString& message)
{
    // The batch is dropped; the finish must not call its shortcuts missing.
    run.failedMerge = message;
    m_controller.setLastError(message);
}

void IncrementalImport::handOverPending()
{
    // The next import starts a wait of its own.
    cancelWait();
    MergeQueue* line = queue();
    if (m_pending.isEmpty() || !line)
        return;
    const QList<ShortcutSnapshot> batch = std::move(m_pending);
    m_pending.clear();
    emit pendingImportsChanged();
    auto ticket = std::make_shared<quint64>(0);
    const std::shared_ptr<Run> run = m_run;
    const MergeQueue::Place place =
        line->reserve(m_clock(), [this, ticket, run](SlicedMerge*, const std::optional<QString>& error) {
            m_batches.removeOne(*ticket);
            if (error)
                failMerge(*run, *error);
        });
    *ticket = place.ticket;
    m_batches.append(place.ticket);
    line->fill(place.ticket, std::make_unique<ImportMerge>(m_controller.context(), batch, place.now, &run->adoptions,
                                                          &line->tables()));
}

void IncrementalImport::flushPendingImports()
{
    handOverPending();
}

std::optional<QDateTime> IncrementalImport::incrementalSyncStartDate() const
{
    const QVariant stored = m_controller.defaults().value(startedAtKey);
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        return stored.toDateTime();
    return std::nullopt;
}

void IncrementalImport::finishIncrementalSync(const SyncSummary& summary)
{
    m_controller.setLastSummary(summary);
    m_controller.recordSyncDate(m_clock());
    if (m_controller.phase().isIcons())
        m_controller.setPhase(LibrarySyncController::Phase::idle());
}

void IncrementalImport::finishHelperSync(FinishDone done)
{
    handOverPending();
    const std::shared_ptr<Run> run = m_run;
    // The start as it is now: a begin while the finish waits is the start of the next run.
    const std::optional<QDateTime> startedAt = incrementalSyncStartDate();
    MergeQueue* line = queue();
    if (!line || line->isIdle()) {
        done(finishRun(run, startedAt));
        return;
    }
    const quint64 ticket = line->reserveTurn([this, run, startedAt] {
        // Turns run in line order, so this finish is the first waiting.
        PendingFinish finish = std::move(m_finishes.front());
        m_finishes.pop_front();
        finish.done(finishRun(run, startedAt));
    });
    m_finishes.push_back(PendingFinish{ticket, std::move(done)});
}

IncrementalImport::Finished IncrementalImport::finishRun(const std::shared_ptr<Run>& run,
                                                         const std::optional<QDateTime>& startedAt)
{
    // A later begin owns the stored start and the run state from then on.
    const bool current = run == m_run;
    const bool again = run->finished;
    if (run->failedMerge) {
        const QString reason = *run->failedMerge;
        run->finished = true;
        // Reported once: the next imports and finish are a run of their own.
        run->failedMerge.reset();
        if (current) {
            endRun();
            m_controller.defaults().remove(startedAtKey);
        }
        return QStringLiteral("Some shortcuts could not be saved in Pavorin (%1). Nothing was marked missing; "
                              "run the helper shortcut again.")
            .arg(reason);
    }
    // Without a begin nothing counts as unseen; nor for a second finish of a run already ended.
    const QDateTime since = current ? incrementalSyncStartDate().value_or(QDateTime())
                                    : (again ? QDateTime() : startedAt.value_or(QDateTime()));
    SyncSummary summary;
    try {
        summary = markUnseenItemsMissing(since, m_controller.context());
    } catch (const StoreError& error) {
        return error.message();
    }
    run->finished = true;
    finishIncrementalSync(summary);
    if (current) {
        m_controller.defaults().remove(startedAtKey);
        endRun();
    }
    return summary;
}

namespace {

class ImportOperations : public IncrementalSyncOperations {
public:
    explicit ImportOperations(IncrementalImport& import) : m_import(&import) {}
    void beginIncrementalSync() override
    {
        if (m_import) m_import->beginIncrementalSync();
    }
    void enqueueImport(const ShortcutSnapshot& snapshot) override
    {
        if (m_import) m_import->enqueueImport(snapshot);
    }
    void finishIncrementalSync(std::function<void(const std::variant<SyncSummary, QString>&)> done) override
    {
        if (!m_import)
            return done(QStringLiteral("Pavorin is shutting down."));
        m_import->finishHelperSync(std::move(done));
    }

private:
    QPointer<IncrementalImport> m_import;
};

} // namespace

std::shared_ptr<IncrementalSyncOperations> makeIncrementalSyncOperations(IncrementalImport& import)
{
    return std::make_shared<ImportOperations>(import);
}
