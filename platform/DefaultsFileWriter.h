#pragma once

// Writes the user defaults' file off the main thread. Writing an INI file replaces it whole
// (a lock file, a temporary copy, a sync to disk), which can take tens of milliseconds on a busy
// disk: the window must not wait for it. The defaults hand over a copy of every value after a
// change; one pool task writes the latest copy it was given, so bursts of changes become one
// write and an older copy never overwrites a newer one. flush() waits until the latest copy is
// in the file (at quit, and before the file is read again).
//
// One writer serves every UserDefaults of one file in the process, so a second instance for the
// same file (a test's "next launch") reads what the first wrote.
//
// A write never waits long: it takes the file's lock (the "<file>.lock" that other writers of
// the file use) for at most lockTimeout, writes a temporary file beside it and moves that into
// place. When the lock cannot be had or the disk refuses, the write gives up; the values stay
// with the defaults in memory and the next change (or the last sync at quit) writes them.

#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DefaultsFileWriter : public std::enable_shared_from_this<DefaultsFileWriter> {
public:
    // The writer of `filePath`, shared while any UserDefaults of that file lives.
    static std::shared_ptr<DefaultsFileWriter> forFile(const QString& filePath);

    static constexpr int lockTimeoutMs = 2000;

    explicit DefaultsFileWriter(QString filePath);

    // Hands over every value the file should hold; returns at once.
    void submit(QVariantMap values);
    // Returns once every copy handed over is written or given up.
    void flush();
    // The latest write gave up: the file does not hold the latest copy.
    bool lastWriteFailed();

    // Test hook: called on the thread that writes, before each write.
    void setWriteObserver(std::function<void()> observer);

private:
    void drain();
    bool write(const QVariantMap& values);

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::optional<QVariantMap> m_pending; // the latest copy not yet taken for writing
    bool m_writing = false;               // a pool task is writing or about to
    bool m_failed = false;                // the latest write gave up
    std::function<void()> m_observer;
};
