/*
 * Adapts the shell's services, the runner and the sync controller to the interface the browsing
 * views use. Running a shortcut and syncing go through LibraryServices, while opening a shortcut
 * and prioritizing an icon go directly to the runner and the sync controller. Running and sync
 * state is read afresh on each call, and the relayed change signals tell views when to ask again.
 */
#include "app/browse/BrowseServices.h"

#include "app/LibraryServices.h"
#include "integration/ShortcutRunner.h"

// All three objects are held by reference, so they must outlive this one.
LibraryBrowseServices::LibraryBrowseServices(LibraryServices& services, ShortcutRunner& runner,
                                             LibrarySyncController& syncer, QObject* parent)
    : BrowseServices(parent)
    , m_services(services)
    , m_runner(runner)
    , m_syncer(syncer)
{
    connect(&runner, &ShortcutRunner::runningIdentifiersChanged, this, &BrowseServices::runningChanged);
    // The loop deduces a single pointer type, so a signal added to this list needs the same
    // signature as the others.
    for (auto signal : {&LibrarySyncController::phaseChanged, &LibrarySyncController::lastSyncDateChanged,
                        &LibrarySyncController::lastSummaryChanged, &LibrarySyncController::iconFetchBlockedChanged})
        connect(&syncer, signal, this, &BrowseServices::syncStatusChanged);
}

bool LibraryBrowseServices::isRunning(const QString& identifier) const { return m_runner.isRunning(identifier); }
QSet<QString> LibraryBrowseServices::runningIdentifiers() const { return m_runner.runningIdentifiers(); }
void LibraryBrowseServices::run(ShortcutItem& item, const std::optional<QString>& input) { m_services.run(&item, input); }
void LibraryBrowseServices::openInShortcuts(const ShortcutItem& item) { m_runner.openInShortcuts(item); }

SyncStatus LibraryBrowseServices::syncStatus() const
{
    // Filled by position: the order must match the fields of SyncStatus.
    return {m_syncer.phase(), m_syncer.lastSyncDate(), m_syncer.lastSummary(), m_syncer.iconFetchBlocked()};
}

void LibraryBrowseServices::prioritizeIcon(const ShortcutItem& item) { m_syncer.prioritizeIcon(item); }
void LibraryBrowseServices::sync() { m_services.sync({}); }
void LibraryBrowseServices::runHelperShortcut() { m_services.runHelperShortcut({}); }
bool LibraryBrowseServices::hasFolderAccess() const { return m_services.hasFolderAccess(); }
bool LibraryBrowseServices::chooseShortcutsFolder() { return m_services.chooseShortcutsFolder(); }
void LibraryBrowseServices::applyDatabaseMetadata() { m_services.applyDatabaseMetadata({}); }
