// The stand-in Shortcuts app playing workflows of actions: variables, order, and workflows that
// are damaged or whose actions fail.

#include "platform/Intents.h"
#include "platform/ScriptHost.h"
#include "platform/shortcutsapp/StandInLibrary.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "platform/shortcutsapp/WorkflowPlayer.h"
#include "support/OutsideFileKinds.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

// One performed intent, as the recorder in the fixture noted it.
struct Call {
    QString intent;
    QHash<QString, IntentValue> arguments; // by parameter key
};

// Gives the tests three intents that only record their calls, a library of three shortcuts, and
// play() to run a workflow against them. Tests read the recorded calls after play() has joined its
// thread, so the list needs no lock of its own.
class WorkflowPlayerTest : public ::testing::Test {
protected:
    WorkflowPlayerTest()
    {
        // Builds the perform function of an intent with a fixed result. The function captures the
        // fixture, so it must not be called after the test has ended.
        auto recorder = [this](const QString& title, std::optional<IntentValue> result) {
            return [this, title, result](const IntentArguments& args, IntentCompletion done) {
                // The call is noted before its outcome is chosen, so a failing action still counts
                // in the list. failOn is read at this moment, not at registration, which lets a
                // test set it after the constructor has run.
                calls.append({title, args});
                if (failOn == title)
                    done(IntentOutcome::failure(QStringLiteral("the store is full")));
                else
                    done(IntentOutcome::success(result));
            };
        };
        // Begin takes no parameters and succeeds without a value, so it adds nothing to the reply.
        IntentDeclaration begin{QStringLiteral("Begin"), QStringLiteral("Begin"), {}, {}, {}, {}};
        begin.perform = recorder(begin.title, std::nullopt);
        IntentDeclaration item{QStringLiteral("Item"), QStringLiteral("Item"), {}, IntentValueType::Text, {}, {}};
        // Each parameter has a key and a title. Workflows address it by title and the recorded
        // arguments by key: what a workflow sets as "Identifier" is read back as "id".
        item.parameters = {
            {QStringLiteral("name"), QStringLiteral("Name"), IntentValueType::Text, false, {}, false, {}},
            {QStringLiteral("id"), QStringLiteral("Identifier"), IntentValueType::Text, true, {}, false, {}},
            {QStringLiteral("folder"), QStringLiteral("Folder"), IntentValueType::Text, true, {}, false, {}},
            {QStringLiteral("count"), QStringLiteral("Count"), IntentValueType::Integer, true, {}, false, {}},
            {QStringLiteral("icon"), QStringLiteral("Icon"), IntentValueType::File, true, {}, true, {}},
            {QStringLiteral("created"), QStringLiteral("Created"), IntentValueType::Date, true, {}, false, {}},
            {QStringLiteral("modified"), QStringLiteral("Modified"), IntentValueType::Date, true, {}, false, {}},
            {QStringLiteral("position"), QStringLiteral("Position"), IntentValueType::Integer, true, {}, false, {}},
            {QStringLiteral("note"), QStringLiteral("Note"), IntentValueType::Text, true, {}, false, {}},
        };
        // Differs from the text End gives, so a reply shows which of the two came last.
        item.perform = recorder(item.title, IntentValue(QStringLiteral("item")));
        IntentDeclaration end{QStringLiteral("End"), QStringLiteral("End"), {}, IntentValueType::Text, {}, {}};
        // A fixed text, not a count: it stays "3 shortcuts" however many the library holds.
        end.perform = recorder(end.title, IntentValue(QStringLiteral("3 shortcuts")));
        for (auto* d : {&begin, &item, &end})
            registry.registerIntent(*d);

        // Alpha has every property and is in two folders, Beta has only an id and a name, and
        // Gamma has a date that cannot be parsed. The tests below rely on this order and these
        // gaps.
        const QByteArray json = R"({
          "shortcuts": [
            { "id": "A", "name": "Alpha", "actionCount": 3, "icon": "icons/a.png",
              "created": "2025-01-02T03:04:05Z", "modified": "2026-02-03T04:05:06Z" },
            { "id": "B", "name": "Beta" },
            { "id": "C", "name": "Gamma", "actionCount": 9, "modified": "not a date" }
          ],
          "folders": [ { "name": "Work", "shortcuts": ["C", "A"] }, { "name": "Home", "shortcuts": ["A"] } ]
        })";
        QString reason;
        library = StandInLibrary::parse(json, QStringLiteral("/lib"), &reason).value();
        // The player takes the library both parsed and as raw JSON, so both are made from the same
        // text and cannot disagree.
        libraryJSON = QJsonDocument::fromJson(json).object();
    }

    static QJsonObject workflowOf(const QByteArray& actions)
    {
        // Wraps a list of actions in a version 1 workflow. Text that is not valid JSON gives an
        // empty object, which the player then reports as damaged.
        return QJsonDocument::fromJson(R"({"version": 1, "actions": )" + actions + "}").object();
    }

    // Plays on a thread of its own, as the stand-in's queue would, turning the main loop meanwhile.
    ScriptHostResult play(const QJsonObject& workflow, const QString& folder = QStringLiteral("/lib"))
    {
        // Written by the player thread and read only after join(), so it needs no lock; the atomic
        // flag merely ends the wait.
        std::optional<ScriptHostResult> result;
        std::atomic<bool> done{false};
        std::thread player([&] {
            result = WorkflowPlayer::play(QStringLiteral("Sync"), workflow, folder, library, libraryJSON, registry);
            done = true;
        });
        // Waiting this way keeps handling events, so work handed to the main thread can finish;
        // joining straight away would block it. A timeout is recorded but does not leave the
        // function, because destroying a thread that is still joinable would end the process.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
        player.join();
        return *result;
    }

    IntentRegistry registry;
    StandInLibrary library;
    QJsonObject libraryJSON;
    // In the order performed. Nothing clears it between plays, so a test that plays several times
    // sees the calls of all of them.
    QList<Call> calls;
    // Title of the intent that is to fail; while empty it matches none of the three, and all
    // succeed.
    QString failOn;
};

