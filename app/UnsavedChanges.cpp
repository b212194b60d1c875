/*
 * Turns the context's save signals into one report and a chain of single-shot retries. A failure
 * starts the timer, the timeout saves again, and the outcome of that save comes back through
 * failed() or succeeded(), which continue or end the chain. The quit loop makes its own attempts
 * and shows the error that failed() last stored.
 */
#include "app/UnsavedChanges.h"

#include "platform/store/ObjectStore.h"

#include <QTimer>

#include <algorithm>

UnsavedChanges::UnsavedChanges(ObjectContext& context, Report report, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_report(std::move(report))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &UnsavedChanges::retry);
    connect(&context, &ObjectContext::saveFailed, this, &UnsavedChanges::failed);
    connect(&context, &ObjectContext::saved, this, &UnsavedChanges::succeeded);
}

QString UnsavedChanges::failureMessage(const QString& error)
{
    return tr("Your changes could not be saved: %1. Pavorin keeps them and tries again.").arg(error);
}

void UnsavedChanges::failed(const QString& error)
{
    m_lastError = error;
    if (!m_reported) {
        m_reported = true;
        // From the event loop: the save's caller is still on its way out of the failure.
        QTimer::singleShot(0, this, [this, message = failureMessage(error)] {
            if (m_report)
                m_report(message);
        });
    }
    // An attempt already scheduled keeps its time, so repeated failing edits cannot keep pushing
    // it back.
    if (!m_timer->isActive())
        m_timer->start(m_delay);
}

void UnsavedChanges::succeeded()
{
    m_reported = false;
    m_delay = m_firstRetry;
    m_timer->stop();
}

// The wait doubles before the save because failed() reads it to start the timer, and succeeded()
// must be able to reset it: 5 s, then 10, 20, 40, and 60 from there on.
void UnsavedChanges::retry()
{
    // Each failure in a row waits twice as long, up to the longest wait.
    // A failure schedules the next attempt (failed() above).
    m_delay = std::min(m_delay * 2, longestRetry);
    m_context.trySave();
}

bool UnsavedChanges::saveNow()
{
    return m_context.trySave() && !m_context.hasChanges();
}

void UnsavedChanges::setFirstRetryForTesting(std::chrono::milliseconds delay)
{
    m_firstRetry = m_delay = delay;
    if (m_timer->isActive())
        m_timer->start(m_delay);
}

bool UnsavedChanges::retryScheduled() const
{
    return m_timer->isActive();
}

bool UnsavedChanges::confirmQuit(const Ask& ask)
{
    while (!saveNow()) {
        switch (ask(m_lastError)) {
        case QuitChoice::TryAgain:
            // Continues the while loop, so saveNow() runs again before the next question.
            continue;
        case QuitChoice::QuitAnyway:
            return true;
        case QuitChoice::Cancel:
            return false;
        }
    }
    return true;
}
