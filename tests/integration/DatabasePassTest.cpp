/*
 * Runs DatabasePass over small in-memory sets of rows and checks what it writes to the
 * ShortcutItem records of an ObjectContext: dates, app bundle IDs and icons. A pass takes its
 * rows, writes records in slices on the event loop, asks the icon source for a local icon per app
 * and then for store lookups, and finally calls its completion. The fixture holds the store, the
 * fake icon source, the rows and a completion counter; records and rows must be in place before a
 * pass starts, and the tests turn the loop until the counter or another condition says it got far
 * enough. Later tests swap in the real AppIconProvider with a loopback server or icon files, and
 * compare sliced passes with a pass done in one go.
 */
#include "integration/DatabasePass.h"

#include "integration/AppIconProvider.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include "ProcessUntil.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <numeric>

using ShortcutsDatabase::Row;
using ShortcutsDatabase::Rows;

namespace {

QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// Local icons from a table; app store lookups answered only when the test says so.
class FakeIcons : public AppIconSource {
public:
    QHash<QString, QByteArray> local;
    // The one app whose icon counts as a drawn tile. It matters only when the stored drawing
    // version is missing, as the redraw tests arrange.
    QSet<QString> tiles{"com.example.Tile"};
    QStringList localAsked;
    QStringList storeAsked;
    // Lookups waiting for the test. A completion stays here until answer() takes it, so destroying
    // the fake with entries left means those completions are never called.
    QList<std::pair<QString, Completion>> pending;
    // High-water mark of the pending list, which shows a breach of the limit even if it lasted
    // only a moment between two checks.
    int maxPending = 0;
    // When set, every lookup is answered from this table on a later turn of the event loop.
    std::optional<QHash<QString, QByteArray>> storeAnswers;

    QSet<QString> symbolTileBundleIDs() const override { return tiles; }
    std::optional<QByteArray> icon(const QString& id) override
    {
        localAsked << id;
        if (local.contains(id))
            return local[id];
        return std::nullopt;
    }
    void appStoreIcon(const QString& id, Completion done) override
    {
        // Recorded before either kind of answer, so the list gives the order in which lookups were
        // started in both modes.
        storeAsked << id;
        if (storeAnswers) {
            const std::optional<QByteArray> icon =
                storeAnswers->contains(id) ? std::optional(storeAnswers->value(id)) : std::nullopt;
            // The closure owns its copies of the completion and the icon and has no context
            // object, so the answer still arrives if this source is destroyed first.
            QTimer::singleShot(0, [done = std::move(done), icon] { done(icon); });
            return;
        }
        pending.append({id, std::move(done)});
        maxPending = std::max(maxPending, int(pending.size()));
    }
    // Answers the lookup for the app (the oldest one when empty).
    void answer(const QString& id, std::optional<QByteArray> icon)
    {
        for (qsizetype i = 0; i < pending.size(); ++i)
            if (id.isEmpty() || pending[i].first == id) {
                // Taken off the list before it is called: the pass may start its next lookup from
                // inside the completion, which appends to this same list. For that reason the loop
                // also returns right after the call.
                Completion done = pending.takeAt(i).second;
                done(std::move(icon));
                return;
            }
        ADD_FAILURE() << "no lookup pending for " << id.toStdString();
    }
};

// Each test gets its own store and its own defaults file. The defaults live in the temporary
// folder, so TearDown uninstalls them before the folder is deleted with the fixture.
class DatabasePassTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    TestStore store;
    ObjectContext& ctx = store.context();
    FakeIcons icons;
    Rows rows;
    int doneCount = 0;

    void SetUp() override
    {
        UserDefaults::setStandard(std::make_unique<UserDefaults>(temp.path() + "/defaults.ini"));
        // Marks the tile drawings as current, so a pass does not redraw them unless a test removes
        // this key first.
        UserDefaults::standard().setValue(DatabasePass::kDrawnAppIconVersionKey, 2);
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // Saves at once, so the context has no unsaved changes before the pass and hasChanges()
    // afterwards speaks of the pass alone. The context owns the record; the pointer is for looking
    // at it.
    ShortcutItem* item(const QString& id)
    {
        auto* i = ctx.insert(std::make_unique<ShortcutItem>(id, "Shortcut " + id));
        ctx.save();
        return i;
    }
    // Stores a copy under the identifier, whatever workflowID the given row had. Adding the same
    // identifier again replaces the earlier row.
    void row(const QString& id, Row r = {})
    {
        r.workflowID = id;
        rows.insert(id, r);
    }
    static Row app(const QString& bundleID)
    {
        Row r;
        r.appBundleID = bundleID;
        return r;
    }
    // Starts a pass over the rows (or the given ones) in slices of `budget` and turns the event
    // loop until `until` holds: by default, until the pass has finished.
    void runPass(std::function<bool()> until = {}, std::optional<std::optional<Rows>> given = std::nullopt,
                 std::chrono::nanoseconds budget = DatabasePass::kSliceBudget)
    {
        // Counted from the current value, so a test can run several passes one after another and
        // each call waits for its own completion.
        const int finished = doneCount + 1;
        // The two levels of optional differ: an absent outer value means the fixture's rows, while
        // a present outer value with nothing inside means that the read gave no rows.
        DatabasePass::applyRows(ctx, icons, [this] { ++doneCount; }, given ? *given : std::optional<Rows>(rows), budget);
        if (!until)
            until = [this, finished] { return doneCount == finished; };
        ASSERT_TRUE(processUntil(until));
    }
    // Answers a lookup and lets the pass take it.
    void answer(const QString& id, std::optional<QByteArray> icon)
    {
        // Read before answering, because the pass may already finish inside the completion.
        const int before = doneCount;
        icons.answer(id, std::move(icon));
        // The next lookup starts at once in the answered one's place; after the last, the pass
        // writes the icons in slices.
        if (icons.pending.isEmpty())
            ASSERT_TRUE(processUntil([&] { return doneCount > before; }));
    }
    // A stop condition for passes that cannot end by themselves: their lookups stay open until the
    // test answers them. The count has to match exactly.
    std::function<bool()> lookupsPending(qsizetype n)
    {
        return [this, n] { return icons.pending.size() == n; };
    }
};

// With the version key removed, a redraw of the tile icon would be due. A pass without rows must
// leave both the record and the key alone, so that the redraw is still due when a later pass does
// get rows.
TEST_F(DatabasePassTest, NothingChangesWithoutRows)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    ShortcutItem* a = item("A");
    a->setIconAppBundleID("com.example.Tile");
    ctx.save();
    QSignalSpy writes(&ctx, &ObjectContext::objectChanged);
    // A read that gave nothing and a read that gave an empty table are treated alike: the
    // completion is called and nothing is written.
    for (const std::optional<Rows>& none : {std::optional<Rows>(), std::optional<Rows>(Rows{})}) {
        runPass({}, none);
        EXPECT_EQ(writes.count(), 0);
        EXPECT_FALSE(ctx.hasChanges());
        EXPECT_FALSE(UserDefaults::standard().contains(DatabasePass::kDrawnAppIconVersionKey));
    }
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(a->iconAppBundleID(), "com.example.Tile");
}

