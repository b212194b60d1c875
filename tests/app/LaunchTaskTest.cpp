/*
 * Checks the order of work at launch: the upgrades come first, then either a sync or the queueing
 * of missing icons. The fake services hold each step open, so a test can change the preference or
 * destroy the window in between.
 */
#include "app/LaunchTask.h"

#include "FakeLibraryServices.h"

#include <gtest/gtest.h>

TEST(LaunchTask, UpgradesFirstThenSyncOrQueue)
{
    for (bool syncOnLaunch : {true, false}) {
        FakeLibraryServices services;
        LaunchTask task(services);
        bool finished = false;
        task.run([&] { return syncOnLaunch; }, nullptr, [&] { finished = true; });
        EXPECT_EQ(services.calls, QStringList{"launchUpgrades"});
        EXPECT_FALSE(finished);
        services.finishNext();
        EXPECT_EQ(services.calls, (QStringList{"launchUpgrades", syncOnLaunch ? "sync" : "queueMissingIcons"}));
        // The sync is still pending in the fake, so the task reports its end once the sync has
        // started, not when it is done.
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

TEST(LaunchTask, WindowClosedDuringUpgradesSkipsItsSyncButNotTheUpgrades)
{
    FakeLibraryServices services;
    LaunchTask task(services);
    auto window = std::make_unique<QObject>();
    task.run([] { return true; }, window.get());
    // Destroying the object passed as the window is what cancels the second step.
    window.reset();
    services.finishAll();
    EXPECT_EQ(services.calls, QStringList{"launchUpgrades"});
}
