// The helper shortcut end to end: installed from the application's resources into the stand-in
// Shortcuts app, run through the bridge by name, its actions calling back into the application
// on the main thread and filling the library.

#include "integration/HelperShortcut.h"
#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/MergeQueue.h"
#include "integration/PavorinIntents.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "platform/shortcutsapp/WorkflowPlayer.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// PAVORIN_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time.
// Both paths lead into the source tree, so the tests need no installed application.
const QString sourceResources = QStringLiteral(PAVORIN_SOURCE_DIR "/resources");
const QString sampleIcons = QStringLiteral(PAVORIN_SOURCE_DIR "/resources/sample-shortcuts/icons");

// Each test gets a fresh temporary folder that serves as the Shortcuts app's library, and a store
// of its own. A test writes library.json first if it needs one, then calls start(), then installs
// the helper and runs it with runToEnd(). What the run did is read from the store, the
// controller's error and summary, and the defaults.
class HelperShortcutTest : public ::testing::Test {
protected:
    // The resource directories are process-wide, so the destructor has to clear them again. The
    // two icons are copied because the library names them by paths relative to its own folder,
    // such as icons/log-water.png.
    HelperShortcutTest()
    {
        HelperShortcut::setResourceDirectories({sourceResources});
        QDir().mkpath(folder.filePath(QStringLiteral("icons")));
        for (const QString& icon : {QStringLiteral("log-water.png"), QStringLiteral("focus-timer.png")})
            QFile::copy(sampleIcons + QLatin1Char('/') + icon, folder.filePath(QStringLiteral("icons/") + icon));
    }
    ~HelperShortcutTest() override
    {
        // The run must be over before the bridge goes: its handler waits for the main thread.
        bridge.reset();
        // The handler, the sync operations and the workspace are process-wide too, and start()
        // built them around members of this fixture. They are cleared here, in the destructor's
        // body, while those members still exist.
        StandInWorkflows::registerHandler(WorkflowPlayer::handlerName, {});
        PavorinIntents::setIncrementalSync(nullptr);
        Workspace::setShared(nullptr);
        HelperShortcut::setResourceDirectories({});
    }

    // The assertion ends this function alone when the file cannot be opened: the test is marked as
    // failed but carries on with its next line. The file is closed on return, so the library is
    // complete on disk before start().
    void writeLibrary(const QJsonObject& library)
    {
        QFile f(folder.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(library).toJson());
    }

    // Three shortcuts: two with icons, dates and folders, one bare.
    void writeSampleLibrary()
    {
        // B-3 leaves out every optional key, so it shows the defaults: no actions, no icon, no
        // dates and an empty folder name. F-2 has a creation date but no modification date, which
        // keeps the two dates from being mixed up unnoticed.
        writeLibrary(QJsonDocument::fromJson(R"({
          "shortcuts": [
            { "id": "W-1", "name": "Log Water", "actionCount": 4, "icon": "icons/log-water.png",
              "created": "2025-03-01T08:00:00Z", "modified": "2026-06-02T09:30:00Z" },
            { "id": "F-2", "name": "Focus Timer", "actionCount": 6, "icon": "icons/focus-timer.png",
              "created": "2024-11-20T12:00:00Z" },
            { "id": "B-3", "name": "Bare" }
          ],
          "folders": [ { "name": "Health", "shortcuts": ["W-1"] }, { "name": "Work", "shortcuts": ["F-2"] } ]
        })").object());
    }