TEST_F(DatabasePassTest, TheRowsAreReadOffTheMainThreadAndWrittenOnIt)
{
    ShortcutItem* s = item("S");
    Row dated;
    dated.createdAt = at(100);
    row("S", dated);
    QSemaphore release;
    // Starts as true, so the check below fails as well if the read function is never called.
    std::atomic<bool> readOnMain{true};
    // The rows are copied into the closure, so the reading thread never touches the fixture's own
    // table.
    DatabasePass::apply(ctx, icons, [this] { ++doneCount; }, [&release, &readOnMain, given = rows] {
        readOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Blocks the read until the main thread releases it. The ten-second limit lets a failing
        // test end instead of hanging.
        release.tryAcquire(1, 10000);
        return std::optional<Rows>(given);
    });
    // The event loop turns while the read waits, and no record has been written yet.
    bool turned = false;
    // This timer can only fire if the main thread is free, which proves that the blocked read does
    // not hold up the event loop.
    QTimer::singleShot(0, [&turned] { turned = true; });
    ASSERT_TRUE(processUntil([&] { return turned; }));
    EXPECT_EQ(doneCount, 0);
    EXPECT_FALSE(s->nativeCreatedAt());

    release.release();
    ASSERT_TRUE(processUntil([&] { return doneCount == 1; }));
    EXPECT_FALSE(readOnMain);
    EXPECT_EQ(s->nativeCreatedAt(), at(100));
    EXPECT_FALSE(ctx.hasChanges());
}

// The row's last run, 3000, is written only where it is later or nothing is set: Fresh gets 3000,
// Older goes from 1000 to 3000, Recent keeps 5000. Bare has a row without dates and keeps its 7
// and 8, so an absent date never clears a stored one. A record marked missing still gets its
// dates.
TEST_F(DatabasePassTest, CopiesDatesWithoutMovingTheLastRunBackwards)
{
    ShortcutItem* fresh = item("Fresh");
    ShortcutItem* recent = item("Recent");
    ShortcutItem* older = item("Older");
    ShortcutItem* bare = item("Bare");
    ShortcutItem* placeholder = item("name:Fresh");
    ShortcutItem* missing = item("Missing");
    recent->setLastRunAt(at(5000));
    older->setLastRunAt(at(1000));
    bare->setNativeCreatedAt(at(7));
    bare->setNativeModifiedAt(at(8));
    missing->setIsMissing(true);
    ctx.save();

    Row dated;
    dated.createdAt = at(100);
    dated.modifiedAt = at(200);
    dated.lastRunAt = at(3000);
    row("Fresh", dated);
    row("Recent", dated);
    row("Older", dated);
    row("Bare");
    row("Missing", dated);
    row("name:Fresh", dated); // a placeholder never matches, even a row with its text
    runPass();

    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(fresh->nativeCreatedAt(), at(100));
    EXPECT_EQ(fresh->nativeModifiedAt(), at(200));
    EXPECT_EQ(fresh->lastRunAt(), at(3000));
    EXPECT_EQ(recent->lastRunAt(), at(5000));
    EXPECT_EQ(older->lastRunAt(), at(3000));
    EXPECT_EQ(bare->nativeCreatedAt(), at(7));
    EXPECT_EQ(bare->nativeModifiedAt(), at(8));
    EXPECT_FALSE(bare->lastRunAt());
    EXPECT_EQ(missing->nativeCreatedAt(), at(100));
    EXPECT_FALSE(placeholder->nativeCreatedAt());
    EXPECT_FALSE(ctx.hasChanges());

    // Equal values are not written again.
    QSignalSpy writes(&ctx, &ObjectContext::objectChanged);
    runPass();
    EXPECT_EQ(writes.count(), 0);
}

