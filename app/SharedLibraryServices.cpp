#include "app/SharedLibraryServices.h"

#include <QTimer>

// Until the Shortcuts integration is part of the build, every operation finishes at once (from
// the event loop, as the real ones do) and changes nothing.

namespace {
void later(const LibraryServices::Done& done)
{
    if (done)
        QTimer::singleShot(0, done);
}
} // namespace

SharedLibraryServices& SharedLibraryServices::shared()
{
    static SharedLibraryServices* instance = new SharedLibraryServices();
    return *instance;
}

SharedLibraryServices::SharedLibraryServices() = default;

void SharedLibraryServices::sync(Done done) { later(done); }
void SharedLibraryServices::queueMissingIcons() {}
void SharedLibraryServices::upgradeIconFormatTo2(Done done) { later(done); }
void SharedLibraryServices::upgradeIconFormatTo3(Done done) { later(done); }
void SharedLibraryServices::upgradeIconFormatTo4() {}
void SharedLibraryServices::installHelperShortcut() {}
void SharedLibraryServices::runHelperShortcut(Done done) { later(done); }
void SharedLibraryServices::refetchAllIcons() {}
void SharedLibraryServices::applyDatabaseMetadata(Done done) { later(done); }
std::optional<QString> SharedLibraryServices::lastError() const { return m_lastError; }

void SharedLibraryServices::setLastError(const std::optional<QString>& error)
{
    if (error == m_lastError)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}

bool SharedLibraryServices::hasFolderAccess() const { return false; }
bool SharedLibraryServices::chooseShortcutsFolder() { return false; }
void SharedLibraryServices::run(ShortcutItem*, const std::optional<QString>&) {}
void SharedLibraryServices::handleCallbackURL(const QUrl&) {}
std::optional<RunOutcomeSummary> SharedLibraryServices::latestOutcome() const { return std::nullopt; }
