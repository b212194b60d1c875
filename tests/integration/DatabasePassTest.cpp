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

#include <atomic>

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
    QSet<QString> tiles{"com.example.Tile"};
    QStringList localAsked;
    QStringList storeAsked;
    QList<std::pair<QString, Completion>> pending;
    int maxPending = 0;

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
        storeAsked << id;
        pending.append({id, std::move(done)});
        maxPending = std::max(maxPending, int(pending.size()));
    }
    // Answers the lookup for the app (the oldest one when empty).
    void answer(const QString& id, std::optional<QByteArray> icon)
    {
        for (qsizetype i = 0; i < pending.size(); ++i)
            if (id.isEmpty() || pending[i].first == id) {
                Completion done = pending.takeAt(i).second;
                done(std::move(icon));
                return;
            }
        ADD_FAILURE() << "no lookup pending for " << id.toStdString();
    }
};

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
        UserDefaults::standard().setValue(DatabasePass::kDrawnAppIconVersionKey, 2);
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    ShortcutItem* item(const QString& id)
    {
        auto* i = ctx.insert(std::make_unique<ShortcutItem>(id, "Shortcut " + id));
        ctx.save();
        return i;
    }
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
    void runPass(std::optional<Rows> given = std::nullopt, bool useGiven = false)
    {
        DatabasePass::applyRows(ctx, icons, [this] { ++doneCount; }, useGiven ? given : std::optional<Rows>(rows));
    }
};

TEST_F(DatabasePassTest, NothingChangesWithoutRows)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    ShortcutItem* a = item("A");
    a->setIconAppBundleID("com.example.Tile");
    ctx.save();
    QSignalSpy writes(&ctx, &ObjectContext::objectChanged);
    for (const std::optional<Rows>& none : {std::optional<Rows>(), std::optional<Rows>(Rows{})}) {
        runPass(none, true);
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
    std::atomic<bool> readOnMain{true};
    DatabasePass::apply(ctx, icons, [this] { ++doneCount; }, [&release, &readOnMain, given = rows] {
        readOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        release.tryAcquire(1, 10000);
        return std::optional<Rows>(given);
    });
    // The event loop turns while the read waits, and no record has been written yet.
    bool turned = false;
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
    runPass();
    EXPECT_TRUE(icons.localAsked.isEmpty());

    // A row that no longer names an app drops the icon.
    rows["One"].appBundleID.reset();
    runPass();
    EXPECT_EQ(one->appBundleID(), "");
    EXPECT_FALSE(one->iconData());
    EXPECT_EQ(two->iconData(), QByteArray("notes-png"));
}

TEST_F(DatabasePassTest, OneLookupPerAppAtMostFourAtATime)
{
    QList<ShortcutItem*> sameApp;
    for (int i = 0; i < 5; ++i) {
        sameApp << item(QString("Same%1").arg(i));
        row(sameApp.last()->identifier(), app("com.example.Same"));
    }
    for (int i = 0; i < 5; ++i)
        row(item(QString("App%1").arg(i))->identifier(), app(QString("com.example.App%1").arg(i)));
    runPass();

    EXPECT_EQ(icons.localAsked.size(), 6);
    EXPECT_EQ(icons.pending.size(), 4);
    EXPECT_EQ(doneCount, 0);
    const auto answerOldest = [this] {
        const bool same = icons.pending.first().first == "com.example.Same";
        icons.answer({}, same ? std::optional<QByteArray>("same") : std::nullopt);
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

TEST_F(DatabasePassTest, AFailedLookupKeepsTheIconAndIsRepeatedNextTime)
{
    ShortcutItem* s = item("S");
    s->setIconData(QByteArray("own-glyph"));
    ctx.save();
    row("S", app("com.example.Unknown"));
    runPass();
    icons.answer("com.example.Unknown", std::nullopt);
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(s->appBundleID(), "com.example.Unknown");
    EXPECT_EQ(s->iconAppBundleID(), "");
    EXPECT_EQ(s->iconData(), QByteArray("own-glyph"));

    runPass();
    ASSERT_EQ(icons.pending.size(), 1);
    icons.answer("com.example.Unknown", QByteArray("store"));
    EXPECT_EQ(s->iconData(), QByteArray("store"));
    EXPECT_EQ(s->iconAppBundleID(), "com.example.Unknown");
}

TEST_F(DatabasePassTest, ShortcutsDeletedDuringALookupAreSkipped)
{
    ShortcutItem* gone = item("Gone");
    ShortcutItem* kept = item("Kept");
    row("Gone", app("com.example.Slow"));
    row("Kept", app("com.example.Slow"));
    runPass();
    ctx.remove(gone);
    ctx.save();
    icons.answer("com.example.Slow", QByteArray("icon"));
    EXPECT_EQ(kept->iconData(), QByteArray("icon"));
    EXPECT_EQ(doneCount, 1);
}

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
    runPass();
    EXPECT_TRUE(icons.localAsked.isEmpty());
}

TEST_F(DatabasePassTest, FailedFetchesAndSavesAreDropped)
{
    UserDefaults::standard().remove(DatabasePass::kDrawnAppIconVersionKey);
    ShortcutItem* s = item("S");
    row("S", app("com.example.Local"));
    icons.local["com.example.Local"] = "png";

    ctx.setFetchFailure(QString("broken"));
    runPass();
    ctx.setFetchFailure(std::nullopt);
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(s->appBundleID(), "");
    EXPECT_EQ(UserDefaults::standard().value(DatabasePass::kDrawnAppIconVersionKey).toInt(), 2);

    ctx.failNextSaves(5);
    runPass();
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(s->iconData(), QByteArray("png"));
    EXPECT_TRUE(ctx.hasChanges()); // kept for the next save
    ctx.failNextSaves(0);
    ctx.save();
    EXPECT_EQ(store.reopen().fetch<ShortcutItem>().first()->iconAppBundleID(), "com.example.Local");
}

} // namespace

