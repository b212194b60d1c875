/*
 * Tests ShortcutRunner on top of a fake Shortcuts host, with the real bridge between them and a
 * test store for the items. A run is counted, saved and marked as running at once; the script's
 * answer comes later through the event loop, is published as the latest outcome, and then the mark
 * is cleared. Holding the host's answers lets a test look at the state between those steps.
 * Callback URLs and opening a shortcut are tested on the same runner, but they need no script
 * answer.
 */
#include "FakeShortcutsHost.h"

#include "integration/LibraryMerge.h"
#include "integration/ShortcutRunner.h"
#include "model/ShortcutItem.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

class ShortcutRunnerTest : public ::testing::Test {
protected:
    // The opener only records the URL, so no test launches another app. It appends to opened,
    // which is declared before runner and therefore already exists.
    ShortcutRunnerTest()
        : host(std::make_shared<FakeShortcutsHost>())
        , bridge(std::make_unique<ShortcutsEventsBridge>(host))
        , runner(bridge.get(), [this](const QUrl& url) { opened << url; })
    {
        // Filer is not in this library on purpose: the answers below go by name alone, so it can
        // still be run by name.
        host->setLibrary({{QStringLiteral("ID-1"), QStringLiteral("Echo")}, {QStringLiteral("ID-2"), QStringLiteral("Lister")}});
        // Echo gives back its input (nothing without); Lister a list; Filer a file; Failer an error.
        host->setRunAnswer([](const QString& name, const std::optional<QString>& input) {
            if (name == QStringLiteral("Echo"))
                return ScriptHostResult::ofReply(input ? EventDescriptor::text(*input) : EventDescriptor::null());
            // The null between the two texts checks that an empty list element adds no blank line
            // to the output: the result is "one\ntwo".
            if (name == QStringLiteral("Lister"))
                return ScriptHostResult::ofReply(EventDescriptor::list({EventDescriptor::text(QStringLiteral("one")),
                                                                       EventDescriptor::null(),
                                                                       EventDescriptor::text(QStringLiteral("two"))}));
            if (name == QStringLiteral("Filer"))
                return ScriptHostResult::ofReply(EventDescriptor::fileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/out.txt"))));
            // The runner does not show this message as it stands; the outcome reads "No such
            // shortcut (-1728)" instead.
            return ScriptHostResult::ofError(-1728, QStringLiteral("Can't get shortcut"));
        });
    }
    // A test that stops at a failed ASSERT may leave scripts held. This runs before the members
    // are destroyed, so the answers are let go while the bridge and the runner still exist.
    void TearDown() override { host->releaseAll(); }

    // The context takes ownership and the returned pointer is only borrowed. Saving here means
    // that any unsaved change seen later comes from the run itself.
    ShortcutItem* addItem(const QString& identifier, const QString& name)
    {
        auto* item = store.context().insert(std::make_unique<ShortcutItem>(identifier, name));
        store.context().save();
        return item;
    }
    // Starts one run and waits for both its outcome and the clearing of its mark. The outcome is
    // published first, so waiting for that alone could return while the item still counts as
    // running.
    bool runToEnd(ShortcutItem& item, const std::optional<QString>& input = std::nullopt)
    {
        QSignalSpy outcomes(&runner, &ShortcutRunner::latestOutcomeChanged);
        runner.run(item, input);
        return waitUntil([&] { return outcomes.count() == 1 && runner.runningIdentifiers().isEmpty(); });
    }

    TestStore store;
    std::shared_ptr<FakeShortcutsHost> host;
    // The runner keeps a plain pointer to the bridge. Members are destroyed in reverse order, so
    // the bridge has to stay declared before the runner.
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    QList<QUrl> opened;
    ShortcutRunner runner;
};

TEST_F(ShortcutRunnerTest, CountsTheRunBeforeTheScriptAndPublishesItsOutput)
{
    ShortcutItem* echo = addItem(QStringLiteral("ID-1"), QStringLiteral("Echo"));
    // From here on the answer is kept back, so the checks after run() see a run that has started
    // but not ended.
    host->hold();
    QSignalSpy running(&runner, &ShortcutRunner::runningIdentifiersChanged);
    runner.run(*echo, QStringLiteral("hello \"you\""));
    EXPECT_TRUE(runner.isRunning(QStringLiteral("ID-1")));
    EXPECT_EQ(echo->runCount(), 1);
    EXPECT_TRUE(echo->lastRunAt());
    EXPECT_FALSE(store.context().hasChanges()); // saved before the script runs
    EXPECT_FALSE(runner.latestOutcome());

    host->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return runner.runningIdentifiers().isEmpty(); }));
    ASSERT_TRUE(runner.latestOutcome());
    EXPECT_EQ(runner.latestOutcome()->shortcutName, QStringLiteral("Echo"));
    EXPECT_EQ(runner.latestOutcome()->output, std::optional<QString>(QStringLiteral("hello \"you\"")));
    EXPECT_FALSE(runner.latestOutcome()->error);
    EXPECT_FALSE(runner.latestOutcome()->id.isNull());
    // One change when the mark is set and one when it is cleared.
    EXPECT_EQ(running.count(), 2);
    // The shortcut is addressed by its identifier, and the quotes in the input are escaped with
    // backslashes so that they do not end the script's string. Echo then returns the text without
    // the backslashes, as checked above.
    EXPECT_EQ(host->scripts().last(), ShortcutsEventsBridge::runByIdentifierScriptPrefix + QStringLiteral("\"ID-1\" with input \"hello \\\"you\\\"\""));
}

