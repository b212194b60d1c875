#include "app/LaunchTask.h"

#include "FakeLibraryServices.h"

#include <gtest/gtest.h>

TEST(LaunchTask, UpgradesInOrderThenSyncOrQueue)
{
    for (bool syncOnLaunch : {true, false}) {
        FakeLibraryServices services;
        LaunchTask task(services);
        bool finished = false;
        task.run([&] { return syncOnLaunch; }, nullptr, [&] { finished = true; });
        // Each upgrade is awaited before the next starts.
        EXPECT_EQ(services.calls, QStringList{"upgrade2"});
        services.finishNext();
        EXPECT_EQ(services.calls, (QStringList{"upgrade2", "upgrade3"}));
        services.finishNext();
        const QString last = syncOnLaunch ? "sync" : "queueMissingIcons";
        EXPECT_EQ(services.calls, (QStringList{"upgrade2", "upgrade3", "upgrade4", last}));
        EXPECT_TRUE(finished);
    }
}

TEST(LaunchTask, PreferenceIsReadWhenTheUpgradesAreDone)
{
    FakeLibraryServices services;
    LaunchTask task(services);
    bool syncOnLaunch = true;
    task.run([&] { return syncOnLaunch; }, nullptr);
    syncOnLaunch = false; // turned off while the upgrades run
    services.finishAll();
    EXPECT_EQ(services.calls.last(), "queueMissingIcons");
}

TEST(LaunchTask, UpgradesRunOncePerProcessAcrossWindows)
{
    FakeLibraryServices services;
    LaunchTask task(services);
    QObject first, second, third;
    task.run([] { return true; }, &first);
    services.finishNext(); // upgrade2 done, upgrade3 running
    // A second window while the upgrades still run waits for them instead of starting them again.
    task.run([] { return true; }, &second);
    EXPECT_EQ(services.calls.count("upgrade2"), 1);
    EXPECT_EQ(services.calls.count("sync"), 0);
    services.finishNext(); // upgrade3 done
    EXPECT_EQ(services.calls, (QStringList{"upgrade2", "upgrade3", "upgrade4", "sync", "sync"}));
    // A later window goes straight to the sync step.
    task.run([] { return false; }, &third);
    EXPECT_EQ(services.calls.count("upgrade2"), 1);
    EXPECT_EQ(services.calls.count("upgrade4"), 1);
    EXPECT_EQ(services.calls.last(), "queueMissingIcons");
}

TEST(LaunchTask, WindowClosedDuringUpgradesSkipsItsSyncButNotTheUpgrades)
{
    FakeLibraryServices services;
    LaunchTask task(services);
    auto window = std::make_unique<QObject>();
    task.run([] { return true; }, window.get());
    window.reset();
    services.finishAll();
    EXPECT_EQ(services.calls, (QStringList{"upgrade2", "upgrade3", "upgrade4"}));
    EXPECT_EQ(task.upgradeState(), LaunchTask::UpgradeState::finished);
}
