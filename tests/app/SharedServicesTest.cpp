/*
 * Checks that SharedLibraryServices passes the window's requests on to the sync controller, runner
 * and upgrades, and reports their state back. Each test acts on one side and looks at the other:
 * an error set on the controller is read through the services, and a request made through the
 * services shows on the controller. The store and defaults are test ones, and the runner's URL
 * opener does nothing.
 */
#include "app/OutcomeBanner.h"
#include "app/SharedLibraryServices.h"
#include "integration/HelperShortcut.h"
#include "integration/IconFormatUpgrades.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutRunner.h"

#include "TestDefaults.h"
#include "support/TestStore.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// The window's services over real controller, runner and upgrades on a test store.
class SharedServicesTest : public ::testing::Test {
protected:
    // The order matters: the controller and upgrades take the store and defaults, and the services
    // take all three objects above them, so each is built after, and destroyed before, what it
    // uses.
    TestDefaults defaults;
    TestStore store;
    LibrarySyncController syncer{nullptr, &store.context(), &*defaults};
    ShortcutRunner runner{nullptr, [](const QUrl&) {}};
    IconFormatUpgrades upgrades{&store.context(), &*defaults};
    SharedLibraryServices services{syncer, runner, upgrades};
};

TEST_F(SharedServicesTest, FailureMessageIsTheSyncControllersOwn)
{
    // Watches the services although the error is set on the controller, so the count of 2 covers
    // one forwarded change and one clearing made through the services.
    QSignalSpy spy(&services, &LibraryServices::lastErrorChanged);
    syncer.setLastError(QString("The Shortcuts app did not answer."));
    EXPECT_EQ(services.lastError(), QString("The Shortcuts app did not answer."));
    services.setLastError(std::nullopt);
    EXPECT_FALSE(syncer.lastError().has_value());
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(SharedServicesTest, CallbackOutcomesReachTheBanner)
{
    // Built before the callback, so the banner has to pick up an outcome that arrives later.
    OutcomeBanner banner(services);
    runner.handleCallbackURL("pavorin://run-error?name=Backup&errorMessage=Disk%20full");
    // Must stop the test on failure, as the next lines dereference the optional.
    ASSERT_TRUE(services.latestOutcome().has_value());
    EXPECT_EQ(services.latestOutcome()->shortcutName, "Backup");
    EXPECT_EQ(services.latestOutcome()->error, QString("Disk full"));
    EXPECT_TRUE(banner.state().shows(services.latestOutcome()));
    EXPECT_EQ(banner.titleLabel()->text(), "Backup failed");
    EXPECT_EQ(banner.detailLabel()->text(), "Disk full");
}

TEST_F(SharedServicesTest, LaunchUpgradesFinishOnAnEmptyStore)
{
    bool done = false;
    // The callback may come later, so the wait below keeps events running for up to two seconds.
    services.runLaunchUpgrades([&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
}

TEST_F(SharedServicesTest, HelperAndIconItemsReachTheSyncController)
{
    // A folder without the helper file makes the install fail with the not-bundled message. The
    // directories are static, so they are reset straight after the call.
    QTemporaryDir empty;
    HelperShortcut::setResourceDirectories({empty.path()});
    services.installHelperShortcut();
    HelperShortcut::setResourceDirectories({});
    EXPECT_EQ(syncer.lastError(), HelperShortcut::notBundledMessage());

    syncer.setIconFetchBlocked(true);
    services.queueMissingIcons(); // only queues, and not while blocked
    EXPECT_TRUE(syncer.iconFetchBlocked());
    services.refetchAllIcons(); // the retry lifts the block
    EXPECT_FALSE(syncer.iconFetchBlocked());
}
