// The bridge against the stand-in Shortcuts app: the two agree on the wire format (scripts and
// string literals), and runs that take time hold the queue while the caller keeps working.

#include "integration/ShortcutsEventsBridge.h"
#include "ProcessUntil.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class BridgeWithStandIn : public ::testing::Test {
protected:
    // Replaces the library file as a whole. Tests call it before their first request to the
    // bridge.
    void writeLibrary(const QJsonObject& root)
    {
        QFile f(dir.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    }

    // Makes a callback call look synchronous by turning the event loop until the result is there.
    // The optional marks arrival and spares R a default constructor.
    template <class R, class Call>
    R await(Call call)
    {
        std::optional<R> result;
        call([&](R r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(processUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }

    ShortcutsEventsBridge::RunResult runNamed(const QString& name)
    {
        return await<ShortcutsEventsBridge::RunResult>([&](auto done) { bridge.runNamed(name, &context, done); });
    }
    // A null input means a run without input. With an empty id the shortcut is found by its name.
    ShortcutsEventsBridge::RunResult run(const QString& id, const QString& name, const std::optional<QString>& input)
    {
        return await<ShortcutsEventsBridge::RunResult>([&](auto done) { bridge.run(id, name, input, &context, done); });
    }
    ShortcutsEventsBridge::LibraryResult fetchLibrary()
    {
        return await<ShortcutsEventsBridge::LibraryResult>([&](auto done) { bridge.fetchLibrary(&context, done); });
    }

    QTemporaryDir dir;
    std::shared_ptr<StandInShortcutsApp> app = std::make_shared<StandInShortcutsApp>(dir.path());
    ShortcutsEventsBridge bridge{app};
    QObject context;
};

TEST_F(BridgeWithStandIn, FetchesTheSampleLibrary)
{
    ASSERT_TRUE(installSampleShortcutsLibrary(dir.path()));
    const auto result = fetchLibrary();
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    // The count and the values below are those of the sample library, so editing the sample means
    // editing them here.
    ASSERT_EQ(result.value().size(), 12);
    const ShortcutSnapshot& first = result.value().first();
    EXPECT_EQ(first.name, QStringLiteral("Morning Report"));
    EXPECT_EQ(first.colorHex, QStringLiteral("#F28C28"));
    EXPECT_EQ(first.folderName, QStringLiteral("Daily"));
    EXPECT_EQ(first.actionCount, 9);
    EXPECT_FALSE(first.subtitle.isEmpty());

    std::optional<ShortcutsEventsBridge::IconResult> icon;
    bridge.iconData(first.identifier, &context, [&](auto r) { icon.emplace(std::move(r)); });
    ASSERT_TRUE(processUntil([&] { return icon.has_value(); }));
    ASSERT_TRUE(icon->ok());
    // Two levels are checked: ok says that the request worked, and the value inside may still be
    // empty when a shortcut has no icon.
    ASSERT_TRUE(icon->value());
    EXPECT_TRUE(icon->value()->startsWith("\x89PNG"));

    // This sample shortcut is meant to fail. Its own message must come through, with the error
    // number added in brackets.
    const auto failing = runNamed(QStringLiteral("Backup Photos"));
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().description(), QStringLiteral("The backup drive isn't connected. (-1)"));
}

// Names and inputs that need quoting reach the stand-in unchanged: the bridge's quoting and
// the stand-in's own literal reader agree.
struct TrickyName {
    // Lets GoogleTest name a failing case by its label; without it the struct would be printed as
    // raw bytes.
    friend void PrintTo(const TrickyName& c, std::ostream* os) { *os << c.label; }
    const char* label;
    QString text;
};

// A separate suite, so that the tests on the plain fixture run once and not again for each name.
class BridgeQuotingRoundTrip : public BridgeWithStandIn, public ::testing::WithParamInterface<TrickyName> {};

TEST_P(BridgeQuotingRoundTrip, NameAndInputArriveUnchanged)
{
    const QString tricky = GetParam().text;
    // Name, identifier and input all carry the tricky text, and the brackets in the output show
    // any character lost or added at the ends: the input "two" would come back as "[two]".
    writeLibrary({{QStringLiteral("shortcuts"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), tricky + QStringLiteral("-id")},
                                          {QStringLiteral("name"), tricky},
                                          {QStringLiteral("acceptsInput"), true},
                                          {QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QStringLiteral("[{input}]")}}}}}}});
    const auto byName = run(QString(), tricky, tricky);
    ASSERT_TRUE(byName.ok()) << byName.error().description().toStdString();
    EXPECT_EQ(byName.value(), QStringLiteral("[") + tricky + QStringLiteral("]"));
    // No shortcut is called "unused", so a successful run must have found its target by the
    // identifier.
    const auto byID = run(tricky + QStringLiteral("-id"), QStringLiteral("unused"), tricky);
    ASSERT_TRUE(byID.ok()) << byID.error().description().toStdString();
    EXPECT_EQ(byID.value(), QStringLiteral("[") + tricky + QStringLiteral("]"));
}