// One and Two name the same app and share a single request to the icon source. Own names that app
// too, but its row says the user provided the icon, so its app fields are emptied.
TEST_F(DatabasePassTest, LocalIconsGoToEveryShortcutOfTheirApp)
{
    icons.local["com.example.Notes"] = "notes-png";
    ShortcutItem* one = item("One");
    ShortcutItem* two = item("Two");
    ShortcutItem* own = item("Own");
    own->setIconData(QByteArray("glyph"));
    own->setIconAppBundleID("com.example.Notes");
    own->setAppBundleID("com.example.Notes");
    ctx.save();
    row("One", app("com.example.Notes"));
    row("Two", app("com.example.Notes"));
    Row chosen = app("com.example.Notes");
    chosen.userProvidedIcon = true;
    row("Own", chosen);
    runPass();

    EXPECT_EQ(icons.localAsked, QStringList{"com.example.Notes"});
    EXPECT_TRUE(icons.storeAsked.isEmpty());
    for (ShortcutItem* i : {one, two}) {
        EXPECT_EQ(i->appBundleID(), "com.example.Notes");
        EXPECT_EQ(i->iconAppBundleID(), "com.example.Notes");
        EXPECT_EQ(i->iconData(), QByteArray("notes-png"));
    }
    // The user chose this shortcut's name or icon: no app, and the app icon is dropped.
    EXPECT_EQ(own->appBundleID(), "");
    EXPECT_EQ(own->iconAppBundleID(), "");
    EXPECT_FALSE(own->iconData());
    EXPECT_EQ(doneCount, 1);

    // Applied icons are left alone by the next pass.
    icons.localAsked.clear();
    // Both records already carry the icon of the app their row names, so there is nothing to ask
    // for.
    runPass();
    EXPECT_TRUE(icons.localAsked.isEmpty());

    // A row that no longer names an app drops the icon.
    rows["One"].appBundleID.reset();
    runPass();
    EXPECT_EQ(one->appBundleID(), "");
    EXPECT_FALSE(one->iconData());
    EXPECT_EQ(two->iconData(), QByteArray("notes-png"));
}

// Five shortcuts share one app and five have an app each, which makes six apps. Four lookups start
// and two wait; the first answer starts the fifth, and later answers bring the total to six. The
// local source is asked about all six before any lookup is answered.
TEST_F(DatabasePassTest, OneLookupPerAppAtMostFourAtATime)
{
    QList<ShortcutItem*> sameApp;
    for (int i = 0; i < 5; ++i) {
        sameApp << item(QString("Same%1").arg(i));
        row(sameApp.last()->identifier(), app("com.example.Same"));
    }
    for (int i = 0; i < 5; ++i)
        row(item(QString("App%1").arg(i))->identifier(), app(QString("com.example.App%1").arg(i)));
    runPass(lookupsPending(4));

    EXPECT_EQ(icons.localAsked.size(), 6);
    EXPECT_EQ(icons.pending.size(), 4);
    EXPECT_EQ(doneCount, 0);
    const auto answerOldest = [this] {
        const bool same = icons.pending.first().first == "com.example.Same";
        // An empty identifier picks the oldest lookup. Only the shared app gets an icon, so the
        // other five also show that failed lookups free their place for the next.
        answer({}, same ? std::optional<QByteArray>("same") : std::nullopt);
    };
    answerOldest();
    EXPECT_EQ(icons.pending.size(), 4); // the fifth started when one finished
    EXPECT_EQ(icons.storeAsked.size(), 5);
    while (!icons.pending.isEmpty())
        answerOldest();
    EXPECT_EQ(icons.maxPending, 4);
    EXPECT_EQ(icons.storeAsked.size(), 6);
    EXPECT_EQ(QSet<QString>(icons.storeAsked.begin(), icons.storeAsked.end()).size(), 6);
    EXPECT_EQ(doneCount, 1);
    for (ShortcutItem* i : sameApp) {
        EXPECT_EQ(i->iconData(), QByteArray("same"));
        EXPECT_EQ(i->iconAppBundleID(), "com.example.Same");
    }
    EXPECT_FALSE(ctx.hasChanges());
}

// A failed lookup still records which app the shortcut belongs to, but iconAppBundleID stays empty
// and the old glyph stays in place. The next pass asks again and then sets icon and ID together.
TEST_F(DatabasePassTest, AFailedLookupKeepsTheIconAndIsRepeatedNextTime)
{
    ShortcutItem* s = item("S");
    s->setIconData(QByteArray("own-glyph"));
    ctx.save();
    row("S", app("com.example.Unknown"));
    runPass(lookupsPending(1));
    answer("com.example.Unknown", std::nullopt);
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(s->appBundleID(), "com.example.Unknown");
    EXPECT_EQ(s->iconAppBundleID(), "");
    EXPECT_EQ(s->iconData(), QByteArray("own-glyph"));

    runPass(lookupsPending(1));
    answer("com.example.Unknown", QByteArray("store"));
    EXPECT_EQ(s->iconData(), QByteArray("store"));
    EXPECT_EQ(s->iconAppBundleID(), "com.example.Unknown");
}

