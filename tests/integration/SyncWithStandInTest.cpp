// The sync controller and the runner against the stand-in Shortcuts app: the sample library a
// newcomer gets, and small libraries written for one test.

#include "FakeShortcutsHost.h"

#include "integration/LibrarySyncController.h"
#include "integration/ShortcutRunner.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "support/HostileImages.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Phase = LibrarySyncController::Phase;

class WithStandIn : public ::testing::Test {
protected:
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes
    // on.
    void useSampleLibrary() { ASSERT_TRUE(installSampleShortcutsLibrary(folder.path())); }
    // Replaces the whole of library.json, since opening with WriteOnly truncates it. The file
    // closes as the helper returns, so the text is on disk before anything reads it.
    void useLibrary(const QByteArray& json)
    {
        QFile file(folder.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    void start(bool realAnalysis = false)
    {
        // Each object needs the one built before it: the bridge holds the app, and the controller
        // and runner get a plain pointer to the bridge.
        app = std::make_shared<StandInShortcutsApp>(folder.path());
        bridge = std::make_unique<ShortcutsEventsBridge>(app);
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &store.context(), defaults.get());
        if (!realAnalysis)
            controller->setIconAnalysis([](const QByteArray& bytes) -> std::optional<IconProcessing::Result> {
                // Sixteen bytes are enough to keep the PNG signature, which lets a test tell that
                // real icon bytes came through.
                return IconProcessing::Result{bytes.left(16), QStringLiteral("#000000"), QStringLiteral("#FFFFFF")};
            });
        runner = std::make_unique<ShortcutRunner>(bridge.get());
    }
    // True means that the completion callback ran, which it also does for a failed sync. Callers
    // must look at lastError to learn how the sync went.
    bool syncToEnd()
    {
        bool done = false;
        controller->sync([&] { done = true; });
        return waitUntil([&] { return done; }, 10000);
    }
    ShortcutItem* named(const QString& name)
    {
        for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
            if (item->name() == name)
                return item;
        return nullptr;
    }
    // Gives nullopt when no item has the name or no outcome arrives within ten seconds. A run that
    // fails still gives an outcome, with its error set.
    std::optional<ShortcutRunner::Outcome> runToEnd(const QString& name, const std::optional<QString>& input = std::nullopt)
    {
        ShortcutItem* item = named(name);
        if (!item)
            return std::nullopt;
        // The spy is in place before the run starts, so an outcome signalled during run itself is
        // counted too.
        QSignalSpy outcomes(runner.get(), &ShortcutRunner::latestOutcomeChanged);
        runner->run(*item, input);
        if (!waitUntil([&] { return outcomes.count() == 1; }, 10000))
            return std::nullopt;
        return runner->latestOutcome();
    }

    // Members are destroyed in reverse order, so the runner and the controller go before the
    // bridge, defaults and store they were given pointers to. Keep this order when adding members.
    TestStore store;
    QTemporaryDir folder;
    std::shared_ptr<StandInShortcutsApp> app;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<ShortcutRunner> runner;
};

TEST_F(WithStandIn, SampleLibraryFillsTheLibraryAndItsIconsArriveInRounds)
{
    useSampleLibrary();
    start();
    QList<Phase> phases;
    // Connected before the sync, or the first change to syncing would be missed.
    QObject::connect(controller.get(), &LibrarySyncController::phaseChanged, [&] { phases << controller->phase(); });
    ASSERT_TRUE(syncToEnd());
    ASSERT_FALSE(controller->lastError()) << controller->lastError()->toStdString();
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("12 shortcuts \u00B7 12 new"));
    ShortcutItem* water = named(QStringLiteral("Log Water"));
    ASSERT_TRUE(water);
    EXPECT_TRUE(water->acceptsInput());
    EXPECT_FALSE(water->nativeFolderName().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !controller->isIconTaskRunning(); }, 10000));
    // The sync goes idle before the icons start. Twelve icons take two rounds, of eight and then
    // the remaining four, so the first number goes from 8 to 12 against a total of 12.
    EXPECT_EQ(phases, (QList<Phase>{Phase::syncing(), Phase::idle(), Phase::icons(8, 12), Phase::icons(12, 12), Phase::idle()}));
    EXPECT_TRUE(water->hasIconData());
    EXPECT_TRUE(water->iconData()->startsWith("\x89PNG")); // the stand-in's icon bytes reached the analysis

    // A second sync finds nothing new and queues no icons.
    ASSERT_TRUE(syncToEnd());
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("12 shortcuts"));
    EXPECT_FALSE(controller->isIconTaskRunning());
}

TEST_F(WithStandIn, SampleIconsAreAnalysedIntoGlyphsAndColours)
{
    useSampleLibrary();
    start(true);
    ASSERT_TRUE(syncToEnd());
    ASSERT_TRUE(waitUntil([&] { return !controller->isIconTaskRunning(); }, 20000));
    int analysed = 0;
    for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
        if (item->hasIconData() && item->iconTopHex().startsWith(u'#'))
            ++analysed;
    EXPECT_EQ(analysed, 12);
}

