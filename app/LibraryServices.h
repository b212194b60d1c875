#pragma once

// What the window, the menus and the launch task ask of the sync controller, the runner and the
// Shortcuts database, in one place. The application hands every window the shared services;
// tests hand them a recording fake. Asynchronous operations call `done` on the main thread when
// they have finished.

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class ShortcutItem;

// What the outcome banner shows of one run.
struct RunOutcomeSummary {
    QUuid id;
    QString shortcutName;
    std::optional<QString> output;
    std::optional<QString> error; // present means the run failed, even when empty
};

class LibraryServices : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using QObject::QObject;

    // Sync controller
    virtual void sync(Done done) = 0;
    virtual void queueMissingIcons() = 0;
    // The stored-icon upgrades to formats 2, 3 and 4 in that order, once per process: a call
    // while they run waits for that run, a later call finishes at once.
    virtual void runLaunchUpgrades(Done done) = 0;
    virtual void installHelperShortcut() = 0;
    virtual void runHelperShortcut(Done done) = 0;
    virtual void refetchAllIcons() = 0;
    virtual void applyDatabaseMetadata(Done done) = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual void setLastError(const std::optional<QString>& error) = 0;

    // Shortcuts database
    virtual bool hasFolderAccess() const = 0;
    // Modal: asks the user to grant the Shortcuts folder; true when granted.
    virtual bool chooseShortcutsFolder() = 0;

    // Runner
    virtual void run(ShortcutItem* item, const std::optional<QString>& input) = 0;
    virtual std::optional<RunOutcomeSummary> latestOutcome() const = 0;

signals:
    void lastErrorChanged();
    void latestOutcomeChanged();
};
