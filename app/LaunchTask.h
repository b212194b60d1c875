#pragma once

// The library window's launch task: the stored-icon upgrades (formats 2, 3 and 4, run once per
// process by the upgrades themselves, so a second window waits for the first window's run
// instead of upgrading the same icons again), then a full sync when "syncOnLaunch" is on, or
// else only the queueing of missing icons. Nothing here blocks the event loop.

#include <QObject>

#include <functional>

class LibraryServices;

class LaunchTask : public QObject {
    Q_OBJECT
public:
    explicit LaunchTask(LibraryServices& services, QObject* parent = nullptr);

    // Runs the task for one window. `syncOnLaunch` is read when the upgrades are done. When
    // `window` goes away before then, the sync step is skipped (the upgrades still finish).
    // `finished` is called when the last step has been started or skipped.
    void run(std::function<bool()> syncOnLaunch, QObject* window, std::function<void()> finished = {});

private:
    LibraryServices& m_services;
};