TEST_F(DatabasePassTest, ShortcutsDeletedDuringALookupAreSkipped)
{
    ShortcutItem* gone = item("Gone");
    ShortcutItem* kept = item("Kept");
    row("Gone", app("com.example.Slow"));
    row("Kept", app("com.example.Slow"));
    runPass(lookupsPending(1));
    // Deleted while its app's lookup is open. The answer must skip this record and still reach
    // Kept, which waits for the same lookup.
    ctx.remove(gone);
    ctx.save();
    answer("com.example.Slow", QByteArray("icon"));
    EXPECT_EQ(kept->iconData(), QByteArray("icon"));
    EXPECT_EQ(doneCount, 1);
}

// Without a stored version, tile icons count as outdated. Tiled has a row and gets the new drawing
// in the same pass. NoRow only loses its iconAppBundleID and keeps the old picture, so the
// shortcut is not left without an icon.
TEST_F(DatabasePassTest, OldTileDrawingsAreDrawnAgainOnce)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    icons.local["com.example.Tile"] = "new-tile";
    ShortcutItem* tiled = item("Tiled");
    ShortcutItem* noRow = item("NoRow");
    for (ShortcutItem* i : {tiled, noRow}) {
        i->setAppBundleID("com.example.Tile");
        i->setIconAppBundleID("com.example.Tile");
        i->setIconData(QByteArray("old-tile"));
    }
    ctx.save();
    row("Tiled", app("com.example.Tile"));
    runPass();
    EXPECT_EQ(tiled->iconData(), QByteArray("new-tile"));
    EXPECT_EQ(tiled->iconAppBundleID(), "com.example.Tile");
    EXPECT_EQ(noRow->iconAppBundleID(), "");
    EXPECT_EQ(noRow->iconData(), QByteArray("old-tile"));
    EXPECT_EQ(UserDefaults::standard().value(DatabasePass::kDrawnAppIconVersionKey).toInt(), 2);

    icons.localAsked.clear();
    // The version is stored by now, so the second pass finds nothing to redraw and asks for no
    // icon.
    runPass();
    EXPECT_TRUE(icons.localAsked.isEmpty());
}

TEST_F(DatabasePassTest, FailedFetchesAndSavesAreDropped)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    ShortcutItem* s = item("S");
    row("S", app("com.example.Local"));
    icons.local["com.example.Local"] = "png";

    // When the records cannot be fetched, the pass still calls its completion and stores the
    // drawing version, but writes no record.
    ctx.setFetchFailure(QString("broken"));
    runPass();
    ctx.setFetchFailure(std::nullopt);
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(s->appBundleID(), "");
    EXPECT_EQ(UserDefaults::standard().value(DatabasePass::kDrawnAppIconVersionKey).toInt(), 2);

    // More than one save is made to fail, because a pass can save after each slice and a later
    // success would store the changes after all.
    ctx.failNextSaves(5);
    runPass();
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(s->iconData(), QByteArray("png"));
    EXPECT_TRUE(ctx.hasChanges()); // kept for the next save
    ctx.failNextSaves(0);
    ctx.save();
    // Reads from a reopened store, which shows that the changes kept in memory really reached it
    // with the later save.
    EXPECT_EQ(store.reopen().fetch<ShortcutItem>().first()->iconAppBundleID(), "com.example.Local");
}

} // namespace

#include "LoopbackHttpServer.h"
#include "platform/InstalledApplications.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>

namespace {

// Has no icon for any app, so the provider must go on to a store lookup for each one.
class NoApplications : public InstalledApplications {
public:
    QImage applicationIcon(const QString&, int) override { return {}; }
};

TEST_F(DatabasePassTest, AtMostFourLookupsReachTheServerAtOnce)
{
    LoopbackHttpServer server;
    server.handler = [](const QUrl&) {
        LoopbackHttpServer::Response r{200, "{\"results\":[]}"};
        // The server keeps the request open until the test releases it, which makes the number of
        // simultaneous requests visible.
        r.hold = true;
        return r;
    };
    UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, server.base().toString());
    NoApplications none;
    AppIconProvider provider(&none);
    for (int i = 0; i < 6; ++i)
        row(item(QString("S%1").arg(i))->identifier(), app(QString("com.example.Net%1").arg(i)));
    DatabasePass::apply(ctx, provider, [this] { ++doneCount; }, [given = rows] { return std::optional<Rows>(given); });

    ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return server.heldCount() == 4; }));
    // Give a fifth request every chance to arrive before one is answered.
    LoopbackHttpServer::waitFor([] { return false; }, 200);
    EXPECT_EQ(server.requests.size(), 4);
    server.releaseOne();
    ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return server.requests.size() == 5; }));
    // Releases whatever is held until the pass ends. Each release can let further requests arrive,
    // so one call would not be enough. If neither a request nor the end comes in time, the loop
    // stops and the checks below fail.
    while (doneCount == 0 && LoopbackHttpServer::waitFor([&] { return server.heldCount() > 0 || doneCount > 0; }))
        server.releaseAll();
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(server.requests.size(), 6);
    EXPECT_EQ(server.maxHeld, 4);
    QSet<QString> asked;
    // Six requests for six different apps: none was asked about twice and none was left out.
    for (const QUrl& r : server.requests)
        asked << QUrlQuery(r).queryItemValue("bundleId");
    EXPECT_EQ(asked.size(), 6);
}

