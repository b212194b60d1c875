/*
 * Takes IntentRegistry from registering a declaration to receiving its outcome, on the calling
 * thread and from a second one. Most tests register the intent built by echoIntent, whose perform
 * logs each name in a list the test owns, so that list shows which calls got past the registry's
 * checks. The threaded tests call performAndWait from a std::thread while the main thread keeps
 * its event loop turning, because the work itself runs there. Lists and flags are captured by
 * pointer or reference and must outlive the calls that use them.
 */
#include "platform/Intents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// An intent of two parameters that records its calls and answers "title:name".
IntentDeclaration echoIntent(QStringList* calls, QList<Qt::HANDLE>* threads = nullptr, int delayMs = 0)
{
    IntentDeclaration d;
    d.identifier = QStringLiteral("EchoIntent");
    d.title = QStringLiteral("Echo");
    // The fourth value of each entry says whether the parameter is optional: name is required,
    // count may be left out.
    d.parameters = {
        {QStringLiteral("name"), QStringLiteral("Name"), IntentValueType::Text, false, {}, false, {}},
        {QStringLiteral("count"), QStringLiteral("Count"), IntentValueType::Integer, true, IntentParameter::Input::Stepper,
         false, {}},
    };
    d.result = IntentValueType::Text;
    d.summary = IntentParameterSummary{QStringLiteral("Echo ${name} ${count} times"), {QStringLiteral("count")}};
    d.perform = [calls, threads, delayMs](const IntentArguments& args, IntentCompletion done) {
        // Callers pass arguments under the title "Name", but they arrive here under the identifier
        // "name". std::get throws on a value of another type, so this line relies on the registry
        // having checked the type first.
        const QString name = std::get<QString>(args.value(QStringLiteral("name")));
        calls->append(name);
        if (threads)
            threads->append(QThread::currentThreadId());
        // Captures copies, since with a delay it runs after this perform has returned and its
        // arguments are gone.
        auto finish = [done, name] { done(IntentOutcome::success(IntentValue(QStringLiteral("echo:") + name))); };
        if (delayMs > 0)
            QTimer::singleShot(delayMs, finish); // finishes later, from the event loop
        else
            finish();
    };
    return d;
}

// Only for intents that answer before perform returns: the callback writes to a local, which a
// later answer would find gone. If no answer came, the check fails and a failure outcome is
// returned so that the caller can carry on.
IntentOutcome performNow(IntentRegistry& registry, const QString& title, const QHash<QString, IntentValue>& args)
{
    std::optional<IntentOutcome> result;
    registry.perform(title, args, [&](IntentOutcome o) { result = std::move(o); });
    EXPECT_TRUE(result.has_value());
    return result.value_or(IntentOutcome::failure(QStringLiteral("no outcome")));
}

