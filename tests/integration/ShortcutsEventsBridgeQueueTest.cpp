// The bridge's operations against a scripted fake host: which scripts run, in which order,
// on which thread, the retry by name, and that the caller's thread keeps working meanwhile.

#include "integration/ShortcutsEventsBridge.h"
#include "ProcessUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace {

// Answers each script from a table of answers; can hold the queue until the test opens a gate.
class FakeHost : public ScriptHost {
public:
    // Runs on the bridge's queue thread. The script and its thread are recorded before the wait at
    // the gate, so a script that is being held already counts as started for waitForScripts().
    ScriptHostResult execute(const QString& source) override
    {
        std::unique_lock lock(m_mutex);
        m_scripts.append(source);
        m_threads.append(QThread::currentThread());
        m_started.notify_all();
        // Waiting releases the mutex, so the test can still read the records, set answers and open
        // the gate while a script is held. The predicate lets an open gate pass at once and covers
        // spurious wake-ups.
        m_gateChanged.wait(lock, [this] { return m_open; });
        // Looked up after the gate, by the full source text. A script that differs from the
        // expected one in a single character therefore gets the fallback, which makes a wrong text
        // visible in the result.
        if (m_answers.contains(source))
            return m_answers.value(source);
        return m_fallback;
    }

    void answer(const QString& source, ScriptHostResult result)
    {
        std::lock_guard lock(m_mutex);
        // Replaces an earlier answer for the same source, so a test can let a script fail first
        // and succeed later.
        m_answers.insert(source, std::move(result));
    }
    void setFallback(ScriptHostResult result)
    {
        std::lock_guard lock(m_mutex);
        m_fallback = std::move(result);
    }
    // Must come before the script that is to be held is queued; a script already past the wait
    // isn't stopped.
    void closeGate()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void openGate()
    {
        {
            // The inner scope releases the mutex before the notification, so the woken queue
            // thread can take it without waiting for this one.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_gateChanged.notify_all();
    }
    // Counts scripts that have started, not finished. It blocks the caller without turning its
    // event loop, so no completion arrives there meanwhile, and gives false after ten seconds.
    bool waitForScripts(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_started.wait_for(lock, std::chrono::seconds(10), [&] { return m_scripts.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can go through it while the queue thread
    // appends.
    QStringList scripts() const
    {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }
    QList<QThread*> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    // Guards all the fields below, which the test's thread and the queue thread share; mutable so
    // that the const getters can lock it.
    mutable std::mutex m_mutex;
    // Wakes the test when a script starts; m_gateChanged wakes the queue thread when the gate
    // opens.
    std::condition_variable m_started;
    std::condition_variable m_gateChanged;
    bool m_open = true;
    QHash<QString, ScriptHostResult> m_answers;
    ScriptHostResult m_fallback = ScriptHostResult::ofReply(EventDescriptor::null());
    QStringList m_scripts;
    // Same index as in m_scripts. The pointers are for comparing; following one needs the thread
    // to be alive still.
    QList<QThread*> m_threads;
};

class BridgeOperations : public ::testing::Test {
protected:
    // Shared with the bridge, so the test can set answers and read the records while the bridge
    // uses the same host.
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::unique_ptr<ShortcutsEventsBridge> bridge = std::make_unique<ShortcutsEventsBridge>(host);
    // Completions are tied to this object and arrive on the thread it lives on, here the test's.
    QObject context;
};

TEST_F(BridgeOperations, ScriptsRunOffTheCallersThreadAndRepliesComeBackOnIt)
{
    // Without a matching script the fallback would give a null reply and no output, so "Hi" also
    // proves that runNamed() sends the by-name script with no input clause.
    host->answer(ShortcutsEventsBridge::runByNameScript(QStringLiteral("Hello"), QString()),
                 ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("Hi"))));
    // Empty until the completion runs, so it serves as the signal for processUntil() as well as
    // the result.
    std::optional<ShortcutsEventsBridge::RunResult> result;
    QThread* completionThread = nullptr;
    bridge->runNamed(QStringLiteral("Hello"), &context, [&](ShortcutsEventsBridge::RunResult r) {
        completionThread = QThread::currentThread();
        result.emplace(std::move(r));
    });
    EXPECT_FALSE(result) << "the completion never runs before the call returns";
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value(), std::optional<QString>(QStringLiteral("Hi")));
    EXPECT_EQ(completionThread, QThread::currentThread());
    ASSERT_EQ(host->threads().size(), 1);
    EXPECT_NE(host->threads().first(), QThread::currentThread());
    EXPECT_EQ(host->threads().first()->objectName(), bridge->queueLabel());
    EXPECT_TRUE(bridge->queueLabel().endsWith(QStringLiteral(".shortcuts-events")));
}

TEST_F(BridgeOperations, ScriptsRunOneAtATimeInOrderWhileTheCallerKeepsWorking)
{
    host->closeGate();
    // Touched by the completions and the test on one thread, so it needs no lock.
    QStringList finished;
    bridge->runNamed(QStringLiteral("Slow"), &context, [&](auto) { finished << QStringLiteral("run"); });
    bridge->fetchLibrary(&context, [&](auto) { finished << QStringLiteral("library"); });
    bridge->iconData(QStringLiteral("A"), &context, [&](auto) { finished << QStringLiteral("icon"); });
    // Without this wait the checks below could run before any script had started, and the count of
    // one would fail.
    ASSERT_TRUE(host->waitForScripts(1));

    // The first script holds the queue; the caller's event loop still turns.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // Five ticks need a turning event loop: had the call blocked this thread until the script
    // ended, the gate would never open.
    EXPECT_TRUE(processUntil([&] { return ticks >= 5; }));
    EXPECT_EQ(host->scripts().size(), 1) << "nothing overtakes the running script";
    EXPECT_TRUE(finished.isEmpty());

    host->openGate();
    ASSERT_TRUE(processUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (QStringList{QStringLiteral("run"), QStringLiteral("library"), QStringLiteral("icon")}));
    EXPECT_EQ(host->scripts(),
              (QStringList{ShortcutsEventsBridge::runByNameScript(QStringLiteral("Slow"), QString()),
                           ShortcutsEventsBridge::libraryScript(), ShortcutsEventsBridge::iconScript(QStringLiteral("A"))}));
    const auto threads = host->threads();
    // One thread serves all three scripts; no new one is made per operation.
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
}

TEST_F(BridgeOperations, CompletionIsDroppedWhenTheContextIsGone)
{
    host->closeGate();
    bool called = false;
    auto shortLived = std::make_unique<QObject>();
    // X is held at the gate, so its context can be destroyed while the script is still running.
    bridge->runNamed(QStringLiteral("X"), shortLived.get(), [&](auto) { called = true; });
    bool laterCalled = false;
    // Y queues behind X and keeps a living context. As scripts finish in order, Y's completion
    // shows that X's turn has passed, and "called" can be checked without an arbitrary delay.
    bridge->runNamed(QStringLiteral("Y"), &context, [&](auto) { laterCalled = true; });
    ASSERT_TRUE(host->waitForScripts(1));
    shortLived.reset();
    host->openGate();
    ASSERT_TRUE(processUntil([&] { return laterCalled; }));
    EXPECT_FALSE(called);
}

struct RunCase {
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    QString identifier;
    std::optional<QString> input;
    // The answer to the first script; the second (if any) answers "second".
    ScriptHostResult firstAnswer;
    // Must have at least one entry: the first is also the key under which firstAnswer is stored. A
    // second entry means that a retry is expected.
    QStringList expectedScripts;
    std::optional<QString> expectedOutput;
    // When set, the run must fail with this number and expectedOutput is not looked at.
    std::optional<int> expectedErrorNumber;
};

// Contains quotes on purpose, so byName below also shows the escaping inside a complete script.
const QString name = QStringLiteral("Daily \"Log\"");
// Written out in full instead of built with the bridge's own functions, so an error in those can't
// hide in the expected text.
const QString byId = QStringLiteral("tell application \"Shortcuts Events\" to run shortcut id \"ID-1\"");
const QString byName = QStringLiteral("tell application \"Shortcuts Events\" to run shortcut \"Daily \\\"Log\\\"\"");
const QString withInput = QStringLiteral(" with input \"in\"");

class BridgeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(BridgeRun, ChoosesTheScriptAndRetriesByNameOnlyForTheSandboxRefusal)
{
    const RunCase& c = GetParam();
    auto host = std::make_shared<FakeHost>();
    ShortcutsEventsBridge bridge(host);
    // Answers whatever isn't the first expected script: the retry, but also a wrongly chosen first
    // script, which then shows up as "second".
    host->setFallback(ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("second"))));
    host->answer(c.expectedScripts.first(), c.firstAnswer);
    QObject context;
    std::optional<ShortcutsEventsBridge::RunResult> result;
    bridge.run(c.identifier, name, c.input, &context, [&](auto r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    // The exact list is compared, so an extra retry fails the test even when the output is right.
    EXPECT_EQ(host->scripts(), c.expectedScripts);
    if (c.expectedErrorNumber) {
        ASSERT_FALSE(result->ok());
        EXPECT_TRUE(result->error().isScript(*c.expectedErrorNumber));
    } else {
        ASSERT_TRUE(result->ok()) << result->error().description().toStdString();
        EXPECT_EQ(result->value(), c.expectedOutput);
    }
}

const ScriptHostResult firstText = ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("first")));