    // Builds the chain from the outside in, because each part takes the one before it: the bridge
    // talks to the app, the controller uses the bridge, store and defaults, and the import works
    // through the controller. On the way back, the player runs the helper's actions through the
    // registry, and the sync intents reach the import through the operations set here.
    void start()
    {
        app = std::make_shared<StandInShortcutsApp>(folder.path());
        bridge = std::make_unique<ShortcutsEventsBridge>(app);
        // Kept in the temporary folder, so a test starts with no stored values and leaves the
        // user's own settings alone.
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &store.context(), defaults.get());
        import = std::make_unique<IncrementalImport>(*controller);
        // The batching wait ends at the next turn of the loop: batches merge during the run,
        // without waiting real time.
        import->setWaitStarter([](int, std::function<void()> fired) -> std::function<void()> {
            // The flag is shared by the timer's callback and the returned cancel function, and
            // either may outlive the other. The timer itself is not withdrawn: it still fires, and
            // then finds out whether it was cancelled.
            auto cancelled = std::make_shared<bool>(false);
            QTimer::singleShot(0, [cancelled, fired] {
                if (!*cancelled)
                    fired();
            });
            // Calling this after the wait has ended does nothing more, as the flag is read just
            // once, when the timer fires.
            return [cancelled] { *cancelled = true; };
        });
        PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(*import));
        PavorinIntents::registerIntents(registry);
        WorkflowPlayer::install(registry);
        auto ws = std::make_unique<StandInWorkspace>(app, false);
        // The plain pointer has to be taken before the move, which leaves ws empty. From then on
        // the shared workspace owns the object, and tests use this pointer to see which files were
        // opened.
        workspace = ws.get();
        Workspace::setShared(std::move(ws));
    }

    // An item the Shortcuts app no longer has, last seen days ago: a finish marks it missing.
    void addGoneItem()
    {
        auto gone = std::make_unique<ShortcutItem>(QStringLiteral("GONE"), QStringLiteral("Gone"));
        // Three days back is well before any run a test starts, so the item cannot pass for one
        // that the run has just seen.
        gone->setLastSeenAt(QDateTime::currentDateTimeUtc().addDays(-3));
        store.context().insert(std::move(gone));
        store.context().save();
    }

    // True means that the run has ended, not that it succeeded: a refused or failed run calls back
    // as well, so callers check lastError() next. Waiting this way keeps the event loop turning,
    // which the actions need because they are carried out on the main thread. After 20 seconds
    // without a callback the result is false.
    bool runToEnd()
    {
        bool done = false;
        controller->runHelperShortcut([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 20000);
    }

    // Fetches anew on each call, so the answer reflects the store as it is now, with nullptr when
    // nothing matches. Should several items share the identifier, the first one fetched is
    // returned.
    ShortcutItem* withIdentifier(const QString& identifier)
    {
        for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
            if (item->identifier() == identifier)
                return item;
        return nullptr;
    }

    // Writes a changed copy of the real helper and returns its path. Nothing is installed yet: the
    // test does that by opening the file through the workspace. The copy keeps the original file
    // name but lies in a subfolder of its own.
    QString installedHelperCopy(const std::function<void(QJsonObject&)>& change)
    {
        QFile original(sourceResources + QStringLiteral("/Sync Pavorin.shortcut"));
        // The checks here are EXPECT because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        QJsonObject helper = QJsonDocument::fromJson(original.readAll()).object();
        change(helper);
        const QString path = folder.filePath(QStringLiteral("copy/Sync Pavorin.shortcut"));
        QDir().mkpath(folder.filePath(QStringLiteral("copy")));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(helper).toJson());
        return path;
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // import goes before the controller it refers to, and the controller before the defaults and
    // the store it points to.
    TestStore store;
    QTemporaryDir folder;
    IntentRegistry registry;
    std::shared_ptr<StandInShortcutsApp> app;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<IncrementalImport> import;
    // Borrowed from the shared workspace, and set once start() has run.
    StandInWorkspace* workspace = nullptr;
};

TEST_F(HelperShortcutTest, TheBuildCarriesTheHelperShortcut)
{
    // Drops the source-tree folder set by the fixture, which also holds the helper and would let
    // this test pass even if the build had not copied it.
    HelperShortcut::setResourceDirectories({});
    // The build tree has it next to the program; test programs lie one folder deeper.
    HelperShortcut::setResourceDirectories(
        {QCoreApplication::applicationDirPath() + QStringLiteral("/../resources")});
    const std::optional<QUrl> url = helperShortcutURL();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isLocalFile());
    EXPECT_TRUE(url->toLocalFile().endsWith(QStringLiteral("/Sync Pavorin.shortcut")));
}

