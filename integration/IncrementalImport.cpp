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
    }
    return m_queue;
}

IncrementalImport::~IncrementalImport()
{
    cancelWait();
    if (m_queue)
        for (quint64 ticket : std::as_const(m_batches))
            m_queue->cancel(ticket);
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
    m_failedMerge.reset();
    m_adoptions.clear();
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

void IncrementalImport::failMerge(const QString& message)
{
    // The batch is dropped; the finish must not call its shortcuts missing.
    m_failedMerge = message;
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
    const MergeQueue::Place place = line->reserve(m_clock(), [this, ticket](SlicedMerge*, const std::optional<QString>& error) {
        m_batches.removeOne(*ticket);
        if (error)
            failMerge(*error);
    });
    *ticket = place.ticket;
    m_batches.append(place.ticket);
    line->fill(place.ticket, std::make_unique<ImportMerge>(m_controller.context(), batch, place.now, &m_adoptions,
                                                          &line->tables()));
}

void IncrementalImport::flushPendingImports()
{
    handOverPending();
    if (MergeQueue* line = queue())
        line->drain();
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

SyncSummary IncrementalImport::finishHelperSync()
{
    flushPendingImports();
    if (m_failedMerge) {
        const QString reason = *m_failedMerge;
        // Reported once: the next imports and finish are a run of their own.
        endRun();
        m_controller.defaults().remove(startedAtKey);
        throw StoreError(QStringLiteral("Some shortcuts could not be saved in Pavorin (%1). Nothing was marked missing; "
                                        "run the helper shortcut again.")
                             .arg(reason));
    }
    // Without a begin nothing counts as unseen.
    const QDateTime since = incrementalSyncStartDate().value_or(QDateTime());
    const SyncSummary summary = markUnseenItemsMissing(since, m_controller.context());
    finishIncrementalSync(summary);
    m_controller.defaults().remove(startedAtKey);
    endRun();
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
    std::variant<SyncSummary, QString> finishIncrementalSync() override
    {
        if (!m_import)
            return QStringLiteral("Pavorin is shutting down.");
        try {
            return m_import->finishHelperSync();
        } catch (const StoreError& error) {
            return error.message();
        }
    }

private:
    QPointer<IncrementalImport> m_import;
};

} // namespace

std::shared_ptr<IncrementalSyncOperations> makeIncrementalSyncOperations(IncrementalImport& import)
{
    return std::make_shared<ImportOperations>(import);
}
