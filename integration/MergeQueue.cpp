/*
 * Runs merges and plain steps one at a time, in the order their places were taken. A place is
 * reserved first and its merge is filled in later, so an unfilled place at the front holds back
 * the ones behind it even when they are ready. A slice first brings the shared tables up to date,
 * then steps the front merge, and a timer is armed again while the front has work. An ended entry
 * leaves the line before its callback runs.
 */
#include "integration/MergeQueue.h"

#include "platform/store/ObjectStore.h"

#include <QThreadPool>
#include <QTimer>

#include <exception>

void runOnPool(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

SlicedMerge::~SlicedMerge() = default;

MergeQueue::MergeQueue(ObjectContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(context)
    , m_saveCost(context)
{
}

MergeQueue::~MergeQueue()
{
    // The merges go before the tables they use.
    m_line.clear();
}

void MergeQueue::takePlace()
{
    // A slot of aboutToTakePlace may reserve a place itself. The flag keeps that inner call from
    // emitting again, and the inner place gets the lower ticket because the outer one is numbered
    // only afterwards.
    if (!m_reserving) {
        m_reserving = true;
        emit aboutToTakePlace();
        m_reserving = false;
    }
}

MergeQueue::Place MergeQueue::reserve(const QDateTime& readAt, Done done)
{
    takePlace();
    // With a last stamp of 10:00:07, a report read at 10:00:05 is stamped 10:00:07, so two places
    // can share a stamp.
    const QDateTime now = m_lastStamp.isValid() && readAt < m_lastStamp ? m_lastStamp : readAt;
    m_lastStamp = now;
    const Ticket ticket = m_nextTicket++;
    m_line.push_back(Entry{ticket, nullptr, std::move(done), {}});
    emit placeTaken(ticket, now);
    return {ticket, now};
}

MergeQueue::Ticket MergeQueue::reserveTurn(Turn turn)
{
    takePlace();
    const Ticket ticket = m_nextTicket++;
    m_line.push_back(Entry{ticket, nullptr, {}, std::move(turn)});
    schedule();
    return ticket;
}

void MergeQueue::fill(Ticket ticket, std::unique_ptr<SlicedMerge> merge)
{
    for (Entry& entry : m_line) {
        if (entry.ticket != ticket)
            continue;
        if (!entry.merge && !entry.turn)
            entry.merge = std::move(merge);
        break;
    }
    // A merge that finds the line empty takes its first slice at once.
    if (!m_line.empty() && m_line.front().ticket == ticket && !m_stepping && !m_scheduled)
        runSlice();
    else
        schedule();
}

void MergeQueue::cancel(Ticket ticket)
{
    // The merge's step is still on the stack here, so erasing its entry would destroy the merge
    // while it runs.
    if (m_stepping && !m_line.empty() && m_line.front().ticket == ticket) {
        // Dropped once its slice returns.
        m_cancelFirst = true;
        return;
    }
    for (auto it = m_line.begin(); it != m_line.end(); ++it) {
        if (it->ticket == ticket) {
            m_line.erase(it);
            break;
        }
    }
}

bool MergeQueue::ready() const
{
    return !m_line.empty() && (m_line.front().merge || m_line.front().turn);
}

void MergeQueue::schedule()
{
    if (m_scheduled || !ready())
        return;
    m_scheduled = true;
    // A timer, not a posted call: the views' redraws and the user's input go first.
    QTimer::singleShot(std::chrono::milliseconds(1), this, [this] {
        // Cleared first, so that the slice can arm the next timer when it ends.
        m_scheduled = false;
        runSlice();
    });
}

void MergeQueue::runSlice()
{
    if (m_stepping)
        return;
    // The clock starts before the tables' or the merge's work, and holds the slice's save.
    const SliceClock clock(m_sliceBudget, &m_saveCost);
    stepFirst(clock);
    m_longestSlice = std::max(m_longestSlice, clock.elapsed());
    schedule();
}

bool MergeQueue::stepFirst(const SliceClock& clock)
{
    if (!ready())
        return false;
    Entry& first = m_line.front();
    if (first.turn) {
        // Moved out and popped before it runs, so the step may itself change the line.
        Entry ended = std::move(first);
        m_line.pop_front();
        emit turnBegan(ended.ticket);
        ended.turn();
        return true;
    }
    bool complete = false;
    std::optional<QString> error;
    m_stepping = true;
    try {
        // While the tables are unfinished the merge isn't stepped; the entry stays in front and
        // the next slice goes on building.
        if (m_tables.build(clock)) {
            if (!first.began) {
                first.began = true;
                emit turnBegan(first.ticket);
            }
            complete = first.merge->step(clock);
        }
    } catch (const StoreError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    m_stepping = false;
    if (m_cancelFirst) {
        m_cancelFirst = false;
        m_line.pop_front();
        return true;
    }
    if (!complete && !error)
        return true;
    Entry ended = std::move(m_line.front());
    m_line.pop_front();
    // Destroyed before the callback, which then gets a null merge along with the message.
    if (error)
        ended.merge.reset();
    if (ended.done)
        ended.done(ended.merge.get(), error);
    return true;
}
