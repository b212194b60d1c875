// A full sync against the stand-in Shortcuts app's sample library, whose folder also holds the
// app's own database: the pass at the end of the sync brings dates, apps and app icons.

#include "LoopbackHttpServer.h"
#include "ProcessUntil.h"
#include "ShortcutsDbFixture.h"

#include "integration/AppIconProvider.h"
#include "integration/DatabasePass.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutsDatabase.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/ShortcutItem.h"
#include "platform/FolderGrant.h"
#include "platform/InstalledApplications.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInLibrary.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Counts from the epoch built here and keeps milliseconds, so 780000000.5 becomes 780000000500 ms
// after it. Anything finer than a millisecond is cut off by the cast.
QDateTime ref(double seconds)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
}

// Declaration order matters here: temp comes first because folder's initialiser uses it, and
// members are destroyed in reverse, so each object goes before the ones whose pointers it was
// given.
class PassWithStandIn : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString folder = temp.filePath("Shortcuts");
    TestStore store;
    LoopbackHttpServer server;
    std::unique_ptr<DesktopApplications> apps;
    std::unique_ptr<AppIconProvider> icons;
    std::shared_ptr<StandInShortcutsApp> app;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<LibrarySyncController> controller;

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with controller still
        // null.
        ASSERT_TRUE(installSampleShortcutsLibrary(folder));
        // Has to come before the setValue calls below, so that they write to a file in the
        // temporary directory and not to the settings already in place.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(temp.filePath("defaults.ini")));
        UserDefaults::standard().setValue(ShortcutsDatabase::kBookmarkKey, FolderGrant::makeBookmark(folder));
        UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, server.base().toString());
        ShortcutsDatabase::setSnapshotDirectory(temp.filePath("snapshot"));

        QImage artwork(256, 256, QImage::Format_ARGB32);
        // One solid colour, so a single pixel is enough to recognise the artwork even after
        // scaling.
        artwork.fill(QColor(200, 40, 120));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        artwork.save(&buffer, "PNG");
        // png is captured by value because the local array is gone by the time requests arrive.
        server.handler = [this, png](const QUrl& url) -> LoopbackHttpServer::Response {
            if (url.path() == "/lookup" && QUrlQuery(url).queryItemValue("bundleId") == "com.example.Radio")
                return {200, "{\"results\":[{\"artworkUrl100\":\"" + server.url("/radio/100x100bb.png").toEncoded() + "\"}]}"};
            // An app the store doesn't know gets a successful reply with no results, not an HTTP
            // error.
            if (url.path() == "/lookup")
                return {200, "{\"resultCount\":0,\"results\":[]}"};
            // The lookup names a 100x100 file, but only the 256x256 name is served. A client that
            // fetched the URL unchanged would get the 404 below and no icon.
            if (url.path() == "/radio/256x256bb.png")
                return {200, png, "image/png"};
            return {404, ""};
        };

        apps = std::make_unique<DesktopApplications>(DesktopApplications::Locations{{}, {}, folder + "/AppIcons", false});
        // Takes a plain pointer, so apps must outlive icons.
        icons = std::make_unique<AppIconProvider>(apps.get());
        app = std::make_shared<StandInShortcutsApp>(folder);
        bridge = std::make_unique<ShortcutsEventsBridge>(app);
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &store.context(), &UserDefaults::standard());
        // The pass reports its end through done, so done is handed on to apply and not called
        // here.
        controller->setDatabasePass([this](std::function<void()> done) {
            DatabasePass::apply(store.context(), *icons, std::move(done));
        });
    }
    void TearDown() override
    {
        // The controller goes first: it was given the address of the defaults object that is
        // replaced two lines down.
        controller.reset();
        // This setting is static and would otherwise still point into the deleted temporary
        // directory when the next test starts.
        ShortcutsDatabase::setSnapshotDirectory({});
        UserDefaults::setStandard(nullptr);
    }

    // Fetches afresh on each call and returns the first match, or null when no item has the name.
    ShortcutItem* named(const QString& name)
    {
        for (ShortcutItem* item : store.context().fetch<ShortcutItem>())
            if (item->name() == name)
                return item;
        return nullptr;
    }
};