struct RunCase {
    // Lets GoogleTest print the label for a failing case instead of the raw bytes of the struct.
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }
    // Also becomes the last part of the test's name, so labels have to be unique and may not
    // contain blanks or punctuation.
    const char* label;
    const char* identifier;
    const char* name;
    // Optional, so that a run without input and a run with an empty string are separate cases.
    std::optional<const char*> input;
    std::optional<const char*> output;
    bool failed;
};

class RunOutcomes : public ShortcutRunnerTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunOutcomes, BecomeOutcomes)
{
    const RunCase& c = GetParam();
    ShortcutItem* item = addItem(QString::fromUtf8(c.identifier), QString::fromUtf8(c.name));
    std::optional<QString> input;
    if (c.input) input = QString::fromUtf8(*c.input);
    ASSERT_TRUE(runToEnd(*item, input));
    const auto& outcome = *runner.latestOutcome();
    EXPECT_EQ(outcome.shortcutName, QString::fromUtf8(c.name));
    EXPECT_EQ(outcome.output, c.output ? std::optional<QString>(QString::fromUtf8(*c.output)) : std::nullopt);
    EXPECT_EQ(outcome.error.has_value(), c.failed);
    // Compared as a whole, because the text is what the user gets to read: the error number stays
    // in it, but the host's own wording does not.
    if (c.failed)
        EXPECT_EQ(outcome.error, std::optional<QString>(QStringLiteral("No such shortcut (-1728)")));
    EXPECT_EQ(item->runCount(), 1); // a failed run counts too
}

// An empty input leads to no output, just like a missing one. A file result becomes its local
// path. An empty identifier and one of the form "name:Filer" both end up running Filer by its
// name, while the unlisted ID-404 gives an error.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunOutcomes,
    ::testing::Values(RunCase{"noInput", "ID-1", "Echo", std::nullopt, std::nullopt, false},
                      RunCase{"emptyInputIsNoInput", "ID-1", "Echo", "", std::nullopt, false},
                      RunCase{"textInput", "ID-1", "Echo", "text in", "text in", false},
                      RunCase{"listOutput", "ID-2", "Lister", std::nullopt, "one\ntwo", false},
                      RunCase{"byName", "", "Filer", std::nullopt, "/tmp/out.txt", false},
                      RunCase{"placeholderByName", "name:Filer", "Filer", std::nullopt, "/tmp/out.txt", false},
                      RunCase{"unknownShortcut", "ID-404", "Gone", std::nullopt, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ShortcutRunnerTest, BackToBackRunsOfOneShortcut)
{
    ShortcutItem* echo = addItem(QStringLiteral("ID-1"), QStringLiteral("Echo"));
    host->hold();
    QList<std::optional<QString>> outputs;
    QList<bool> markedAtOutcome;
    // Reads the mark inside the signal, because its value at that very moment is what the last
    // check is about; after the wait it would already have changed.
    QObject::connect(&runner, &ShortcutRunner::latestOutcomeChanged, [&] {
        outputs << runner.latestOutcome()->output;
        markedAtOutcome << runner.isRunning(QStringLiteral("ID-1"));
    });
    runner.run(*echo, QStringLiteral("first"));
    runner.run(*echo, QStringLiteral("second"));
    // The mark is kept per identifier and not per run, so two runs of one shortcut give a single
    // entry while the run count goes up by two.
    EXPECT_EQ(runner.runningIdentifiers().size(), 1);
    EXPECT_EQ(echo->runCount(), 2);
    host->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return outputs.size() == 1; }));
    EXPECT_FALSE(runner.isRunning(QStringLiteral("ID-1"))); // the first to end clears the mark
    host->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return outputs.size() == 2; }));
    EXPECT_EQ(runner.latestOutcome()->output, std::optional<QString>(QStringLiteral("second")));
    // The first outcome comes before the running mark is cleared; by the second, the first
    // run's end has cleared it already.
    EXPECT_EQ(markedAtOutcome, (QList<bool>{true, false}));
}

