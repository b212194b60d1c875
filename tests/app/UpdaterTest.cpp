/*
 * Drives the updater against feeds written to local files and reads back what it would have shown
 * to the user. Each test builds its updaters from one set of options: a settings file of the
 * fixture's own, a running version fixed at 1.2.0, and a callback that collects results in a list.
 * A manual check counts only after the updater has been started and the event loop has run, so the
 * tests wait for canCheckForUpdates before they ask.
 */
#include "app/AppUpdater.h"
#include "platform/Updater.h"

#include "TestDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct UpdaterFixture : ::testing::Test {
    TestDefaults dir;
    QList<Updater::CheckResult> shown;

    Updater::Options options(const QUrl& feed = {})
    {
        Updater::Options o;
        o.settingsPath = dir.path("Updater.ini");
        o.feedURL = feed;
        o.currentVersion = QVersionNumber(1, 2, 0);
        // The callback holds the fixture itself, so no updater may outlive it; as locals of the
        // test bodies they are destroyed first.
        o.present = [this](const Updater::CheckResult& r) { shown << r; };
        return o;
    }
    // Each call overwrites the same feed.json, so one feed must have been read before the next is
    // written. The file is closed, and with it flushed, when f goes out of scope.
    QUrl feedFile(const QByteArray& body)
    {
        const QString path = dir.path("feed.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        return QUrl::fromLocalFile(path);
    }
};
} // namespace

TEST_F(UpdaterFixture, CanCheckArrivesFromTheEventLoopAfterStart)
{
    AppUpdater updater(options());
    QSignalSpy spy(&updater, &AppUpdater::canCheckForUpdatesChanged);
    EXPECT_TRUE(updater.controller().isStarted());
    EXPECT_FALSE(updater.canCheckForUpdates()); // not before the event loop has run
    ASSERT_TRUE(spy.wait(1000));
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(UpdaterFixture, AutomaticCheckSettingIsTheUpdatersOwnAndPersists)
{
    {
        // The block destroys this updater, so the second one can know the setting only from the
        // file.
        AppUpdater updater(options());
        EXPECT_FALSE(updater.automaticallyChecksForUpdates());
        QSignalSpy spy(&updater, &AppUpdater::automaticallyChecksForUpdatesChanged);
        updater.setAutomaticallyChecksForUpdates(true);
        // Setting the same value again must not signal, hence a count of 1 for two calls.
        updater.setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(spy.count(), 1);
    }
    AppUpdater again(options());
    EXPECT_TRUE(again.automaticallyChecksForUpdates());
    EXPECT_FALSE(dir->contains("automaticallyChecksForUpdates")); // not the application's preferences
}

TEST_F(UpdaterFixture, CheckResultsPerFeed)
{
    struct Case { const char* name; std::optional<QByteArray> feed; Updater::CheckResult::Kind kind; const char* inMessage; };
    // Versions compare part by part: 1.1.9 is older than 1.2.0 because 1 < 2 in the second part,
    // whatever the third says.
    const Case cases[] = {
        {"no feed", std::nullopt, Updater::CheckResult::Kind::noFeed, "no update feed"},
        {"newer", QByteArray(R"({"version":"1.3.0","notes":"Faster sync.","downloadURL":"https://example.org/p.deb"})"),
         Updater::CheckResult::Kind::updateAvailable, "Pavorin 1.3.0 is now available; you have 1.2.0."},
        {"same", QByteArray(R"({"version":"1.2.0"})"), Updater::CheckResult::Kind::upToDate, "1.2.0 is currently the newest"},
        {"older", QByteArray(R"({"version":"1.1.9"})"), Updater::CheckResult::Kind::upToDate, "newest"},
        {"garbage", QByteArray("<html>"), Updater::CheckResult::Kind::failed, "not readable"},
        {"no version", QByteArray(R"({"notes":"x"})"), Updater::CheckResult::Kind::failed, "not readable"},
    };
    for (const Case& c : cases) {
        shown.clear();
        Updater updater(options(c.feed ? feedFile(*c.feed) : QUrl()));
        updater.startUpdater();
        QTRY_VERIFY_WITH_TIMEOUT(updater.canCheckForUpdates(), 1000);
        updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 1000);
        EXPECT_EQ(shown[0].kind, c.kind) << c.name;
        EXPECT_TRUE(shown[0].message.contains(c.inMessage)) << c.name << ": " << shown[0].message.toStdString();
        EXPECT_TRUE(updater.canCheckForUpdates()) << c.name;
    }
}

TEST_F(UpdaterFixture, RefusesPlainHttpFeedsAndIgnoresChecksBeforeStart)
{
    Updater updater(options(QUrl("http://example.org/feed.json")));
    updater.checkForUpdates(); // not started: no check possible
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    updater.startUpdater();
    QTRY_VERIFY_WITH_TIMEOUT(updater.canCheckForUpdates(), 1000);
    updater.checkForUpdates();
    // No waiting here: the refusal is presented within checkForUpdates itself.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, Updater::CheckResult::Kind::failed);
    EXPECT_TRUE(shown[0].message.contains("https"));
}

TEST_F(UpdaterFixture, BackgroundCheckSpeaksOnlyWhenSomethingIsNew)
{
    {
        // Written to the settings file both updaters below read, so each checks by itself once
        // started.
        Updater prefs(options());
        prefs.setAutomaticallyChecksForUpdates(true);
    }
    Updater same(options(feedFile(R"({"version":"1.2.0"})")));
    QSignalSpy finished(&same, &Updater::checkFinished);
    same.startUpdater();
    // Silence proves something only after the check has ended, so the test waits for its end and
    // not for a result.
    ASSERT_TRUE(finished.wait(1000));
    EXPECT_TRUE(shown.isEmpty());

    Updater newer(options(feedFile(R"({"version":"2.0"})")));
    newer.startUpdater();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 1000);
    EXPECT_FALSE(shown[0].userInitiated);
}