TEST_F(PassWithStandIn, SampleDatabaseHasARowForEveryShortcut)
{
    QFile file(folder + "/library.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString reason;
    const auto library = StandInLibrary::parse(file.readAll(), folder, &reason);
    ASSERT_TRUE(library) << reason.toStdString();
    const auto rows = ShortcutsDatabase::loadRows();
    ASSERT_TRUE(rows);
    // Equal counts plus the one-way containment check below also rule out extra rows, provided the
    // library's identifiers are distinct.
    EXPECT_EQ(rows->size(), library->shortcuts.size());
    for (const StandInShortcut& s : library->shortcuts)
        EXPECT_TRUE(rows->contains(s.identifier)) << s.name.toStdString();
}

TEST_F(PassWithStandIn, FullSyncBringsDatesAppsAndIcons)
{
    bool synced = false;
    controller->sync([&] { synced = true; });
    ASSERT_TRUE(processUntil([&] { return synced; }));
    // The callback carries no result, so reaching it says only that the sync ended; success is
    // checked separately.
    ASSERT_FALSE(controller->lastError()) << controller->lastError()->toStdString();

    ShortcutItem* morning = named("Morning Report");
    ASSERT_TRUE(morning);
    EXPECT_EQ(morning->nativeCreatedAt(), ref(757400000.0));
    // The .5 here and the .25 below show that fractions of a second survive, as 500 ms and 250 ms.
    EXPECT_EQ(morning->nativeModifiedAt(), ref(780000000.5));
    EXPECT_EQ(morning->lastRunAt(), ref(787000000.25));
    // No icon anywhere for this app: it stays associated and is tried again next time.
    EXPECT_EQ(morning->appBundleID(), "com.apple.weather");
    EXPECT_EQ(morning->iconAppBundleID(), "");

    ShortcutItem* water = named("Log Water"); // a symbol tile
    EXPECT_EQ(water->iconAppBundleID(), "com.apple.Health");
    const QImage tile = QImage::fromData(*water->iconData(), "PNG");
    EXPECT_EQ(tile.size(), QSize(128, 128));
    // A point halfway across and four pixels below the top edge, where the tile's white background
    // is expected.
    EXPECT_EQ(tile.pixelColor(64, 4), QColor(Qt::white));

    ShortcutItem* photos = named("Backup Photos"); // through its Mac equivalent's icon file
    // The item keeps the identifier from the database, although the icon file is named after
    // com.apple.Photos.
    EXPECT_EQ(photos->iconAppBundleID(), "com.apple.mobileslideshow");
    QFile photosIcon(folder + "/AppIcons/com.apple.Photos.png");
    ASSERT_TRUE(photosIcon.open(QIODevice::ReadOnly));
    // Both sides are converted because QImage equality also compares the pixel format, so the same
    // picture decoded to different formats would count as different.
    EXPECT_EQ(QImage::fromData(*photos->iconData()).convertToFormat(QImage::Format_ARGB32),
              QImage::fromData(photosIcon.readAll()).convertToFormat(QImage::Format_ARGB32));

    ShortcutItem* radio = named("Focus Playlist"); // from the store lookup
    EXPECT_EQ(radio->iconAppBundleID(), "com.example.Radio");
    EXPECT_EQ(QImage::fromData(*radio->iconData()).pixelColor(64, 64), QColor(200, 40, 120));

    ShortcutItem* journal = named("Daily Journal"); // the user chose its icon
    // Both fields stay empty: an icon picked by the user keeps the pass from associating an app at
    // all.
    EXPECT_EQ(journal->appBundleID(), "");
    EXPECT_EQ(journal->iconAppBundleID(), "");
    EXPECT_EQ(named("Clipboard to Note")->nativeCreatedAt(), ref(759000000.0));
    EXPECT_FALSE(named("Old Reading List"));

    // On request the pass runs again; only the app without an icon is looked up again.
    const int lookups = server.requestsFor("/lookup");
    bool again = false;
    controller->applyDatabaseMetadata([&] { again = true; });
    ASSERT_TRUE(processUntil([&] { return again; }));
    // Measured against the count after the first pass. com.example.Radio already has its icon;
    // looking it up again would make the difference three.
    EXPECT_EQ(server.requestsFor("/lookup"), lookups + 2); // com.apple.weather and com.apple.Home
}

// Syncs normally first, so there is real metadata to lose, then damages the database and runs the
// pass alone.
TEST_F(PassWithStandIn, AnUnreadableDatabaseLeavesTheLibraryAsItWas)
{
    bool synced = false;
    controller->sync([&] { synced = true; });
    ASSERT_TRUE(processUntil([&] { return synced; }));
    // Copies taken before the second pass, so the comparisons below are with the old values and
    // not with whatever the item holds by then.
    const auto before = named("Log Water")->iconData();
    const auto created = named("Log Water")->nativeCreatedAt();

    QFile db(folder + "/Shortcuts.sqlite");
    // The file stays present and can be opened, so the failure comes from its content and not from
    // a missing file.
    ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
    db.write("garbage");
    // Closing flushes the bytes to disk. Without it the pass could find a zero-length file, which
    // SQLite accepts as a valid empty database, and a different case would be tested.
    db.close();
    bool again = false;
    controller->applyDatabaseMetadata([&] { again = true; });
    // The callback must come even when the database can't be read; otherwise this wait fails.
    ASSERT_TRUE(processUntil([&] { return again; }));
    EXPECT_EQ(named("Log Water")->iconData(), before);
    EXPECT_EQ(named("Log Water")->nativeCreatedAt(), created);
    // The association must survive too: a failed read is not the same as a database without a row
    // for this shortcut.
    EXPECT_EQ(named("Log Water")->appBundleID(), "com.apple.Health");
}

} // namespace
