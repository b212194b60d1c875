#pragma once

// The library window's launch task: the stored-icon upgrades to formats 2, 3 and 4, one after the
// other, then a full sync when "syncOnLaunch" is on, or else only the queueing of missing icons.
//
// The upgrades run once per process: a window opened while they are still running waits for
// that run instead of starting the upgrades again over the same icons, and a window opened
// afterwards goes straight to the sync step. Nothing here blocks the event loop.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class LibraryServices;

class LaunchTask : public QObject {
    Q_OBJECT
public:
    enum class UpgradeState { notStarted, running, finished };

    explicit LaunchTask(LibraryServices& services, QObject* parent = nullptr);

    // Runs the task for one window. `syncOnLaunch` is read when the upgrades are done. When
    // `window` goes away before then, the sync step is skipped (the upgrades still finish).
    // `finished` is called when the last step has been started or skipped.
    void run(std::function<bool()> syncOnLaunch, QObject* window, std::function<void()> finished = {});

    UpgradeState upgradeState() const { return m_state; }

private:
    void runUpgrades();

    LibraryServices& m_services;
    UpgradeState m_state = UpgradeState::notStarted;
    std::vector<std::function<void()>> m_waiting;
};
