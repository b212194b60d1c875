#pragma once

// Tells work that runs in rounds (the icon task's batches) whether anything else changed the
// library between its rounds: a record inserted, deleted or written while no round ran. The
// round that learns so looks its records up again instead of using what it found before the wait.

#include <QList>
#include <QMetaObject>

class ObjectContext;

class LibraryChangeWatch {
public:
    explicit LibraryChangeWatch(ObjectContext& context);
    ~LibraryChangeWatch();
    LibraryChangeWatch(const LibraryChangeWatch&) = delete;
    LibraryChangeWatch& operator=(const LibraryChangeWatch&) = delete;

    // Whether the library changed outside a slice since the last call (true the first time).
    bool takeChanged();

    // One slice: the writes made while it lives are the merge's own.
    class Slice {
    public:
        explicit Slice(LibraryChangeWatch& watch) : m_watch(watch) { m_watch.m_inSlice = true; }
        ~Slice() { m_watch.m_inSlice = false; }
        Slice(const Slice&) = delete;
        Slice& operator=(const Slice&) = delete;

    private:
        LibraryChangeWatch& m_watch;
    };

private:
    bool m_changed = true;
    bool m_inSlice = false;
    QList<QMetaObject::Connection> m_connections;
};