// Played against the fixture's library this makes five calls: Begin, Item for each of the three
// shortcuts, and End. "Note" is a literal, while the other parameters come from the variables of
// the repeat.
const QByteArray fullWorkflow = R"([
  { "action": "intent", "intent": "Begin" },
  { "action": "repeatWithEach", "in": "My Shortcuts", "actions": [
    { "action": "intent", "intent": "Item", "parameters": {
      "Name": { "variable": "Repeat Item", "property": "Name" },
      "Identifier": { "variable": "Repeat Item", "property": "Identifier" },
      "Folder": { "variable": "Repeat Item", "property": "Folder" },
      "Count": { "variable": "Repeat Item", "property": "Action Count" },
      "Icon": { "variable": "Repeat Item", "property": "Icon" },
      "Created": { "variable": "Repeat Item", "property": "Creation Date" },
      "Modified": { "variable": "Repeat Item", "property": "Modification Date" },
      "Position": { "variable": "Repeat Index" },
      "Note": "from the helper" } } ] },
  { "action": "intent", "intent": "End" } ])";

TEST_F(WorkflowPlayerTest, PlaysActionsInOrderWithTheRepeatItemsProperties)
{
    const ScriptHostResult result = play(workflowOf(fullWorkflow));
    ASSERT_EQ(result.status, ScriptHostResult::Status::Reply);
    EXPECT_EQ(result.reply.stringValue(), QStringLiteral("3 shortcuts")); // the last value

    // Must end the test when it fails, as the lines below index up to calls[4].
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0].intent, QStringLiteral("Begin"));
    EXPECT_EQ(calls[4].intent, QStringLiteral("End"));
    const auto& alpha = calls[1].arguments;
    EXPECT_EQ(std::get<QString>(alpha.value("name")), QStringLiteral("Alpha"));
    EXPECT_EQ(std::get<QString>(alpha.value("id")), QStringLiteral("A"));
    EXPECT_EQ(std::get<QString>(alpha.value("folder")), QStringLiteral("Home")); // the last folder listing it
    EXPECT_EQ(std::get<qint64>(alpha.value("count")), 3);
    // The library gives a relative path, "icons/a.png", which is resolved against the folder
    // "/lib".
    EXPECT_EQ(std::get<IntentFile>(alpha.value("icon")).path, QStringLiteral("/lib/icons/a.png"));
    EXPECT_EQ(std::get<QDateTime>(alpha.value("created")), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(std::get<QDateTime>(alpha.value("modified")), QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC));
    // The repeat index counts from 1, not 0.
    EXPECT_EQ(std::get<qint64>(alpha.value("position")), 1);
    EXPECT_EQ(std::get<QString>(alpha.value("note")), QStringLiteral("from the helper"));

    // What a shortcut does not have is left out.
    const auto& beta = calls[2].arguments;
    EXPECT_EQ(std::get<qint64>(beta.value("position")), 2);
    // The action count is the exception to leaving things out: without one in the library it
    // arrives as 0.
    EXPECT_EQ(std::get<qint64>(beta.value("count")), 0);
    for (const char* key : {"folder", "icon", "created", "modified"})
        EXPECT_FALSE(beta.contains(QLatin1String(key))) << key;
    const auto& gamma = calls[3].arguments;
    EXPECT_EQ(std::get<QString>(gamma.value("folder")), QStringLiteral("Work"));
    EXPECT_FALSE(gamma.contains(QStringLiteral("modified"))); // not a date
    EXPECT_EQ(std::get<qint64>(gamma.value("position")), 3);
}

