/*
 * Adapts process-wide services to the interface a library window talks to. Most calls pass
 * straight to the sync controller, the runner or the icon upgrades, while folder access goes to
 * static database functions. Error and outcome signals are relayed, so a window need not know
 * which service raised them.
 */
#include "app/SharedLibraryServices.h"

#include "integration/IconFormatUpgrades.h"
#include "integration/IconProcessing.h"
#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/PavorinIntents.h"
#include "integration/ShortcutRunner.h"
#include "integration/ShortcutsDatabase.h"
#include "model/ShortcutItem.h"
#include "platform/shortcutsapp/WorkflowPlayer.h"

SharedLibraryServices& SharedLibraryServices::shared()
{
    // The static's initialiser runs once, on the first call, even if several threads arrive
    // together. The object is never deleted, so references to it stay valid through process exit.
    static SharedLibraryServices* instance = [] {
        LibrarySyncController& syncer = LibrarySyncController::shared();
        syncer.setIconAnalysis(&IconProcessing::process);
        PavorinIntents::setIconAnalysis(&IconProcessing::process);
        PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(IncrementalImport::shared()));
        // Registration comes after the icon analysis and incremental sync are set, so an intent is
        // not registered before the operations it may need are in place.
        PavorinIntents::registerIntents();
        WorkflowPlayer::install();
        return new SharedLibraryServices(syncer, ShortcutRunner::shared(), IconFormatUpgrades::shared());
    }();
    return *instance;
}

// Only references are kept, so the three services must outlive this object.
SharedLibraryServices::SharedLibraryServices(LibrarySyncController& syncer, ShortcutRunner& runner,
                                             IconFormatUpgrades& upgrades, QObject* parent)
    : LibraryServices(parent)
    , m_syncer(syncer)
    , m_runner(runner)
    , m_upgrades(upgrades)
{
    connect(&syncer, &LibrarySyncController::lastErrorChanged, this, &LibraryServices::lastErrorChanged);
    connect(&runner, &ShortcutRunner::latestOutcomeChanged, this, &LibraryServices::latestOutcomeChanged);
}

void SharedLibraryServices::sync(Done done) { m_syncer.sync(std::move(done)); }
void SharedLibraryServices::queueMissingIcons() { m_syncer.queueMissingIcons(); }
void SharedLibraryServices::runLaunchUpgrades(Done done) { m_upgrades.runLaunchUpgrades(std::move(done)); }
void SharedLibraryServices::installHelperShortcut() { m_syncer.installHelperShortcut(); }
void SharedLibraryServices::runHelperShortcut(Done done) { m_syncer.runHelperShortcut(std::move(done)); }
void SharedLibraryServices::refetchAllIcons() { m_syncer.refetchAllIcons(); }
void SharedLibraryServices::applyDatabaseMetadata(Done done) { m_syncer.applyDatabaseMetadata(std::move(done)); }
std::optional<QString> SharedLibraryServices::lastError() const { return m_syncer.lastError(); }
void SharedLibraryServices::setLastError(const std::optional<QString>& error) { m_syncer.setLastError(error); }
bool SharedLibraryServices::hasFolderAccess() const { return ShortcutsDatabase::hasFolderAccess(); }
bool SharedLibraryServices::chooseShortcutsFolder() { return ShortcutsDatabase::chooseShortcutsFolder(); }

// A null item, or one whose record is already deleted, is ignored: the runner is not called and so
// reports no outcome for it.
void SharedLibraryServices::run(ShortcutItem* item, const std::optional<QString>& input)
{
    if (item && !item->isDeleted())
        m_runner.run(*item, input);
}

// Returns nullopt while the runner holds no outcome. Otherwise the summary is filled by position,
// so the four values must stay in the order of RunOutcomeSummary's fields.
std::optional<RunOutcomeSummary> SharedLibraryServices::latestOutcome() const
{
    const auto& outcome = m_runner.latestOutcome();
    if (!outcome)
        return std::nullopt;
    return RunOutcomeSummary{outcome->id, outcome->shortcutName, outcome->output, outcome->error};
}