// Follows one complete run and then checks each place where it leaves a trace: the items, the one
// marked missing, the summary, the sync date, the defaults and the app's list of runs.
TEST_F(HelperShortcutTest, InstallingAndRunningFillsTheLibraryWithIconsDatesAndOrder)
{
    writeSampleLibrary();
    start();
    addGoneItem();

    controller->installHelperShortcut();
    // Installing amounts to opening the helper's file through the shared workspace, exactly once.
    EXPECT_EQ(workspace->openedFiles(), QStringList{sourceResources + QStringLiteral("/Sync Pavorin.shortcut")});
    EXPECT_FALSE(controller->lastError());

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);

    struct Expected {
        QString identifier;
        QString folder;
        qint64 actionCount;
        bool icon;
        // Without a value, the library gives no such date and the item must not have one either.
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        qint64 order;
    };
    // The order is the position in the library's array, counted from 0, so W-1, F-2 and B-3 get 0,
    // 1 and 2. The folder comes from the separate folders list, where B-3 does not appear.
    const QList<Expected> expected{
        {"W-1", "Health", 4, true, QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC),
         QDateTime(QDate(2026, 6, 2), QTime(9, 30), Qt::UTC), 0},
        {"F-2", "Work", 6, true, QDateTime(QDate(2024, 11, 20), QTime(12, 0), Qt::UTC), std::nullopt, 1},
        {"B-3", "", 0, false, std::nullopt, std::nullopt, 2},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.identifier.toStdString());
        ShortcutItem* item = withIdentifier(e.identifier);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isMissing());
        EXPECT_EQ(item->nativeFolderName(), e.folder);
        EXPECT_EQ(item->actionCount(), e.actionCount);
        EXPECT_EQ(item->nativeCreatedAt(), e.created);
        EXPECT_EQ(item->nativeModifiedAt(), e.modified);
        EXPECT_EQ(item->libraryOrder(), e.order);
        EXPECT_EQ(item->hasIconData(), e.icon);
        // The colour is present exactly when there is an icon. For B-3 both sides are true, and
        // the next check then compares two empty strings.
        EXPECT_EQ(item->iconTopHex().isEmpty(), !e.icon);
        EXPECT_EQ(item->colorHex(), item->iconTopHex()); // the icon's top colour
    }
    // The helper itself is a shortcut of the library too, the last one.
    const QString helperID = [&] {
        // The test does not know the helper's identifier beforehand, so it is looked up by name.
        // An empty result means it was not imported, which the assertion below catches.
        for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
            if (item->name() == HelperShortcut::name)
                return item->identifier();
        return QString();
    }();
    ASSERT_FALSE(helperID.isEmpty());
    // The three shortcuts of the library take 0 to 2, so the helper, installed after them, is at
    // 3.
    EXPECT_EQ(withIdentifier(helperID)->libraryOrder(), 3);

    EXPECT_TRUE(withIdentifier(QStringLiteral("GONE"))->isMissing());
    ASSERT_TRUE(controller->lastSummary());
    // Four are W-1, F-2, B-3 and the helper. GONE is counted as missing and not among the four.
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("4 shortcuts \u00B7 1 missing"));
    EXPECT_TRUE(controller->lastSyncDate());
    // The start of a run is kept in the defaults while the run is open; a finish that succeeds
    // removes it.
    EXPECT_FALSE(defaults->contains(IncrementalImport::startedAtKey));
    // The run went through the scripting target by name.
    ASSERT_EQ(app->runs().size(), 1);
    EXPECT_EQ(app->runs().front().name, HelperShortcut::name);
}