// The Shortcuts app hands some icons over only as an image object that coerces to TIFF.
TEST_F(WithStandIn, IconsHandedOverAsTiffAreAnalysedAndSvgIsRefusedInEitherForm)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"))
        << "Qt has no TIFF reader, so TIFF icons never decode: install qt6-image-formats-plugins (scripts/setup.sh)";
    useSampleLibrary();
    QFile file(folder.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // Every shortcut's icon as TIFF only; two icons are SVGs drawing a local file (an icon that
    // analyses well, so only the refusal keeps it out), one in each form.
    const QString secret = folder.filePath(QStringLiteral("icons/log-water.png"));
    QFile svg(folder.filePath(QStringLiteral("icons/vector.png")));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    // The SVG is saved under a .png name, so the refusal can't rest on the file's extension.
    svg.write(svgDrawingFile(secret));
    svg.close();
    QJsonArray shortcuts = root.value(QStringLiteral("shortcuts")).toArray();
    QStringList vectorNames;
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        QJsonObject s = shortcuts[i].toObject();
        // With i = 0 the SVG is handed over as TIFF, with i = 1 the other SVG goes as plain data,
        // and from i = 2 on the sample's own icons go as TIFF.
        s.insert(QStringLiteral("iconForm"), i == 1 ? QStringLiteral("data") : QStringLiteral("tiff"));
        if (i < 2) {
            s.insert(QStringLiteral("icon"), QStringLiteral("icons/vector.png"));
            vectorNames << s.value(QStringLiteral("name")).toString();
        }
        // Qt's JSON values are copies: the changed object has to go back into the array, and the
        // array into the root, or the file would be written unchanged.
        shortcuts[i] = s;
    }
    root.insert(QStringLiteral("shortcuts"), shortcuts);
    useLibrary(QJsonDocument(root).toJson());
    start(true);
    ASSERT_TRUE(syncToEnd());
    ASSERT_TRUE(waitUntil([&] { return !controller->isIconTaskRunning(); }, 20000));
    int analysed = 0;
    for (ShortcutItem* item : store.context().fetch<ShortcutItem>()) {
        SCOPED_TRACE(item->name().toStdString());
        const bool vector = vectorNames.contains(item->name());
        EXPECT_EQ(item->hasIconData(), !vector);
        // An icon that arrived as TIFF must end up stored as PNG. Twelve shortcuts less the two
        // SVGs leaves ten.
        if (!vector && item->iconTopHex().startsWith(u'#') && item->iconData()->startsWith("\x89PNG"))
            ++analysed;
    }
    EXPECT_EQ(analysed, 10);
}