#include "LoopbackHttpServer.h"
#include "platform/InstalledApplications.h"

namespace {

class NoApplications : public InstalledApplications {
public:
    QImage applicationIcon(const QString&, int) override { return {}; }
};

TEST_F(DatabasePassTest, AtMostFourLookupsReachTheServerAtOnce)
{
    LoopbackHttpServer server;
    server.handler = [](const QUrl&) {
        LoopbackHttpServer::Response r{200, "{\"results\":[]}"};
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
    while (doneCount == 0 && LoopbackHttpServer::waitFor([&] { return server.heldCount() > 0 || doneCount > 0; }))
        server.releaseAll();
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(server.requests.size(), 6);
    EXPECT_EQ(server.maxHeld, 4);
    QSet<QString> asked;
    for (const QUrl& r : server.requests)
        asked << QUrlQuery(r).queryItemValue("bundleId");
    EXPECT_EQ(asked.size(), 6);
}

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
        EXPECT_EQ(server.requests.size(), started);
        for (ShortcutItem* i : items) {
            EXPECT_EQ(i->iconAppBundleID(), "");
            EXPECT_EQ(i->iconData(), QByteArray("glyph"));
        }
    }
}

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
    gone.reset();
    release.release();
    ASSERT_TRUE(processUntil([&] { return doneCount == 1; }));
    EXPECT_FALSE(s->nativeCreatedAt());
    EXPECT_FALSE(s->iconData());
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

    // Nothing needs an icon: the pass ends before it returns.
    Rows onlyDates{{"A", rows["A"]}};
    DatabasePass::applyRows(ctx, icons, {}, onlyDates);
    EXPECT_EQ(dated->nativeCreatedAt(), at(1'000));

    // Local icons only, then a lookup that ends later.
    DatabasePass::applyRows(ctx, icons, {}, rows);
    EXPECT_EQ(local->iconData(), QByteArray("local"));
    ASSERT_EQ(icons.pending.size(), 1);
    icons.answer("com.example.Remote", QByteArray("remote"));
    EXPECT_EQ(remote->iconData(), QByteArray("remote"));
    EXPECT_FALSE(ctx.hasChanges());

    // No rows at all: the pass ends at once, writes nothing and asks for no icon.
    QSignalSpy writes(&ctx, &ObjectContext::objectChanged);
    icons.localAsked.clear();
    icons.storeAsked.clear();
    for (const std::optional<Rows>& none : {std::optional<Rows>(), std::optional<Rows>(Rows{})})
        EXPECT_NO_THROW(DatabasePass::applyRows(ctx, icons, {}, none));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(ctx.hasChanges());
    EXPECT_TRUE(icons.localAsked.isEmpty());
    EXPECT_TRUE(icons.storeAsked.isEmpty());
}
