#pragma once

// The services a library window uses, on the process's sync controller, runner, stored-icon
// upgrades and Shortcuts database grant.

#include "app/LibraryServices.h"

class IconFormatUpgrades;
class LibrarySyncController;
class ShortcutRunner;

class SharedLibraryServices : public LibraryServices {
    Q_OBJECT
public:
    // On the shared instances; the first call also wires the sync controller's and the
    // intents' icon analysis, the helper shortcut's intents and its stand-in workflow.
    static SharedLibraryServices& shared();

    SharedLibraryServices(LibrarySyncController& syncer, ShortcutRunner& runner, IconFormatUpgrades& upgrades,
                          QObject* parent = nullptr);

    void sync(Done done) override;
    void queueMissingIcons() override;
    void runLaunchUpgrades(Done done) override;
    void installHelperShortcut() override;
    void runHelperShortcut(Done done) override;
    void refetchAllIcons() override;
    void applyDatabaseMetadata(Done done) override;
    std::optional<QString> lastError() const override;
    void setLastError(const std::optional<QString>& error) override;
    bool hasFolderAccess() const override;
    bool chooseShortcutsFolder() override;
    void run(ShortcutItem* item, const std::optional<QString>& input) override;
    std::optional<RunOutcomeSummary> latestOutcome() const override;

private:
    LibrarySyncController& m_syncer;
    ShortcutRunner& m_runner;
    IconFormatUpgrades& m_upgrades;
};
