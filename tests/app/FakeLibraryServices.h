/*
 * Stands in for the library services in tests by noting calls instead of doing the work.
 * Operations with a completion callback are noted at once and queued, and the test lets them
 * finish one by one or all together. The others take effect immediately, and the two change
 * signals are sent from here as well.
 */
#pragma once

// Records every call the shell makes of the services; asynchronous operations wait until the
// test finishes them, so tests can observe what runs while an earlier step is still going.

#include "app/LibraryServices.h"

#include <QStringList>

#include <deque>

class FakeLibraryServices : public LibraryServices {
public:
    QStringList calls;
    // Holds the name and callback of each unfinished operation, oldest first.
    std::deque<std::pair<QString, Done>> pending;
    bool folderAccess = false;
    bool grantOnChoose = false;
    QList<QString> ranNames;

    // Finishes the oldest pending asynchronous call; returns its name.
    QString finishNext()
    {
        if (pending.empty())
            return {};
        auto [name, done] = std::move(pending.front());
        // The entry leaves the queue before its callback runs, since the callback may start
        // another operation: finishing "launchUpgrades" can append "sync" behind whatever still
        // waits.
        pending.pop_front();
        // Callers may pass no callback; the operation still has to be finished to leave the queue.
        if (done)
            done();
        return name;
    }
    // Finishes pending calls (also those they start) until none is left.
    void finishAll()
    {
        while (!pending.empty())
            finishNext();
    }

    void sync(Done done) override { record(QStringLiteral("sync"), std::move(done)); }
    void queueMissingIcons() override { calls << QStringLiteral("queueMissingIcons"); }
    void runLaunchUpgrades(Done done) override { record(QStringLiteral("launchUpgrades"), std::move(done)); }
    void installHelperShortcut() override { calls << QStringLiteral("installHelperShortcut"); }
    void runHelperShortcut(Done done) override { record(QStringLiteral("runHelperShortcut"), std::move(done)); }
    void refetchAllIcons() override { calls << QStringLiteral("refetchAllIcons"); }
    void applyDatabaseMetadata(Done done) override { record(QStringLiteral("applyDatabaseMetadata"), std::move(done)); }
    std::optional<QString> lastError() const override { return m_lastError; }
    void setLastError(const std::optional<QString>& error) override
    {
        // Setting the same error again sends no signal.
        if (error == m_lastError)
            return;
        m_lastError = error;
        emit lastErrorChanged();
    }
    bool hasFolderAccess() const override { return folderAccess; }
    bool chooseShortcutsFolder() override
    {
        calls << QStringLiteral("chooseShortcutsFolder");
        // Access follows the answer each time, so a refusal also takes away access given before.
        folderAccess = grantOnChoose;
        return grantOnChoose;
    }
    void run(ShortcutItem* item, const std::optional<QString>& input) override;
    std::optional<RunOutcomeSummary> latestOutcome() const override { return m_outcome; }

    void publish(const RunOutcomeSummary& outcome)
    {
        // Unlike the error, an outcome is announced on every call, even an equal one.
        m_outcome = outcome;
        emit latestOutcomeChanged();
    }

private:
    void record(const QString& name, Done done)
    {
        calls << name;
        pending.emplace_back(name, std::move(done));
    }
    std::optional<QString> m_lastError;
    std::optional<RunOutcomeSummary> m_outcome;
};

#include "model/ShortcutItem.h"

// Defined after the class because it needs the full item type, and inline because several sources
// may include this header.
inline void FakeLibraryServices::run(ShortcutItem* item, const std::optional<QString>& input)
{
    calls << QStringLiteral("run");
    // One entry per run: "Stretch" without input, "Stretch with 5" with it. Input that is present
    // but empty still adds " with ".
    ranNames << item->name() + (input ? QStringLiteral(" with ") + *input : QString());
}