// Lookups that never get an answer must not keep the pass open once their provider is destroyed.
// With four at a time, the second round has nine apps: four requests are under way and five have
// not started when the provider goes.
TEST_F(DatabasePassTest, APassWhoseProviderGoesAwayStillFinishes)
{
    // One app, and more apps than lookups run at once, so some have not started when it goes.
    for (const int apps : {1, 2 * DatabasePass::kMaxConcurrentLookups + 1}) {
        SCOPED_TRACE(apps);
        LoopbackHttpServer server;
        server.handler = [](const QUrl&) {
            LoopbackHttpServer::Response r;
            r.hang = true;
            return r;
        };
        UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, server.base().toString());
        NoApplications none;
        auto provider = std::make_unique<AppIconProvider>(&none);
        rows.clear();
        QList<ShortcutItem*> items;
        for (int i = 0; i < apps; ++i) {
            // The identifiers contain the round's app count, since records of the first round are
            // still in the store during the second.
            items << item(QString("Gone%1-%2").arg(apps).arg(i));
            items.last()->setIconData(QByteArray("glyph"));
            row(items.last()->identifier(), app(QString("com.example.Gone%1").arg(i)));
        }
        doneCount = 0;
        DatabasePass::apply(ctx, *provider, [this] { ++doneCount; }, [given = rows] { return std::optional<Rows>(given); });
        const qsizetype started = std::min(apps, DatabasePass::kMaxConcurrentLookups);
        ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return server.requests.size() == started; }));
        provider.reset();
        ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return doneCount == 1; }));
        // Apps still waiting for their turn must not reach the server once the provider is gone.
        EXPECT_EQ(server.requests.size(), started);
        for (ShortcutItem* i : items) {
            EXPECT_EQ(i->iconAppBundleID(), "");
            EXPECT_EQ(i->iconData(), QByteArray("glyph"));
        }
    }
}

// Here the source disappears before any row has been applied. The pass then writes nothing at all,
// not even the date, for which no icon source is needed, but it still calls its completion.
TEST_F(DatabasePassTest, APassWhoseProviderGoesDuringTheReadDoesNothing)
{
    ShortcutItem* s = item("S");
    Row dated = app("com.example.Local");
    dated.createdAt = at(100);
    row("S", dated);
    auto gone = std::make_unique<FakeIcons>();
    gone->local["com.example.Local"] = "png";
    QSemaphore release;
    DatabasePass::apply(ctx, *gone, [this] { ++doneCount; }, [&release, given = rows] {
        release.tryAcquire(1, 10000);
        return std::optional<Rows>(given);
    });
    // The source must go before the read is released; the other way round, the pass could apply
    // the rows first.
    gone.reset();
    release.release();
    ASSERT_TRUE(processUntil([&] { return doneCount == 1; }));
    EXPECT_FALSE(s->nativeCreatedAt());
    EXPECT_FALSE(s->iconData());
}

// App icon files of the Shortcuts folder, as the pass meets them: each decoded on a pool thread
// while the window's loop turns, and once for each change of the file, a failure too.
TEST_F(DatabasePassTest, AppIconFilesAreDecodedOffTheMainThreadOncePerChange)
{
    const QString folder = temp.path() + "/AppIcons";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Guards the two tables that the decoder uses on pool threads while the test uses them on the
    // main thread.
    QMutex mutex;
    QHash<QByteArray, QString> fileOf; // which file holds these bytes
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + "/com.example." + name + ".png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        const QMutexLocker lock(&mutex);
        // The decoder sees only bytes, so this table leads back to the file name. It works because
        // each file content in this test is different.
        fileOf.insert(bytes, name);
    };
    const auto png = [](int size) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    write("Good", png(16));
    write("Bad", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')); // does not decode

    // Counted up by the main thread's timer and read by the decoder, hence atomic.
    std::atomic<int> turns{0};
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    QStringList decoded;
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> loopWaited{false};
    DesktopApplications apps({{}, {}, folder, false});
    apps.setDecoder([&](const QByteArray& bytes, int size) {
        // Once true it stays true, so one decode on the main thread is enough to fail the check,
        // whatever the later ones do.
        onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        // A slow decode: the window's loop turns meanwhile.
        const int before = turns;
        QElapsedTimer waited;
        waited.start();
        while (turns == before && waited.elapsed() < 3000)
            QThread::msleep(1);
        // The counter standing still for the full three seconds means the event loop was blocked
        // during this decode.
        loopWaited = loopWaited || turns == before;
        const QMutexLocker lock(&mutex);
        decoded << fileOf.value(bytes, "?");
        return DesktopApplications::decodeIcon(bytes, size);
    });
    AppIconProvider provider(&apps);
    ShortcutItem* good = item("Good");
    ShortcutItem* bad = item("Bad");
    row("Good", app("com.example.Good"));
    row("Bad", app("com.example.Bad"));
    // The fixture's runPass always uses the fake icons, so this test needs its own version with
    // the real provider.
    const auto pass = [&] {
        const int finished = doneCount + 1;
        DatabasePass::applyRows(ctx, provider, [this] { ++doneCount; }, rows);
        ASSERT_TRUE(processUntil([&] { return doneCount == finished; }));
    };
    const auto takeDecoded = [&] {
        const QMutexLocker lock(&mutex);
        QStringList names = std::exchange(decoded, {});
        // Two decodes may finish in either order, so the names are sorted before they are
        // compared. Taking the list also empties it for the next pass.
        names.sort();
        return names;
    };

    pass();
    EXPECT_EQ(takeDecoded(), (QStringList{"Bad", "Good"}));
    EXPECT_FALSE(onMainThread);
    EXPECT_FALSE(loopWaited);
    EXPECT_EQ(good->iconAppBundleID(), "com.example.Good");
    // Pixel (64, 64) lies outside the 16-pixel file, so this also shows that the stored icon was
    // drawn at a larger size.
    EXPECT_EQ(QImage::fromData(*good->iconData()).pixelColor(64, 64), QColor(Qt::red));
    EXPECT_EQ(bad->iconAppBundleID(), "");

    // The next pass asks for the failed app again, but its file has not changed.
    pass();
    EXPECT_EQ(takeDecoded(), QStringList());
    EXPECT_EQ(bad->iconAppBundleID(), "");

    // Changed, it is decoded again, once.
    write("Bad", png(24));
    pass();
    EXPECT_EQ(takeDecoded(), QStringList{"Bad"});
    EXPECT_EQ(bad->iconAppBundleID(), "com.example.Bad");
    pass();
    EXPECT_EQ(takeDecoded(), QStringList());
}

} // namespace