// The helper and a full sync say the same of a shortcut listed in two folders, so neither
// counts it as changed after the other.
TEST_F(HelperShortcutTest, AShortcutInTwoFoldersHasOneFolderWhicheverWayItArrives)
{
    // W-1 is first in Health and second in Work, and Work is also the second folder. Work is
    // therefore its folder of the highest position, whether one counts the folders or the places
    // inside them.
    writeLibrary(QJsonDocument::fromJson(R"({
      "shortcuts": [ { "id": "W-1", "name": "Log Water" }, { "id": "F-2", "name": "Focus Timer" } ],
      "folders": [ { "name": "Health", "shortcuts": ["W-1"] }, { "name": "Work", "shortcuts": ["F-2", "W-1"] } ]
    })").object());
    start();
    controller->installHelperShortcut();
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(controller->lastError(), std::nullopt);
    ASSERT_NE(withIdentifier(QStringLiteral("W-1")), nullptr);
    const QString afterHelper = withIdentifier(QStringLiteral("W-1"))->nativeFolderName();
    EXPECT_EQ(afterHelper, QStringLiteral("Work")); // the folder of the highest position

    // Like runToEnd(), this tells only that the sync has ended, so its error is checked
    // separately.
    auto fullSync = [&] {
        bool synced = false;
        controller->sync([&] { synced = true; });
        return QTest::qWaitFor([&] { return synced; }, 20000);
    };
    ASSERT_TRUE(fullSync());
    ASSERT_EQ(controller->lastError(), std::nullopt);
    EXPECT_EQ(withIdentifier(QStringLiteral("W-1"))->nativeFolderName(), afterHelper);

    // Once the full sync has added what only it reports (the helper's own subtitle and
    // colour), a helper run and another full sync change nothing.
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(withIdentifier(QStringLiteral("W-1"))->nativeFolderName(), afterHelper);
    ASSERT_TRUE(fullSync());
    ASSERT_TRUE(controller->lastSummary());
    // Three are W-1, F-2 and the helper. The text has no further part, so the full sync counted
    // nothing as changed after the helper run.
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("3 shortcuts"));
}

// The sample library a newcomer gets: the dates come from the Shortcuts app's own database.
TEST_F(HelperShortcutTest, TheSampleLibraryArrivesWithTheDatesOfItsDatabase)
{
    ASSERT_TRUE(installSampleShortcutsLibrary(folder.path()));
    start();
    controller->installHelperShortcut();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);

    // The database counts its dates in seconds from the start of 2001 in UTC. 757500000 seconds
    // are 8767 days and 31200 seconds, which gives 2 January 2025, 08:40; 779000000 give 8
    // September 2025, 04:53:20.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    ShortcutItem* water = withIdentifier(QStringLiteral("139F1ED3-9C50-5A8B-B7E4-40C2214AD95C"));
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->nativeCreatedAt(), reference.addSecs(757500000));
    EXPECT_EQ(water->nativeModifiedAt(), reference.addSecs(779000000));
    EXPECT_EQ(water->libraryOrder(), 1);
    EXPECT_TRUE(water->hasIconData());
    // Every sample shortcut, and the helper, with its order.
    const QList<ShortcutItem*> items = store.context().fetch<ShortcutItem>();
    // The helper is among the fetched items, and the text has no missing part, so the total is
    // simply the number of items in the store.
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("%1 shortcuts").arg(items.size()));
    QList<qint64> orders;
    for (ShortcutItem* item : items)
        orders.append(item->libraryOrder());
    // Items may be fetched in another order than the library's, so the numbers are sorted first.
    // Comparing each with its index then finds gaps and duplicates alike: 0, 1, 1 would fail at
    // index 2.
    std::sort(orders.begin(), orders.end());
    for (int i = 0; i < orders.size(); ++i)
        EXPECT_EQ(orders[i], i);
}

TEST_F(HelperShortcutTest, RunningBeforeInstallingSaysHowToInstall)
{
    writeSampleLibrary();
    start();
    // The run is asked for by name although nothing was installed. It still has to call back; the
    // reason is in lastError().
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(),
              QStringLiteral("The \u201CSync Pavorin\u201D shortcut isn't installed yet. Use File \u203A Install Helper "
                             "Shortcut first."));
    EXPECT_TRUE(store.context().fetch<ShortcutItem>().isEmpty());

    // A later successful run clears the message.
    controller->installHelperShortcut();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);
}

TEST_F(HelperShortcutTest, ABuildWithoutTheHelperSaysSoAndOpensNothing)
{
    start();
    QTemporaryDir empty;
    // Set after the fixture has named the real resources, so this empty folder replaces them and
    // the lookup finds no helper.
    HelperShortcut::setResourceDirectories({empty.path()});
    EXPECT_FALSE(helperShortcutURL());
    controller->installHelperShortcut();
    EXPECT_EQ(controller->lastError(), QStringLiteral("The helper shortcut isn't bundled with this build."));
    EXPECT_TRUE(workspace->openedFiles().isEmpty());
}

