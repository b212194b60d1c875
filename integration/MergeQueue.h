#pragma once

// The one writer of the mirror. The merges of full syncs and import batches take their places
// here when their reports are read and run one at a time, in that order, a slice per turn of
// the event loop: a merge never starts before the one ahead of it has ended, so a report read
// earlier never undoes one read later. Every merge is stamped when it takes its place, never
// before the one ahead of it, so `lastSeenAt` never moves back. The merges share one set of
// lookup tables, kept current from the store's notifications. Main thread only.

#include "integration/LookupTables.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ObjectContext;

// Frees what a merge held on a pool thread: a reply of 100,000 snapshots takes tens of
// milliseconds to free. Only for plain data that nothing else uses any more.
void runOnPool(std::function<void()> work);
template <class T> void releaseOffMainThread(T&& held)
{
    auto owned = std::make_shared<std::decay_t<T>>(std::forward<T>(held));
    runOnPool([owned = std::move(owned)]() mutable { owned.reset(); });
}

// A merge taken a slice at a time.
class SlicedMerge {
public:
    virtual ~SlicedMerge();
    // Merges until the clock is spent (at least one snapshot once the tables are built), then
    // saves what it changed through the clock, whose budget may hold that save. Gives whether the merge is complete. Throws StoreError; it must not
    // be stepped again after that.
    virtual bool step(const SliceClock& clock) = 0;
};

class MergeQueue : public QObject {
    Q_OBJECT
public:
    using Ticket = quint64;
    // Called once the merge has ended: with the merge (alive for the call) and no error, or
    // with no merge and the store's error message.
    using Done = std::function<void(SlicedMerge* merge, const std::optional<QString>& error)>;
    // A step that writes without a report of its own (a finish's marking).
    using Turn = std::function<void()>;

    // How long one slice takes, merging and saving what it merged: within half a frame.
    static constexpr std::chrono::milliseconds defaultSliceBudget{8};

    explicit MergeQueue(ObjectContext& context, QObject* parent = nullptr);
    ~MergeQueue() override;

    struct Place {
        Ticket ticket = 0;
        // The merge's "now".
        QDateTime now;
    };
    // Takes the next place for a report read now. What was read before it takes its place first
    // (aboutToTakePlace). Its merge is given by fill().
    Place reserve(const QDateTime& readAt, Done done);
    // Takes the next place for a step: `turn` runs from the event loop once every place before it
    // has ended, and the line moves on after it. Never runs before this returns.
    Ticket reserveTurn(Turn turn);
    // Gives the merge of a place; ignored when the place is gone or already has one.
    void fill(Ticket ticket, std::unique_ptr<SlicedMerge> merge);
    // Drops a place and its merge or step, also a merge under way; its `done` is not called.
    void cancel(Ticket ticket);
    bool isIdle() const { return m_line.empty(); }

    LookupTables& tables() { return m_tables; }
    void setSliceBudget(std::chrono::nanoseconds budget) { m_sliceBudget = budget; }
    std::chrono::nanoseconds sliceBudget() const { return m_sliceBudget; }
    // Benchmarks: the longest slice since the last reset.
    std::chrono::nanoseconds longestSlice() const { return m_longestSlice; }
    void resetLongestSlice() { m_longestSlice = {}; }

signals:
    // A report is about to take its place: a report read earlier and not handed over yet goes
    // first.
    void aboutToTakePlace();
    // A report has taken its place, stamped `now`.
    void placeTaken(quint64 ticket, const QDateTime& now);
    // A place's turn has come: its merge is about to take its first slice with the tables ready,
    // or its step is about to run. What the user writes from here on comes after that place.
    void turnBegan(quint64 ticket);

private:
    struct Entry {
        Ticket ticket = 0;
        std::unique_ptr<SlicedMerge> merge;
        Done done;
        Turn turn;
        bool began = false;
    };
    void takePlace();
    bool ready() const;
    void schedule();
    void runSlice();
    // Steps the first merge; gives false when it waits for its merge to be given.
    bool stepFirst(const SliceClock& clock);

    ObjectContext& m_context;
    // Before the line: the merges use the tables until they go.
    LookupTables m_tables;
    std::deque<Entry> m_line;
    Ticket m_nextTicket = 1;
    QDateTime m_lastStamp;
    std::chrono::nanoseconds m_sliceBudget = defaultSliceBudget;
    SaveCost m_saveCost;
    std::chrono::nanoseconds m_longestSlice{};
    bool m_scheduled = false;
    bool m_stepping = false;
    bool m_cancelFirst = false;
    bool m_reserving = false;
};