TEST_F(ShortcutRunnerTest, ItemDeletedDuringTheRun)
{
    ShortcutItem* echo = addItem(QStringLiteral("ID-1"), QStringLiteral("Echo"));
    host->hold();
    runner.run(*echo, QStringLiteral("x"));
    // Renamed before it is removed, so an outcome that read the name late would show "Renamed".
    echo->setName(QStringLiteral("Renamed"));
    // The answer is still held at this point, so the outcome is built after the item has left the
    // store and can only use what the runner kept from the start.
    store.context().remove(echo);
    store.context().save();
    host->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return runner.latestOutcome().has_value(); }));
    EXPECT_EQ(runner.latestOutcome()->shortcutName, QStringLiteral("Echo")); // the name at the start
}

TEST_F(ShortcutRunnerTest, CallbackUrlsPublishOutcomesAndTouchNothingElse)
{
    QSignalSpy outcomes(&runner, &ShortcutRunner::latestOutcomeChanged);
    QSignalSpy running(&runner, &ShortcutRunner::runningIdentifiersChanged);
    runner.handleCallbackURL(QStringLiteral("pavorin://run-success?name=Morning%20Report&result=Done"));
    ASSERT_EQ(outcomes.count(), 1);
    // A copy, because the error callback further down replaces the latest outcome and the two ids
    // are compared afterwards.
    auto first = *runner.latestOutcome();
    EXPECT_EQ(first.shortcutName, QStringLiteral("Morning Report"));
    EXPECT_EQ(first.output, std::optional<QString>(QStringLiteral("Done")));

    // None of these three may publish anything: the scheme is matched with its case, the host has
    // to be a known one, and %E0 alone is not valid UTF-8, as it starts a sequence that never
    // continues. The URL is passed as text, since QUrl would turn the scheme into lower case.
    runner.handleCallbackURL(QStringLiteral("Pavorin://run-success?name=X"));
    runner.handleCallbackURL(QStringLiteral("pavorin://other?name=X"));
    runner.handleCallbackURL(QStringLiteral("pavorin://run-success?name=%E0"));
    EXPECT_EQ(outcomes.count(), 1);

    // No message is given in the URL, so the outcome has to fall back to a general text.
    runner.handleCallbackURL(QStringLiteral("pavorin://run-error?name=Backup"));
    ASSERT_EQ(outcomes.count(), 2);
    EXPECT_EQ(runner.latestOutcome()->error, std::optional<QString>(QStringLiteral("The shortcut reported an error.")));
    EXPECT_NE(runner.latestOutcome()->id, first.id);
    // Callbacks report runs that this runner did not start, so they must not touch the running
    // marks.
    EXPECT_EQ(running.count(), 0);
}

TEST_F(ShortcutRunnerTest, OpensTheShortcutByNameInShortcuts)
{
    ShortcutItem* item = addItem(QStringLiteral("ID-1"), QStringLiteral("Morning Report"));
    runner.openInShortcuts(*item);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), QStringLiteral("shortcuts://open-shortcut?name=Morning%20Report"));

    // Reserved characters survive the query: the Shortcuts app decodes the name unchanged.
    QString tricky = QStringLiteral("R&D = 1+1 #2 100% caf\u00E9/?");
    QUrl url = ShortcutRunner::openShortcutURL(tricky);
    EXPECT_EQ(url.scheme(), QStringLiteral("shortcuts"));
    EXPECT_EQ(url.host(), QStringLiteral("open-shortcut"));
    // Fully encoded, so that the escapes stay visible; a decoded form could not show whether a
    // character had been escaped.
    QString query = url.query(QUrl::FullyEncoded);
    ASSERT_TRUE(query.startsWith(QStringLiteral("name=")));
    // The value starts after the five characters of "name=". A bare & would cut the name off after
    // "R", and a bare + may be read as a blank, so neither may appear in it.
    EXPECT_FALSE(query.mid(5).contains(u'&'));
    EXPECT_FALSE(query.mid(5).contains(u'='));
    EXPECT_FALSE(query.mid(5).contains(u'+'));
    // Decoding once has to give back the exact name, including the percent sign and the non-ASCII
    // letter.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(5).toUtf8()), tricky);
}

} // namespace