TEST_F(HelperShortcutTest, ARefusedRunGivesTheBridgesMessage)
{
    QJsonObject library{{"shortcuts", QJsonArray{}}, {"errors", QJsonObject{{"runByName", -1743}}}};
    writeLibrary(library);
    start();
    controller->installHelperShortcut();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), QStringLiteral("Pavorin isn't allowed to control Shortcuts. Enable it under System "
                                                      "Settings \u203A Privacy & Security \u203A Automation."));
}

TEST_F(HelperShortcutTest, ADamagedHelperFailsWithAClearMessageAndChangesNothing)
{
    writeSampleLibrary();
    start();
    // W-1 is also in the sample library. It would show whether the damaged run had got as far as
    // importing or marking anything.
    auto existing = std::make_unique<ShortcutItem>(QStringLiteral("W-1"), QStringLiteral("Log Water"));
    store.context().insert(std::move(existing));
    store.context().save();

    // An action of the workflow that Pavorin does not offer: nothing runs, not even the begin.
    const QString damaged = installedHelperCopy([](QJsonObject& helper) {
        // Qt's JSON objects and arrays are values, so these are copies. The changed array has to
        // be put back into the workflow, and the workflow into the helper, or the file would be
        // written unchanged.
        QJsonObject workflow = helper.value("workflow").toObject();
        QJsonArray actions = workflow.value("actions").toArray();
        // The unknown action goes last on purpose: if actions were checked only when their turn
        // came, the valid ones before it would already have run.
        actions.append(QJsonObject{{"action", "intent"}, {"intent", "Delete Everything in Pavorin"}});
        workflow.insert("actions", actions);
        helper.insert("workflow", workflow);
    });
    // The file is still a well-formed workflow, so it installs; the damage shows when it is run.
    ASSERT_TRUE(workspace->openFile(damaged));
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(controller->lastError());
    EXPECT_EQ(*controller->lastError(), QStringLiteral("The shortcut \u201CSync Pavorin\u201D is damaged: the action "
                                                       "\u201C" "Delete Everything in Pavorin\u201D isn't available. (-10000)"));
    // A begin would have stored its start here.
    EXPECT_FALSE(defaults->contains(IncrementalImport::startedAtKey));
    EXPECT_EQ(store.context().fetch<ShortcutItem>().size(), 1);
    EXPECT_FALSE(withIdentifier(QStringLiteral("W-1"))->isMissing());

}

TEST_F(HelperShortcutTest, AFileThatIsNoWorkflowStaysUninstalled)
{
    writeSampleLibrary();
    start();
    // The copy is made without changes just to get a path with the helper's file name. Opening it
    // again for writing then empties it.
    const QString path = installedHelperCopy([](QJsonObject&) {});
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The length is given because the first byte is zero, and without it the array would end there
    // and be empty. The ten bytes are the two control bytes, the space and the seven letters.
    garbage.write(QByteArray("\x00\x01 garbage", 10));
    // Closing puts the bytes on disk before the workspace reads the file; the object itself lives
    // until the end of the test.
    garbage.close();
    EXPECT_FALSE(workspace->openFile(path));
    ASSERT_TRUE(runToEnd());
    // The rejected file leaves nothing behind, so the run ends just as it does when no helper was
    // ever opened.
    EXPECT_EQ(controller->lastError(), HelperShortcut::notInstalledMessage());
    EXPECT_TRUE(store.context().fetch<ShortcutItem>().isEmpty());
}