// An identifier that is empty or starts with "name:" leads to the by-name script, built from the
// name argument and not from the text after the colon. Only -10004 after a by-identifier script
// causes a retry, with the same input. The same number after a by-name script is passed on, as is
// -1728. An empty input adds no clause, and a null reply is a success without output.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeRun,
    ::testing::Values(
        RunCase{"byIdentifier", QStringLiteral("ID-1"), std::nullopt, firstText, {byId}, QStringLiteral("first"), {}},
        RunCase{"byIdentifierWithInput", QStringLiteral("ID-1"), QStringLiteral("in"), firstText, {byId + withInput},
                QStringLiteral("first"), {}},
        RunCase{"emptyInputNoClause", QStringLiteral("ID-1"), QString(), firstText, {byId}, QStringLiteral("first"), {}},
        RunCase{"emptyIdentifierByName", QString(), QStringLiteral("in"), firstText, {byName + withInput},
                QStringLiteral("first"), {}},
        RunCase{"placeholderByName", QStringLiteral("name:Daily"), std::nullopt, firstText, {byName},
                QStringLiteral("first"), {}},
        RunCase{"placeholderRefusedNoRetry", QStringLiteral("name:Daily"), std::nullopt,
                ScriptHostResult::ofError(-10004, QStringLiteral("refused")), {byName}, {}, -10004},
        RunCase{"sandboxRetriesByNameWithSameInput", QStringLiteral("ID-1"), QStringLiteral("in"),
                ScriptHostResult::ofError(-10004, QStringLiteral("refused")), {byId + withInput, byName + withInput},
                QStringLiteral("second"), {}},
        RunCase{"missingPassedOn", QStringLiteral("ID-1"), std::nullopt,
                ScriptHostResult::ofError(-1728, QStringLiteral("no such shortcut")), {byId}, {}, -1728},
        RunCase{"nullOutput", QStringLiteral("ID-1"), std::nullopt, ScriptHostResult::ofReply(EventDescriptor::null()),
                {byId}, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BridgeOperations, RetryByNameThatFailsAgainGivesTheSecondError)
{
    // The by-name retry has no answer of its own and gets this error; the first one, -10004, is
    // not what the caller sees.
    host->setFallback(ScriptHostResult::ofError(-1728, QStringLiteral("gone")));
    host->answer(byId, ScriptHostResult::ofError(-10004, QStringLiteral("refused")));
    std::optional<ShortcutsEventsBridge::RunResult> result;
    bridge->run(QStringLiteral("ID-1"), name, std::nullopt, &context, [&](auto r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), BridgeError::script(-1728, QStringLiteral("gone")));
    EXPECT_EQ(host->scripts().size(), 2);
}

TEST_F(BridgeOperations, ASourceThatMakesNoScriptIsAnUnexpectedReply)
{
    // Unlike ofError(), this carries no error number or message, so the bridge reports its general
    // unexpected-reply error instead of a script error.
    host->setFallback(ScriptHostResult::notAScript());
    std::optional<ShortcutsEventsBridge::IconResult> result;
    bridge->iconData(QStringLiteral("A"), &context, [&](auto r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), BridgeError::unexpectedReply());
}

TEST_F(BridgeOperations, AFailureLeavesNothingBehind)
{
    host->answer(ShortcutsEventsBridge::libraryScript(), ScriptHostResult::ofError(-600, QStringLiteral("down")));
    std::optional<ShortcutsEventsBridge::LibraryResult> first;
    bridge->fetchLibrary(&context, [&](auto r) { first.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return first.has_value(); }));
    ASSERT_FALSE(first->ok());
    EXPECT_EQ(first->error().description(), QStringLiteral("Shortcuts Events isn't available on this Mac."));

    // The first completion has arrived, so the earlier lookup is over and the new answer can only
    // affect the second fetch.
    host->answer(ShortcutsEventsBridge::libraryScript(),
                 ScriptHostResult::ofReply(EventDescriptor::list(QList<EventDescriptor>(8, EventDescriptor::list({})))));
    std::optional<ShortcutsEventsBridge::LibraryResult> second;
    bridge->fetchLibrary(&context, [&](auto r) { second.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(second->ok());
    EXPECT_TRUE(second->value().isEmpty());
}

TEST(BridgeLifetime, DestroyingTheBridgeDropsWaitingScripts)
{
    auto host = std::make_shared<FakeHost>();
    host->closeGate();
    auto bridge = std::make_unique<ShortcutsEventsBridge>(host);
    QObject context;
    int completions = 0;
    bridge->runNamed(QStringLiteral("A"), &context, [&](auto) { ++completions; });
    bridge->runNamed(QStringLiteral("B"), &context, [&](auto) { ++completions; });
    // A must be running before the bridge goes. Otherwise it could still be waiting and be dropped
    // along with B.
    ASSERT_TRUE(host->waitForScripts(1));
    // Waits for the running script; the waiting one never starts.
    QThread* opener = QThread::create([&] {
        // Gives reset() below time to begin, so B is dropped while A is held. A gate opened
        // earlier could let B start. A second thread has to open it because reset() blocks this
        // one until A has finished.
        QThread::msleep(20);
        host->openGate();
    });
    opener->start();
    bridge.reset();
    // A QThread must have finished before it is deleted.
    opener->wait();
    delete opener;
    // A's answer outlives the bridge because it is delivered to the context, but it still needs
    // this thread's event loop to turn.
    processUntil([&] { return completions >= 1; });
    EXPECT_EQ(host->scripts().size(), 1);
    EXPECT_EQ(completions, 1) << "the running script's answer still arrives; the dropped one's never does";
}

} // namespace
