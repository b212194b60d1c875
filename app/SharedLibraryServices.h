#pragma once

// The application's services: the shared sync controller, runner and Shortcuts database.

#include "app/LibraryServices.h"

class SharedLibraryServices : public LibraryServices {
    Q_OBJECT
public:
    static SharedLibraryServices& shared();

    void sync(Done done) override;
    void queueMissingIcons() override;
    void upgradeIconFormatTo2(Done done) override;
    void upgradeIconFormatTo3(Done done) override;
    void upgradeIconFormatTo4() override;
    void installHelperShortcut() override;
    void runHelperShortcut(Done done) override;
    void refetchAllIcons() override;
    void applyDatabaseMetadata(Done done) override;
    std::optional<QString> lastError() const override;
    void setLastError(const std::optional<QString>& error) override;
    bool hasFolderAccess() const override;
    bool chooseShortcutsFolder() override;
    void run(ShortcutItem* item, const std::optional<QString>& input) override;
    void handleCallbackURL(const QUrl& url) override;
    std::optional<RunOutcomeSummary> latestOutcome() const override;

private:
    SharedLibraryServices();
    std::optional<QString> m_lastError;
};