TEST_F(HelperShortcutTest, ShortcutsWithUnusableIconsOrBlankIdentifiersStillArrive)
{
    QFile text(folder.filePath(QStringLiteral("icons/text.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not an image");
    text.close();
    QFile huge(folder.filePath(QStringLiteral("icons/huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte more than the largest size allowed for an icon file.
    ASSERT_TRUE(huge.resize(PavorinIntents::maximumIconFileSize + 1));
    huge.close();
    // In a raw string the \n and \t stay as written and are resolved by the JSON parser, so the
    // last identifier is four characters of white space and not an empty string.
    writeLibrary(QJsonDocument::fromJson(R"({
      "shortcuts": [
        { "id": "T-1", "name": "Text Icon", "icon": "icons/text.png" },
        { "id": "H-2", "name": "Huge Icon", "icon": "icons/huge.png" },
        { "id": "M-3", "name": "Missing Icon", "icon": "icons/nowhere.png" },
        { "id": " \n\t ", "name": "Blank Identifier", "icon": "icons/log-water.png" }
      ]
    })").object());
    start();
    controller->installHelperShortcut();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);

    for (const QString& id : {QStringLiteral("T-1"), QStringLiteral("H-2"), QStringLiteral("M-3")}) {
        SCOPED_TRACE(id.toStdString());
        ShortcutItem* item = withIdentifier(id);
        ASSERT_NE(item, nullptr);
        // An icon that cannot be used costs the item its image and colour, but neither the item
        // itself nor the run.
        EXPECT_FALSE(item->hasIconData());
        EXPECT_TRUE(item->colorHex().isEmpty());
    }
    // A blank identifier becomes the placeholder of its name; its icon still counts.
    ShortcutItem* blank = withIdentifier(QStringLiteral("name:Blank Identifier"));
    ASSERT_NE(blank, nullptr);
    EXPECT_TRUE(blank->hasIconData());
    // The blank one is the fourth entry, so its position is 3, and the helper makes five in the
    // summary.
    EXPECT_EQ(blank->libraryOrder(), 3);
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("5 shortcuts"));
}

// The real road of the sync, with the store failing only the finish's own save: what the run
// imported is merged and saved before it.
class FinishSaveFails : public IncrementalSyncOperations {
public:
    // Keeps references to the import, the store's context and the merge queue, so it must not
    // outlive them. The real operations are built on the same import that start() uses.
    FinishSaveFails(IncrementalImport& import, ObjectContext& context, MergeQueue& line)
        : m_import(import), m_context(context), m_line(line), m_real(makeIncrementalSyncOperations(import))
    {
    }
    void beginIncrementalSync() override { m_real->beginIncrementalSync(); }
    void enqueueImport(const ShortcutSnapshot& snapshot) override { m_real->enqueueImport(snapshot); }
    void finishIncrementalSync(std::function<void(const std::variant<SyncSummary, QString>&)> done) override
    {
        // Imports still held back by the batching wait are put into the merge queue now. Left
        // until later, they could be saved after the failure is armed and use it up in place of
        // the finish.
        m_import.flushPendingImports();
        // Armed once the imports ahead of the finish have merged.
        const auto failNextSave = [this] { m_context.failNextSaves(1, QStringLiteral("The disk is full.")); };
        // An idle queue means the imports are already merged and saved, so the failure can be
        // armed at once. Otherwise it takes a turn behind them.
        if (m_line.isIdle())
            failNextSave();
        else
            m_line.reserveTurn(failNextSave);
        // Has to follow the reserved turn, so that the finish comes after it in the queue and
        // meets the armed failure.
        m_real->finishIncrementalSync(std::move(done));
    }

private:
    IncrementalImport& m_import;
    ObjectContext& m_context;
    MergeQueue& m_line;
    std::shared_ptr<IncrementalSyncOperations> m_real;
};

struct FailedSaveCase {
    // Also becomes the last part of the test's name, so it may contain only characters gtest
    // accepts there.
    const char* label;
    // Whether the imports' saves fail too; else only the finish's marking does.
    bool importsFail;
};

// gtest finds this by the argument's type, which is why it stands in the same namespace as the
// struct. A failure then shows the label in place of raw bytes.
void PrintTo(const FailedSaveCase& c, std::ostream* os)
{
    *os << c.label;
}

class HelperRunThatCannotSave : public HelperShortcutTest, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(HelperRunThatCannotSave, FailsTheRunUntilTheStoreSavesAgain)
{
    writeSampleLibrary();
    start();
    addGoneItem();
    controller->installHelperShortcut();

    // A hundred failures are more than the run can use up, so no import is saved. In the other
    // case the operations set by start() are replaced, and just one save fails, that of the
    // finish.
    if (GetParam().importsFail)
        store.context().failNextSaves(100, QStringLiteral("The disk is full."));
    else
        PavorinIntents::setIncrementalSync(std::make_shared<FinishSaveFails>(*import, store.context(), controller->mergeQueue()));
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(controller->lastError());
    const QString error = *controller->lastError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("The action \u201C" "Finish Pavorin Sync\u201D of \u201CSync Pavorin\u201D failed: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("The disk is full."))) << error.toStdString();
    // A failed run leaves no summary, and none had succeeded before it in this test.
    EXPECT_FALSE(controller->lastSummary());
    if (GetParam().importsFail) {
        // A lost batch fails its run's finish before any marking; the run is over.
        EXPECT_TRUE(error.contains(QStringLiteral("Nothing was marked missing"))) << error.toStdString();
        EXPECT_FALSE(withIdentifier(QStringLiteral("GONE"))->isMissing());
        EXPECT_FALSE(defaults->contains(IncrementalImport::startedAtKey));
    } else {
        // The imports were saved; the marking's own save failed, and its start stays.
        EXPECT_FALSE(error.contains(QStringLiteral("Nothing was marked missing"))) << error.toStdString();
        // The failure was armed behind the imports, so none of them was lost.
        EXPECT_FALSE(import->importFailedInRun());
        EXPECT_NE(withIdentifier(QStringLiteral("W-1")), nullptr);
        EXPECT_NE(withIdentifier(QStringLiteral("B-3")), nullptr);
        EXPECT_TRUE(defaults->contains(IncrementalImport::startedAtKey));
    }

    // Once the store saves again, a new run completes and only then marks.
    store.context().failNextSaves(0);
    // Takes the wrapper out again, since it would arm another failure at the next finish. Where
    // the imports failed, this sets the same kind of operations as before.
    PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(*import));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);
    EXPECT_TRUE(withIdentifier(QStringLiteral("GONE"))->isMissing());
    EXPECT_EQ(controller->lastSummary()->summaryText(), QStringLiteral("4 shortcuts \u00B7 1 missing"));
    // Nothing from the failed saves is still waiting in the context.
    EXPECT_FALSE(store.context().hasChanges());
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperRunThatCannotSave,
                         ::testing::Values(FailedSaveCase{"importsCannotSave", true},
                                           FailedSaveCase{"finishCannotSave", false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

// A helper run begun while a full sync is still merging, both reporting every shortcut: the
// helper's batches wait for the full sync's merge, whose older stamp never replaces theirs, so
// its finish marks nothing missing.
TEST_F(HelperShortcutTest, AHelperRunDuringAFullSyncsMergeMarksNothingMissing)
{
    // Enough shortcuts for the merge to take many slices, so there is time to begin a helper run
    // in the middle of it.
    QJsonArray shortcuts;
    for (int i = 0; i < 40; ++i)
        shortcuts.append(QJsonObject{{"id", QStringLiteral("S-%1").arg(i)}, {"name", QStringLiteral("Shortcut %1").arg(i)}});
    writeLibrary(QJsonObject{{"shortcuts", shortcuts}});
    start();
    controller->installHelperShortcut();
    // With no time allowed for a slice, the merge gives way to the event loop as often as it can.
    controller->setMergeSliceBudget(std::chrono::nanoseconds(0));
    bool synced = false;
    controller->sync([&] { synced = true; });
    // The first item in the store shows that the full sync has got past reading the library and
    // into merging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.context().fetch<ShortcutItem>().isEmpty(); }, 20000));
    // Guards the premise of the test: had the sync already ended, the two would not overlap and
    // the result would prove nothing.
    ASSERT_FALSE(synced) << "the full sync is still merging";

    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced; }, 20000));
    EXPECT_FALSE(controller->lastError());
    const QList<ShortcutItem*> items = store.context().fetch<ShortcutItem>();
    // Forty shortcuts and the helper. Both syncs reported them, so a larger number would mean that
    // one had been inserted twice.
    EXPECT_EQ(items.size(), 41) << "the helper is a shortcut too";
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const ShortcutItem* i) { return i->isMissing(); }), 0);
}