TEST_F(WorkflowPlayerTest, AFailedActionStopsTheWorkflowWithItsMessage)
{
    failOn = QStringLiteral("Item");
    const ScriptHostResult result = play(workflowOf(fullWorkflow));
    ASSERT_EQ(result.status, ScriptHostResult::Status::Error);
    EXPECT_EQ(result.errorInfo.value(ScriptHost::errorNumberKey).toInt(), WorkflowPlayer::actionFailedError);
    // The message joins three sources: the intent's title, the workflow name that play() passes,
    // and the text the recorder fails with.
    EXPECT_EQ(result.errorInfo.value(ScriptHost::errorMessageKey).toString(),
              QStringLiteral("The action \u201CItem\u201D of \u201CSync\u201D failed: the store is full"));
    // Begin and the first item only: nothing after the failure, no End.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].intent, QStringLiteral("Item"));
}

TEST_F(WorkflowPlayerTest, ADamagedWorkflowRunsNoActionAtAll)
{
    // The reason is only the middle of the expected message; the loop adds the common beginning
    // and the closing full stop.
    struct Case {
        const char* what;
        QByteArray workflow; // the whole "workflow" object
        const char* reason;
    };
    // Several cases put a valid Begin before the damaged part. As no call may be recorded, the
    // whole list has to be checked before the first action runs. Actions are numbered from 1, so
    // the 7 after Begin is action 2. Types are checked strictly: 1.5 is refused as an integer, not
    // rounded, and an integer property is refused for a text parameter.
    const QList<Case> cases{
        {"no version", R"({"actions": []})", "its workflow is of an unknown version"},
        {"no actions", R"({"version": 1})", "the workflow has no list of actions"},
        {"not an action", R"({"version": 1, "actions": [{"action":"intent","intent":"Begin"}, 7]})",
         "action 2 is not an action"},
        {"unknown kind", R"({"version": 1, "actions": [{"action": "dance"}]})", "action 1 is of an unknown kind"},
        {"unknown intent", R"({"version": 1, "actions": [{"action":"intent","intent":"Begin"},{"action":"intent","intent":"Fly"}]})",
         "the action \u201CFly\u201D isn't available"},
        {"unknown parameter", R"({"version": 1, "actions": [{"action":"intent","intent":"Item","parameters":{"Colour":"red"}}]})",
         "\u201CItem\u201D has no parameter \u201C" "Colour\u201D"},
        {"wrong literal", R"({"version": 1, "actions": [{"action":"intent","intent":"Item","parameters":{"Count":"many"}}]})",
         "\u201CItem\u201D's \u201C" "Count\u201D must be of type integer"},
        {"fraction", R"({"version": 1, "actions": [{"action":"intent","intent":"Item","parameters":{"Count":1.5}}]})",
         "\u201CItem\u201D's \u201C" "Count\u201D must be of type integer"},
        {"variable outside a repeat", R"({"version": 1, "actions": [{"action":"intent","intent":"Item","parameters":{"Position":{"variable":"Repeat Index"}}}]})",
         "\u201CItem\u201D's \u201CPosition\u201D uses a variable that does not exist there"},
        {"property of the wrong type", R"({"version": 1, "actions": [{"action":"repeatWithEach","in":"My Shortcuts","actions":[{"action":"intent","intent":"Item","parameters":{"Name":{"variable":"Repeat Item","property":"Action Count"}}}]}]})",
         "\u201CItem\u201D's \u201CName\u201D must be of type text"},
        {"unknown property", R"({"version": 1, "actions": [{"action":"repeatWithEach","in":"My Shortcuts","actions":[{"action":"intent","intent":"Item","parameters":{"Name":{"variable":"Repeat Item","property":"Colour"}}}]}]})",
         "\u201CItem\u201D's \u201CName\u201D asks for an unknown property of a shortcut"},
        {"nested repeat", R"({"version": 1, "actions": [{"action":"repeatWithEach","in":"My Shortcuts","actions":[{"action":"repeatWithEach","in":"My Shortcuts","actions":[]}]}]})",
         "action 1 repeats inside a repeat"},
        {"other repeat", R"({"version": 1, "actions": [{"action":"repeatWithEach","in":"My Photos","actions":[]}]})",
         "action 1 repeats over something other than \u201CMy Shortcuts\u201D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed directly instead of through workflowOf(), which would supply the version and the
        // list that some cases leave out.
        const ScriptHostResult result = play(QJsonDocument::fromJson(c.workflow).object());
        ASSERT_EQ(result.status, ScriptHostResult::Status::Error);
        EXPECT_EQ(result.errorInfo.value(ScriptHost::errorMessageKey).toString(),
                  QStringLiteral("The shortcut \u201CSync\u201D is damaged: ") + QString::fromUtf8(c.reason) + QLatin1Char('.'));
        // The list is shared by all cases, so a call made by one would also fail those after it;
        // the first failure in the trace is the one to look at.
        EXPECT_TRUE(calls.isEmpty());
    }
}

TEST_F(WorkflowPlayerTest, AnEmptyWorkflowAnswersNothing)
{
    // An empty list is a valid workflow, unlike an absent one, which counts as damaged. With no
    // action to give a value, the reply is the null descriptor.
    const ScriptHostResult result = play(workflowOf("[]"));
    ASSERT_EQ(result.status, ScriptHostResult::Status::Reply);
    EXPECT_EQ(result.reply.descriptorType(), EventDescriptor::null().descriptorType());
}

// Through the stand-in app: the installed entry's workflow is found and played when it runs.
TEST_F(WorkflowPlayerTest, TheStandInPlaysAnInstalledWorkflow)
{
    QTemporaryDir folder;
    {
        // The file is closed at the end of this block, so its buffered text is on disk before the
        // app is made for the folder.
        QFile f(folder.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"shortcuts": [{"id": "A", "name": "Alpha"}]})");
    }
    const QString workflowFile = folder.filePath(QStringLiteral("Sync.shortcut"));
    {
        // The handler name ties the entry to the player: it must be the name under which the
        // handler is cleared at the end of this test. The workflow travels inside the shortcut's
        // own JSON.
        QJsonObject shortcut{{"name", "Sync"}, {"run", QJsonObject{{"handler", WorkflowPlayer::handlerName}}},
                             {"workflow", workflowOf(fullWorkflow)}};
        QFile f(workflowFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(shortcut).toJson());
    }
    StandInShortcutsApp app(folder.path());
    QString reason;
    // Comes before the thread is started, so ending the test here leaves no thread to join.
    ASSERT_TRUE(app.installWorkflow(workflowFile, &reason)) << reason.toStdString();
    WorkflowPlayer::install(registry);

    std::optional<ScriptHostResult> result;
    std::atomic<bool> done{false};
    std::thread queue([&] {
        // The script names the shortcut as the installed file does, "Sync".
        result = app.execute(QStringLiteral("tell application \"Shortcuts Events\" to run shortcut \"Sync\""));
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    queue.join();
    // The registration belongs to no object and would outlast this test, while the intents capture
    // its fixture, so an empty handler takes its place. This has to follow join(), when the run is
    // over, and precede the assertions, which could end the test first.
    StandInWorkflows::registerHandler(WorkflowPlayer::handlerName, {});

    ASSERT_EQ(result->status, ScriptHostResult::Status::Reply);
    // Begin, one item per shortcut (Alpha and the installed Sync itself), End.
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(std::get<QString>(calls[1].arguments.value("name")), QStringLiteral("Alpha"));
    EXPECT_EQ(std::get<QString>(calls[2].arguments.value("name")), QStringLiteral("Sync"));
}

// The app's database in `folder`, made by `sql`.
bool writeDatabase(const QTemporaryDir& folder, const char* sql)
{
    // Stays null if no handle is made, and sqlite3_close() accepts null. A failed open can still
    // leave a handle, so the close below runs in either case.
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(folder.filePath(QStringLiteral("Shortcuts.sqlite"))).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

// The app's database beside a journal of every kind: SQLite opens the journal, so one that is no
// regular file leaves the database unread (the library's own dates count) instead of holding
// the run for ever.
class WorkflowPlayerDatabaseJournal : public WorkflowPlayerTest, public ::testing::WithParamInterface<OutsideFileCase> {};

TEST_P(WorkflowPlayerDatabaseJournal, AJournalThatIsNoRegularFileLeavesTheDatabaseUnread)
{
    // The only row is for shortcut A, so Alpha's creation date, in calls[1], is the one that can
    // come from the database.
    QTemporaryDir folder;
    // 2020-01-01T00:00:00Z, in seconds since 2001.
    ASSERT_TRUE(writeDatabase(folder, "create table ZSHORTCUT (ZWORKFLOWID text, ZCREATIONDATE real, ZMODIFICATIONDATE real, "
                                      "ZTOMBSTONED integer); insert into ZSHORTCUT values ('A', 599529600, null, 0);"));
    QString skip;
    // Zeros: a journal that holds nothing to roll back.
    if (!placeOutsideFile(GetParam().kind, folder.filePath(QStringLiteral("Shortcuts.sqlite-journal")), QByteArray(512, '\0'),
                          1024 * 1024, &skip)) {
        // A kind that could not be placed must say why; a failure without a reason fails the test
        // instead of skipping it.
        ASSERT_FALSE(skip.isEmpty());
        GTEST_SKIP() << skip.toStdString();
    }

    // Only the folder changes: the library is still the fixture's, whose date for Alpha serves
    // when the database is not read.
    const ScriptHostResult result = play(workflowOf(fullWorkflow), folder.path());
    ASSERT_EQ(result.status, ScriptHostResult::Status::Reply);
    ASSERT_EQ(calls.size(), 5);
    // The two sources hold different dates, so the recorded value alone tells which was used.
    const QDateTime fromDatabase(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime fromLibrary(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime created = std::get<QDateTime>(calls[1].arguments.value("created"));
    switch (GetParam().kind) {
    // These are regular files, whatever their size, and must not keep the database from being
    // read.
    case OutsideFileKind::Regular:
    case OutsideFileKind::Empty:
    case OutsideFileKind::Huge:
        EXPECT_EQ(created, fromDatabase);
        break;
    case OutsideFileKind::Link:
    case OutsideFileKind::UnreadableRegular:
        // A regular file that SQLite itself may refuse as a journal; either way the run ends.
        EXPECT_TRUE(created == fromDatabase || created == fromLibrary) << created.toString(Qt::ISODate).toStdString();
        break;
    default:
        // Any kind not named above lands here, including one added to the list later, and is
        // expected to leave the database unread.
        EXPECT_EQ(created, fromLibrary);
    }
}

// Makes one test for each kind and names it after the kind, so those names must be unique and
// valid in a GoogleTest test name.
INSTANTIATE_TEST_SUITE_P(EveryKind, WorkflowPlayerDatabaseJournal, ::testing::ValuesIn(outsideFileKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// A table that never ends (a view counting for ever) is given up at a deadline: the run ends,
// with the library's own dates.
TEST_F(WorkflowPlayerTest, ADatabaseTableThatNeverEndsIsGivenUp)
{
    QTemporaryDir folder;
    // Creating the view does not run its query, so this returns at once; the endless counting
    // starts only when something reads ZSHORTCUT. Every row it yields is for shortcut A with the
    // 2020 date.
    ASSERT_TRUE(writeDatabase(folder, "create view ZSHORTCUT as with recursive counting(n) as (select 1 union all "
                                      "select n + 1 from counting) select 'A' as ZWORKFLOWID, 599529600 as ZCREATIONDATE, "
                                      "null as ZMODIFICATIONDATE, 0 as ZTOMBSTONED from counting;"));
    // The deadline has to fall within the ten seconds play() waits, or its timeout is recorded as
    // a failure.
    const ScriptHostResult result = play(workflowOf(fullWorkflow), folder.path());
    ASSERT_EQ(result.status, ScriptHostResult::Status::Reply);
    ASSERT_EQ(calls.size(), 5);
    // Expecting 2025 and not 2020 means that rows already read when the deadline comes are
    // dropped, not used in part.
    EXPECT_EQ(std::get<QDateTime>(calls[1].arguments.value("created")), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

} // namespace
