// Quitting while scripts run: the bridge's work ends before the program's static objects go, a
// stand-in run that takes its time is cancelled, a script that will not end is abandoned and
// the process ends all the same, and no answer arrives once the window has closed.

#include "app/PavorinApp.h"
#include "integration/ShortcutsEventsBridge.h"
#include "platform/ScriptHost.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

// Far more than a quit may take, so only a quit that waits for the script runs into it.
constexpr auto didNotEnd = std::chrono::seconds(60);

// Answers after a while, as a shortcut that takes its time does.
class SlowHost : public ScriptHost {
public:
    explicit SlowHost(std::atomic<bool>& answered) : m_answered(answered) {}
    ScriptHostResult execute(const QString&) override
    {
        QThread::msleep(300);
        ScriptHostResult result = ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("done")));
        m_answered = true;
        return result;
    }

private:
    std::atomic<bool>& m_answered;
};

// A script that ignores the cancel and runs until the test lets it go.
class StuckHost : public ScriptHost {
public:
    ScriptHostResult execute(const QString&) override
    {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("late")));
    }
    bool waitUntilStarted()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, didNotEnd, [this] { return m_started; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_released = false;
};

// The program's static objects go right after: a script still running then would use them
// while they are taken apart.
TEST(Shutdown, BackgroundWorkHasEndedWhenTheStopReturns)
{
    std::atomic<bool> answered = false;
    ShortcutsEventsBridge::setShared(std::make_unique<ShortcutsEventsBridge>(std::make_shared<SlowHost>(answered)));
    QObject context;
    ShortcutsEventsBridge::shared().runNamed(QStringLiteral("Slow"), &context, [](ShortcutsEventsBridge::RunResult) {});
    QThread::msleep(50); // the script is under way
    EXPECT_TRUE(PavorinApp::stopBackgroundWork());
    EXPECT_TRUE(answered);
}

// A stand-in shortcut that would take ten minutes is cancelled by the quit, and its answer,
// which comes after the window closed, reaches no one.
TEST(Shutdown, QuittingCancelsAStandInRunThatTakesItsTime)
{
    QTemporaryDir folder;
    QFile library(folder.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.write(R"({"shortcuts": [{"id": "S", "name": "Sleeper", "run": {"delayMs": 600000, "output": "awake"}}]})");
    library.close();
    auto app = std::make_shared<StandInShortcutsApp>(folder.path());
    ShortcutsEventsBridge::setShared(std::make_unique<ShortcutsEventsBridge>(app));
    QObject context;
    int answers = 0;
    ShortcutsEventsBridge::shared().runNamed(QStringLiteral("Sleeper"), &context, [&](ShortcutsEventsBridge::RunResult) { ++answers; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->runs().size() == 1; }, 10000)); // it sleeps now

    auto stopped = std::async(std::launch::async, [] { return PavorinApp::stopBackgroundWork(); });
    ASSERT_EQ(stopped.wait_for(didNotEnd), std::future_status::ready) << "the quit waited for the run";
    EXPECT_TRUE(stopped.get()) << "the cancelled run ended";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
}

// A script that does not end when asked is left behind: the stop returns, and nothing of it
// arrives later.
TEST(Shutdown, AScriptThatWillNotEndIsAbandoned)
{
    auto host = std::make_shared<StuckHost>();
    ShortcutsEventsBridge::setShared(std::make_unique<ShortcutsEventsBridge>(host));
    QObject context;
    int answers = 0;
    ShortcutsEventsBridge::shared().runNamed(QStringLiteral("Stuck"), &context, [&](ShortcutsEventsBridge::RunResult) { ++answers; });
    ASSERT_TRUE(host->waitUntilStarted());

    auto stopped = std::async(std::launch::async, [] { return ShortcutsEventsBridge::shutDownShared(std::chrono::milliseconds(100)); });
    ASSERT_EQ(stopped.wait_for(didNotEnd), std::future_status::ready) << "the quit waited for the script";
    std::unique_ptr<ShortcutsEventsBridge> abandoned = stopped.get();
    ASSERT_NE(abandoned, nullptr) << "the script still runs, so its bridge is handed back";

    host->release();
    abandoned.reset(); // the script is over now: its thread ends
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
}

constexpr const char* childVariable = "PAVORIN_SHUTDOWN_CHILD";

// Run by the test below in a process of its own: a script that will not end, then the end of
// the program's run.
TEST(ShutdownChild, DISABLED_EndsWhileAScriptRuns)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "run by Shutdown.TheProcessEndsWhileAScriptWillNotEnd";
    auto host = std::make_shared<StuckHost>();
    ShortcutsEventsBridge::setShared(std::make_unique<ShortcutsEventsBridge>(host));
    QObject context;
    ShortcutsEventsBridge::shared().runNamed(QStringLiteral("Stuck"), &context, [](ShortcutsEventsBridge::RunResult) {});
    ASSERT_TRUE(host->waitUntilStarted());
    PavorinApp::finish(7);
    ADD_FAILURE() << "the program's run went on while its script runs";
}

TEST(Shutdown, TheProcessEndsWhileAScriptWillNotEnd)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ShutdownChild.DISABLED_EndsWhileAScriptRuns")});
    ASSERT_TRUE(child.waitForStarted(int(std::chrono::milliseconds(didNotEnd).count())));
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(didNotEnd).count()));
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the process lingered";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7) << child.readAll().toStdString();
}

} // namespace