TEST_F(WithStandIn, RefusedIconsStopTheQueue)
{
    useSampleLibrary();
    QFile file(folder.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    file.close();
    // Puts the errors entry right after the opening brace. The trailing comma fits because the
    // sample's own members follow it.
    json.insert(json.indexOf('{') + 1, "\"errors\": {\"icon\": -10004},");
    useLibrary(json);
    start();
    ASSERT_TRUE(syncToEnd());
    ASSERT_TRUE(waitUntil([&] { return !controller->isIconTaskRunning(); }, 10000));
    // A refused icon blocks further icon fetches but isn't a sync error: the shortcuts themselves
    // were read, so lastError stays empty.
    EXPECT_TRUE(controller->iconFetchBlocked());
    EXPECT_FALSE(named(QStringLiteral("Log Water"))->hasIconData());
    EXPECT_FALSE(controller->lastError());
}

TEST_F(WithStandIn, UnavailableShortcutsFailsTheSync)
{
    useLibrary(R"({"shortcuts": [], "errors": {"all": -600}})");
    start();
    ASSERT_TRUE(syncToEnd());
    EXPECT_EQ(controller->lastError(), std::optional<QString>(QStringLiteral("Shortcuts Events isn't available on this Mac.")));
    // No sync has succeeded yet in this test, so there is no earlier summary to keep.
    EXPECT_FALSE(controller->lastSummary());
}

// A library that cannot be read is no library without shortcuts: the sync fails, and what the
// library held stays as it was. One that the file says is empty is synced as such.
TEST_F(WithStandIn, ALibraryThatCannotBeReadFailsTheSyncAndKeepsTheShortcuts)
{
    useSampleLibrary();
    start();
    ASSERT_TRUE(syncToEnd());
    ASSERT_FALSE(controller->lastError());
    const QString libraryFile = folder.filePath(QStringLiteral("library.json"));
    // Counts only the items not marked missing, so an item that stays in the store after its
    // shortcut has left the library isn't counted.
    auto present = [&] {
        int present = 0;
        for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
            present += item->isMissing() ? 0 : 1;
        return present;
    };

    ASSERT_TRUE(QFile::remove(libraryFile));
    ASSERT_TRUE(syncToEnd());
    ASSERT_TRUE(controller->lastError());
    EXPECT_TRUE(controller->lastError()->startsWith(QStringLiteral("Shortcuts couldn't read its library: ")))
        << controller->lastError()->toStdString();
    EXPECT_EQ(present(), 12);

    // A named pipe that nobody writes: the sync ends all the same.
    ASSERT_EQ(::mkfifo(QFile::encodeName(libraryFile).constData(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes, so a plain blocking read
    // would run into the time limit of syncToEnd.
    ASSERT_TRUE(syncToEnd());
    EXPECT_TRUE(controller->lastError());
    EXPECT_EQ(present(), 12);

    // The pipe has to go first: useLibrary would otherwise open it for writing and wait for a
    // reader.
    ASSERT_TRUE(QFile::remove(libraryFile));
    useLibrary(R"({"shortcuts": []})");
    ASSERT_TRUE(syncToEnd());
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(present(), 0);
}

TEST_F(WithStandIn, RunsGiveTextsListsFilesAndErrors)
{
    // One shortcut for each kind of result: text with the input filled in, a list holding a null,
    // a file, an error, and no output at all.
    useLibrary(R"({"shortcuts": [
        {"id": "A", "name": "Echo", "acceptsInput": true, "run": {"output": "Got {input}."}},
        {"id": "B", "name": "Lines", "run": {"output": ["one", null, "two"]}},
        {"id": "C", "name": "Report", "run": {"file": "out/report.txt"}},
        {"id": "D", "name": "Broken", "run": {"error": {"number": -1, "message": "The drive isn't connected."}}},
        {"id": "E", "name": "Quiet", "run": {"output": null}}
    ]})");
    start();
    ASSERT_TRUE(syncToEnd());

    // The quotes in the input show that it reaches the shortcut unaltered, without being cut or
    // escaped on the way.
    auto echo = runToEnd(QStringLiteral("Echo"), QStringLiteral("250 \"ml\""));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->output, std::optional<QString>(QStringLiteral("Got 250 \"ml\".")));
    auto lines = runToEnd(QStringLiteral("Lines"));
    ASSERT_TRUE(lines);
    // The null entry is dropped and leaves no blank line; the other two are joined by a newline.
    EXPECT_EQ(lines->output, std::optional<QString>(QStringLiteral("one\ntwo")));
    auto report = runToEnd(QStringLiteral("Report"));
    ASSERT_TRUE(report && report->output);
    // A file result comes back as a path. Only its end is compared, because the folder in front of
    // it differs on each run.
    EXPECT_TRUE(report->output->endsWith(QStringLiteral("/out/report.txt")));
    auto broken = runToEnd(QStringLiteral("Broken"));
    ASSERT_TRUE(broken);
    // The error text is the message with the number in brackets after it.
    EXPECT_EQ(broken->error, std::optional<QString>(QStringLiteral("The drive isn't connected. (-1)")));
    EXPECT_FALSE(broken->output);
    auto quiet = runToEnd(QStringLiteral("Quiet"));
    ASSERT_TRUE(quiet);
    // A run without output is still a completed run: the outcome exists, but holds neither text
    // nor error.
    EXPECT_FALSE(quiet->output);
    EXPECT_FALSE(quiet->error);

    QStringList ran;
    for (const auto& record : app->runs())
        ran << record.name;
    EXPECT_EQ(ran, (QStringList{QStringLiteral("Echo"), QStringLiteral("Lines"), QStringLiteral("Report"),
                                QStringLiteral("Broken"), QStringLiteral("Quiet")}));
    // A run counts even when the shortcut fails.
    EXPECT_EQ(named(QStringLiteral("Broken"))->runCount(), 1);
}

TEST_F(WithStandIn, RunRefusedByIdentifierIsRepeatedByName)
{
    useLibrary(R"({"shortcuts": [{"id": "A", "name": "Echo", "run": {"output": "done"}}],
                   "errors": {"runById": -10004}})");
    start();
    ASSERT_TRUE(syncToEnd());
    // The attempt by identifier fails with -10004, yet the outcome holds only the output of the
    // attempt by name and not the first error.
    auto outcome = runToEnd(QStringLiteral("Echo"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, std::optional<QString>(QStringLiteral("done")));
}

TEST_F(WithStandIn, OpensTheShortcutInTheStandInShortcutsApp)
{
    useSampleLibrary();
    start();
    ASSERT_TRUE(syncToEnd());
    StandInWorkspace workspace(app, false);
    ShortcutRunner opener(bridge.get(), [&](const QUrl& url) { workspace.openURL(url); });
    opener.openInShortcuts(*named(QStringLiteral("Morning Report")));
    // Has to be an ASSERT, since first() on an empty list is undefined.
    ASSERT_EQ(app->openedURLs().size(), 1);
    EXPECT_EQ(app->openedURLs().first().shortcutName, QStringLiteral("Morning Report"));
}

} // namespace