TEST(IntentRegistry, PerformChecksArgumentsAgainstTheDeclaration)
{
    IntentRegistry registry;
    QStringList calls;
    registry.registerIntent(echoIntent(&calls));
    const auto name = QStringLiteral("Name");

    struct Case {
        const char* what;
        QString title;
        QHash<QString, IntentValue> args;
        std::optional<QString> error; // none: succeeds
    };
    const QList<Case> cases{
        {"all present", QStringLiteral("Echo"), {{name, QStringLiteral("a")}, {QStringLiteral("Count"), qint64(3)}}, {}},
        {"optional absent", QStringLiteral("Echo"), {{name, QStringLiteral("b")}}, {}},
        {"required absent", QStringLiteral("Echo"), {{QStringLiteral("Count"), qint64(3)}},
         QStringLiteral("\u201C" "Echo\u201D needs a value for \u201CName\u201D.")},
        {"wrong type", QStringLiteral("Echo"), {{name, qint64(1)}},
         QStringLiteral("The parameter \u201CName\u201D of \u201C" "Echo\u201D is of type text, not integer.")},
        {"unknown parameter", QStringLiteral("Echo"), {{name, QStringLiteral("c")}, {QStringLiteral("Colour"), QStringLiteral("red")}},
         QStringLiteral("\u201C" "Echo\u201D has no parameter \u201C" "Colour\u201D.")},
        {"unknown intent", QStringLiteral("Shout"), {}, QStringLiteral("The action \u201CShout\u201D isn't available.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IntentOutcome outcome = performNow(registry, c.title, c.args);
        // Comparing the optionals covers both directions: an empty one demands success, a text
        // demands exactly that message.
        EXPECT_EQ(outcome.error, c.error);
    }
    // Only the two valid calls reached the perform.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(IntentRegistry, RegisteringAgainReplacesByIdentifier)
{
    IntentRegistry registry;
    QStringList calls;
    registry.registerIntent(echoIntent(&calls));
    IntentDeclaration renamed = echoIntent(&calls);
    renamed.title = QStringLiteral("Echo Twice");
    // Same identifier, new title: the old title must stop finding the intent, or a renamed one
    // would answer to both.
    registry.registerIntent(renamed);
    ASSERT_EQ(registry.intents().size(), 1);
    EXPECT_FALSE(registry.intentTitled(QStringLiteral("Echo")));
    EXPECT_TRUE(registry.intentTitled(QStringLiteral("Echo Twice")));
    EXPECT_EQ(registry.intent(QStringLiteral("EchoIntent"))->title, QStringLiteral("Echo Twice"));

    registry.registerAppShortcut({QStringLiteral("EchoIntent"), {QStringLiteral("Echo")}, QStringLiteral("A"), {}});
    // The two shortcuts differ only in their short title, so a single entry titled "B" means the
    // later one took the earlier one's place.
    registry.registerAppShortcut({QStringLiteral("EchoIntent"), {QStringLiteral("Echo")}, QStringLiteral("B"), {}});
    ASSERT_EQ(registry.appShortcuts().size(), 1);
    EXPECT_EQ(registry.appShortcuts().front().shortTitle, QStringLiteral("B"));
}

TEST(IntentRegistry, SummaryAndPhraseTexts)
{
    QStringList calls;
    const IntentDeclaration d = echoIntent(&calls);
    // Here the arguments are keyed by identifier, to match the ${name} placeholders, and not by
    // title as in perform.
    EXPECT_EQ(IntentRegistry::summaryText(d, {{QStringLiteral("name"), QStringLiteral("Hi")}, {QStringLiteral("count"), qint64(2)}}),
              QStringLiteral("Echo Hi 2 times"));
    // A missing value becomes empty text and the spaces on both sides of it stay, hence the two
    // spaces before "times".
    EXPECT_EQ(IntentRegistry::summaryText(d, {{QStringLiteral("name"), QStringLiteral("Hi")}}), QStringLiteral("Echo Hi  times"));
    EXPECT_EQ(IntentRegistry::expandedPhrase(QStringLiteral("Finish ") + applicationNameToken + QStringLiteral(" sync"),
                                             QStringLiteral("Pavorin")),
              QStringLiteral("Finish Pavorin sync"));
}

TEST(IntentRegistry, PerformAndWaitRunsOnTheMainThreadInCallOrder)
{
    IntentRegistry registry;
    QStringList calls;
    QList<Qt::HANDLE> threads;
    // Each call finishes later from the main loop, so a caller that did not wait would overtake.
    registry.registerIntent(echoIntent(&calls, &threads, 20));
    const Qt::HANDLE mainThread = QThread::currentThreadId();

    QStringList results;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 0; i < 5; ++i) {
            const IntentOutcome o = registry.performAndWait(QStringLiteral("Echo"), {{QStringLiteral("Name"), QString::number(i)}});
            // Only the caller thread touches this list until it is joined; the main thread reads
            // it afterwards.
            results.append(o.ok() ? std::get<QString>(*o.value) : *o.error);
        }
        done = true;
    });
    // The main thread stays free meanwhile: a timer of its own fires while the calls wait.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    // Waiting this way keeps handling events, which is what runs the performs and their 20 ms
    // timers. A bare join here would hang, with each thread waiting for the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    caller.join();

    EXPECT_EQ(calls, (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(results, (QStringList{"echo:0", "echo:1", "echo:2", "echo:3", "echo:4"}));
    for (Qt::HANDLE t : threads)
        EXPECT_EQ(t, mainThread);
    EXPECT_GT(ticks, 0);
}

TEST(IntentRegistry, PerformAndWaitRefusesTheMainThread)
{
    IntentRegistry registry;
    QStringList calls;
    registry.registerIntent(echoIntent(&calls));
    // Waiting on the main thread would block the very loop that runs performs, so the call must
    // fail at once. The empty list shows the perform was not even started, though this intent
    // would have answered without delay.
    const IntentOutcome o = registry.performAndWait(QStringLiteral("Echo"), {{QStringLiteral("Name"), QStringLiteral("x")}});
    EXPECT_FALSE(o.ok());
    EXPECT_TRUE(calls.isEmpty());
}

TEST(IntentRegistry, AWaitingCallerIsReleasedWhenTheRegistryGoes)
{
    auto registry = std::make_unique<IntentRegistry>();
    IntentDeclaration never;
    never.identifier = QStringLiteral("Never");
    never.title = QStringLiteral("Never");
    std::atomic<bool> reached{false};
    never.perform = [&reached](const IntentArguments&, IntentCompletion) { reached = true; }; // never answers
    registry->registerIntent(never);

    std::atomic<bool> done{false};
    std::optional<IntentOutcome> outcome;
    // The thread gets a plain pointer so that it shares no ownership and the reset below really
    // destroys the registry during the call.
    IntentRegistry* raw = registry.get();
    std::thread caller([&] {
        outcome = raw->performAndWait(QStringLiteral("Never"), {});
        done = true;
    });
    // Let the call reach the perform, then take the registry away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, 5000));
    registry.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    caller.join();
    // The released caller must get a real outcome, and a failed one, since the intent gave no
    // answer.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok());
}

} // namespace