// The labels become part of the test names, where GoogleTest accepts only letters, digits and
// underscores. Two pairs matter most: a backslash followed by n must stay two characters while a
// real line break stays one, and a quote followed by " with input " would end the literal early if
// it weren't escaped.
INSTANTIATE_TEST_SUITE_P(Names, BridgeQuotingRoundTrip,
                         ::testing::Values(TrickyName{"quotes", QStringLiteral("Say \"hi\"")},
                                           TrickyName{"backslash", QStringLiteral("back\\slash")},
                                           TrickyName{"backslashQuote", QStringLiteral("\\\"")},
                                           TrickyName{"escapedN", QStringLiteral("\\n is not a line break")},
                                           TrickyName{"lineBreakAndTab", QStringLiteral("two\nlines\tand tab")},
                                           TrickyName{"unicode", QStringLiteral("Caf\u00e9 \u2603 \U0001F600")},
                                           TrickyName{"clauseInside", QStringLiteral("\" with input \"")},
                                           TrickyName{"trailingBackslash", QStringLiteral("trailing \\")}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(BridgeWithStandIn, ARunRefusedByIdentifierIsRetriedByName)
{
    writeLibrary({{QStringLiteral("shortcuts"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("ID")},
                                          {QStringLiteral("name"), QStringLiteral("Named")},
                                          {QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QStringLiteral("ran {input}")}}}}}},
                  {QStringLiteral("errors"), QJsonObject{{QStringLiteral("runById"), -10004}}}});
    const auto result = run(QStringLiteral("ID"), QStringLiteral("Named"), QStringLiteral("x"));
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result.value(), QStringLiteral("ran x"));
    // One recorded run means that the refused attempt didn't execute the shortcut, so the retry
    // causes no second effect. The input has to survive the retry as well.
    ASSERT_EQ(app->runs().size(), 1);
    EXPECT_EQ(app->runs().first().input, QStringLiteral("x"));
}

TEST_F(BridgeWithStandIn, ADamagedLibraryIsAClearError)
{
    QFile f(dir.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This is valid JSON of the wrong shape, with a number as the identifier and no name, so the
    // library's own checks must refuse it.
    f.write("{\"shortcuts\": [{\"id\": 1}]}");
    f.close();
    const auto result = fetchLibrary();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isScript(StandInShortcutsApp::damagedLibraryError));
    EXPECT_TRUE(result.error().description().startsWith(QStringLiteral("Shortcuts couldn't read its library: ")));
}

TEST_F(BridgeWithStandIn, ASlowRunHoldsTheQueueWhileTheCallerKeepsWorking)
{
    writeLibrary({{QStringLiteral("shortcuts"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("SLOW")},
                                          {QStringLiteral("name"), QStringLiteral("Slow")},
                                          {QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QStringLiteral("done")},
                                                                              {QStringLiteral("delayMs"), 300}}}}}}});
    QStringList order;
    int ticksBeforeRunEnded = 0;
    int ticks = 0;
    QTimer timer;
    // Ticks count only while the event loop turns, so they reveal a caller blocked by the run.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // The run is started first and takes 300 ms. The fetch below is queued behind it and, though
    // quick, must finish second.
    bridge.run(QStringLiteral("SLOW"), QStringLiteral("Slow"), std::nullopt, &context, [&](auto r) {
        ticksBeforeRunEnded = ticks;
        order << (r.ok() ? *r.value() : QStringLiteral("error"));
    });
    bridge.fetchLibrary(&context, [&](auto r) { order << QStringLiteral("library %1").arg(r.ok() ? r.value().size() : -1); });
    ASSERT_TRUE(processUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("done"), QStringLiteral("library 1")}));
    // A 5 ms timer could tick about 60 times in 300 ms. Asking for 3 keeps the test steady on a
    // busy machine and still fails if the caller was blocked.
    EXPECT_GE(ticksBeforeRunEnded, 3) << "the caller's event loop turned while the run held the queue";
}

} // namespace