// The menu command starts a pass with nobody waiting for its end.
TEST_F(DatabasePassTest, APassWithoutACompletionStillRunsToItsEnd)
{
    ShortcutItem* dated = item("A");
    ShortcutItem* local = item("B");
    ShortcutItem* remote = item("C");
    Row dates;
    dates.createdAt = at(1'000);
    row("A", dates);
    row("B", app("com.example.Local"));
    row("C", app("com.example.Remote"));
    icons.local.insert("com.example.Local", "local");

    // Nothing needs an icon.
    Rows onlyDates{{"A", rows["A"]}};
    DatabasePass::applyRows(ctx, icons, {}, onlyDates);
    // Without a completion there is no counter to wait for, so the record's value together with an
    // unsaved-changes check marks the end.
    ASSERT_TRUE(processUntil([&] { return dated->nativeCreatedAt() == at(1'000) && !ctx.hasChanges(); }));

    // Local icons only, then a lookup that ends later.
    DatabasePass::applyRows(ctx, icons, {}, rows);
    ASSERT_TRUE(processUntil(lookupsPending(1)));
    EXPECT_EQ(local->iconData(), QByteArray("local"));
    // Calls the fake directly, because the fixture's answer() would wait for a completion count
    // that never rises here.
    icons.answer("com.example.Remote", QByteArray("remote"));
    ASSERT_TRUE(processUntil([&] { return remote->iconData() == QByteArray("remote") && !ctx.hasChanges(); }));

    // No rows at all: the pass ends at once, writes nothing and asks for no icon.
    QSignalSpy writes(&ctx, &ObjectContext::objectChanged);
    icons.localAsked.clear();
    icons.storeAsked.clear();
    // Calling an empty std::function throws, so this also checks that the early end tests for a
    // completion before calling it.
    for (const std::optional<Rows>& none : {std::optional<Rows>(), std::optional<Rows>(Rows{})})
        EXPECT_NO_THROW(DatabasePass::applyRows(ctx, icons, {}, none));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(ctx.hasChanges());
    EXPECT_TRUE(icons.localAsked.isEmpty());
    EXPECT_TRUE(icons.storeAsked.isEmpty());
}

namespace {

// A library of every kind of shortcut the pass meets, and the rows for it.
struct MixedLibrary {
    // The records and rows below vary by remainders of different numbers, so that with 60 entries
    // many combinations of the special cases meet.
    static constexpr int count = 60;

    static QString id(int i) { return QString("M%1").arg(i); }

    static void fill(ObjectContext& ctx)
    {
        for (int i = 0; i < count; ++i) {
            // Entries 0, 17, 34 and 51 become placeholders. Row M17 exists, but the record is
            // called name:M17, so the two must not be matched.
            auto* item = ctx.insert(std::make_unique<ShortcutItem>(i % 17 == 0 ? "name:" + id(i) : id(i), "Shortcut " + id(i)));
            // Set against the row's 4990 + 2i, this gives both outcomes: entry 10 has 5010 on both
            // sides and stays, entry 20 goes from 5020 to 5030.
            if (i % 5 == 0)
                item->setLastRunAt(QDateTime::fromSecsSinceEpoch(5000 + i, Qt::UTC));
            if (i % 7 == 0) {
                // Holds an app's icon the row no longer names, or a tile of an older drawing.
                item->setAppBundleID("com.example.Old");
                // Odd entries hold the icon of an app no row names, even ones a tile. Entry 7, for
                // example, holds the old app's icon while its row names the tile app.
                item->setIconAppBundleID(i % 2 ? "com.example.Old" : "com.example.Tile");
                item->setIconData(QByteArray("old"));
            }
            if (i % 11 == 0)
                item->setIsMissing(true);
        }
        ctx.save();
    }

    static Rows rows()
    {
        Rows rows;
        for (int i = 0; i < count; ++i) {
            // Leaves out entries 0, 13, 26, 39 and 52, so some records have no row.
            if (i % 13 == 0)
                continue; // no row
            Row r;
            r.workflowID = id(i);
            if (i % 3 != 0)
                r.createdAt = QDateTime::fromSecsSinceEpoch(100 + i, Qt::UTC);
            r.modifiedAt = QDateTime::fromSecsSinceEpoch(200 + i, Qt::UTC);
            if (i % 2 == 0)
                r.lastRunAt = QDateTime::fromSecsSinceEpoch(4990 + 2 * i, Qt::UTC);
            // Repeats every six entries and covers each source of an icon: local, tile, a lookup
            // that succeeds, a lookup that fails and no app at all. Entry 8 gives 8 % 6 = 2, the
            // store app.
            static const char* apps[] = {"com.example.Local", "com.example.Tile", "com.example.Store",
                                         "com.example.Unknown", nullptr, "com.example.Local2"};
            if (const char* app = apps[i % 6])
                r.appBundleID = QString(app);
            // Entries 19, 38 and 57 name an app and are marked as the user's own at the same time,
            // so the mark has to win.
            r.userProvidedIcon = i % 19 == 0;
            rows.insert(r.workflowID, r);
        }
        return rows;
    }

    static void setUp(FakeIcons& icons)
    {
        icons.local = {{"com.example.Local", "local"}, {"com.example.Local2", "local2"}, {"com.example.Tile", "tile"}};
        // The unknown app is in neither table, so its lookup is answered with no icon.
        icons.storeAnswers = QHash<QString, QByteArray>{{"com.example.Store", "store"}};
    }

    // What a user may do while a pass runs: edits of what the pass does not write, a run, a
    // deletion and a new shortcut. Step k of the list, on the library as it is.
    static void edit(ObjectContext& ctx, int k)
    {
        QList<ShortcutItem*> items = ctx.fetch<ShortcutItem>();
        // Picks by position and number of records only. The same steps therefore hit the same
        // records in two libraries, even if the pass has finished in just one of them.
        ShortcutItem* item = items[(k * 7) % items.size()];
        switch (k % 5) {
        case 0:
            item->setNotes(QString("note %1").arg(k));
            break;
        case 1:
            item->setIsFavorite(!item->isFavorite());
            break;
        case 2:
            // Later than any last run in the rows, which end at 4990 + 2 * 58 = 5106. The pass
            // cannot replace it, whether it comes before or after this edit.
            item->setLastRunAt(QDateTime::fromSecsSinceEpoch(90000 + k, Qt::UTC)); // run just now
            break;
        case 3:
            ctx.remove(item);
            break;
        case 4:
            // Step 4 inserts M5, an identifier for which there is a row. A shortcut added during a
            // pass must not be given that row's values, or the comparison with the pass in one go
            // would fail.
            ctx.insert(std::make_unique<ShortcutItem>(QString("M%1").arg(1 + k % (count - 1)), QString("New %1").arg(k)));
            break;
        }
        ctx.save();
    }

    using Facts = std::tuple<QString, QString, std::optional<QDateTime>, std::optional<QDateTime>, std::optional<QDateTime>,
                             QString, QString, std::optional<QByteArray>, QString, bool>;

    // Lists what the pass writes and what the edits change, in fetch order, so comparing two lists
    // also compares the order of the records.
    static QList<Facts> facts(ObjectContext& ctx)
    {
        QList<Facts> all;
        for (ShortcutItem* i : ctx.fetch<ShortcutItem>())
            all.append({i->identifier(), i->name(), i->nativeCreatedAt(), i->nativeModifiedAt(), i->lastRunAt(),
                        i->appBundleID(), i->iconAppBundleID(), i->iconData(), i->notes(), i->isFavorite()});
        return all;
    }
};

// Adds helpers for passes cut into many slices, where other code changes the library between one
// slice and the next.
class DatabasePassSlices : public DatabasePassTest {
protected:
    // Runs a pass over the mixed library in slices of `budget`, making one user edit after
    // every slice that wrote something until it ends; gives the library afterwards and the
    // number of edits.
    std::pair<QList<MixedLibrary::Facts>, int> passWithEdits(ObjectContext& context, std::chrono::nanoseconds budget)
    {
        MixedLibrary::fill(context);
        bool finished = false;
        bool editing = false;
        int edits = 0;
        int passWrites = 0;
        int writesSeen = 0;
        const QMetaObject::Connection counting = QObject::connect(&context, &ObjectContext::objectChanged, [&] {
            // Edits raise the same signal as the pass. The flag keeps them out of the count;
            // otherwise each edit would trigger the next without any progress of the pass.
            if (!editing)
                ++passWrites;
        });
        QTimer editor;
        QObject::connect(&editor, &QTimer::timeout, [&] {
            // The timer fires on each turn of the loop but edits only if the pass has written
            // since the last edit.
            if (finished || passWrites == writesSeen)
                return;
            writesSeen = passWrites;
            editing = true;
            MixedLibrary::edit(context, edits++);
            editing = false;
        });
        editor.start(0);
        DatabasePass::applyRows(context, icons, [&] { finished = true; }, MixedLibrary::rows(), budget);
        EXPECT_TRUE(processUntil([&] { return finished; }));
        editor.stop();
        // The context outlives this function, while the connected lambda refers to its local
        // variables, so the connection has to be cut before returning.
        QObject::disconnect(counting);
        EXPECT_FALSE(context.hasChanges()); // every slice saved what it wrote
        return {MixedLibrary::facts(context), edits};
    }
};

// Edits made between slices must end in the same library as the same edits made after a finished
// pass. That holds only if a slice neither overwrites an edit nor writes to records that were
// deleted or added meanwhile.
TEST_F(DatabasePassSlices, APassInSlicesEqualsThePassInOneGoAlsoWithEditsBetweenSlices)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    MixedLibrary::setUp(icons);
    // A budget of zero ends each slice as early as possible, which leaves the most gaps for edits.
    const auto [sliced, edits] = passWithEdits(ctx, std::chrono::nanoseconds(0));
    EXPECT_GT(edits, 20); // the pass took many slices, with edits between them
    const QStringList storeAskedSliced = icons.storeAsked;

    // The same library, the pass in one go, then the same edits in the same order.
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    // The first pass stored the drawing version and filled the list of lookups. Both are reset so
    // that the second pass starts from the same state and redraws the tiles as well.
    icons.storeAsked.clear();
    TestStore other;
    ObjectContext& oneGo = other.context();
    MixedLibrary::fill(oneGo);
    bool finished = false;
    // An hour is more than the pass can use, so the budget never cuts it into slices.
    DatabasePass::applyRows(oneGo, icons, [&] { finished = true; }, MixedLibrary::rows(), std::chrono::hours(1));
    ASSERT_TRUE(processUntil([&] { return finished; }));
    const QList<MixedLibrary::Facts> withoutEdits = MixedLibrary::facts(oneGo);
    for (int k = 0; k < edits; ++k)
        MixedLibrary::edit(oneGo, k);
    EXPECT_EQ(sliced, MixedLibrary::facts(oneGo));
    EXPECT_EQ(storeAskedSliced, icons.storeAsked);
    // The pass did write: the edits alone would not make these.
    EXPECT_NE(withoutEdits, [] {
        TestStore untouched;
        MixedLibrary::fill(untouched.context());
        return MixedLibrary::facts(untouched.context());
    }());
    // What each slice saved is what the store holds.
    EXPECT_EQ(MixedLibrary::facts(store.reopen()), sliced);
}

TEST_F(DatabasePassSlices, ASliceSettingLargeIconsEndsWithinItsBudgetAndThePassEqualsOneGo)
{
    // A megabyte an icon: saving two of them takes a slice past its budget, however few records
    // it wrote. Small icons of another app come between.
    const QByteArray large(1024 * 1024, 'L');
    const auto fill = [](ObjectContext& context) {
        for (int i = 0; i < 16; ++i)
            context.insert(std::make_unique<ShortcutItem>(QString("I%1").arg(i), QString("Shortcut %1").arg(i)));
        context.save();
    };
    // Odd entries get the large icon and even ones the small, eight of each.
    for (int i = 0; i < 16; ++i)
        row(QString("I%1").arg(i), app(i % 2 ? "com.example.Large" : "com.example.Small"));
    icons.local = {{"com.example.Large", large}, {"com.example.Small", "small"}};

    fill(ctx);
    QList<int> largePerSave;
    int largeSinceSave = 0;
    QObject::connect(&ctx, &ObjectContext::objectChanged, [&](StoredObject* object, int property) {
        // The cast relies on this library holding nothing but ShortcutItem records, as fill
        // creates no others.
        if (property == ShortcutItem::IconData && static_cast<ShortcutItem*>(object)->iconData() == large)
            ++largeSinceSave;
    });
    // Closes one slice: the large icons written since the last save are noted and the counter
    // starts again from zero.
    QObject::connect(&ctx, &ObjectContext::saved, [&] { largePerSave.append(std::exchange(largeSinceSave, 0)); });
    runPass();
    ASSERT_FALSE(largePerSave.isEmpty());
    // All eight large icons must be followed by a save; one written after the last save would be
    // missing from the sum.
    EXPECT_EQ(std::accumulate(largePerSave.cbegin(), largePerSave.cend(), 0), 8);
    EXPECT_LE(*std::max_element(largePerSave.cbegin(), largePerSave.cend()), 2);

    TestStore other;
    fill(other.context());
    bool finished = false;
    DatabasePass::applyRows(other.context(), icons, [&] { finished = true; }, rows, std::chrono::hours(1));
    ASSERT_TRUE(processUntil([&] { return finished; }));
    EXPECT_EQ(MixedLibrary::facts(ctx), MixedLibrary::facts(other.context()));
    EXPECT_EQ(MixedLibrary::facts(store.reopen()), MixedLibrary::facts(ctx));
}

// The completion must be called exactly once even if the store or the icon source is destroyed
// halfway through a pass.
TEST_F(DatabasePassSlices, TheLibraryOrTheIconSourceMayGoBetweenSlices)
{
    MixedLibrary::setUp(icons);
    for (const bool libraryGoes : {true, false}) {
        SCOPED_TRACE(libraryGoes ? "library" : "icon source");
        auto library = std::make_unique<TestStore>();
        auto source = std::make_unique<FakeIcons>();
        MixedLibrary::setUp(*source);
        MixedLibrary::fill(library->context());
        int finished = 0;
        int writes = 0;
        QObject::connect(&library->context(), &ObjectContext::objectChanged, [&] { ++writes; });
        DatabasePass::applyRows(library->context(), *source, [&] { ++finished; }, MixedLibrary::rows(),
                                std::chrono::nanoseconds(0));
        // Part of the way: some records written, the pass not finished.
        ASSERT_TRUE(processUntil([&] { return writes >= 20; }));
        // If the pass had already ended, destroying something now would test nothing.
        ASSERT_EQ(finished, 0);
        if (libraryGoes)
            library.reset();
        else
            source.reset();
        ASSERT_TRUE(processUntil([&] { return finished == 1; }));
        // One more turn of the loop gives a leftover slice or lookup the chance to call the
        // completion a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 1);
        // Only the round that destroys the icon source still has a library to look at.
        if (library) {
            // No icon after the source went, and what was written is saved.
            EXPECT_FALSE(library->context().hasChanges());
            const auto written = MixedLibrary::facts(library->context());
            EXPECT_EQ(MixedLibrary::facts(library->reopen()), written);
        }
    }
}

} // namespace
