/*
 * Checks where app icons come from by comparing pixels of the PNGs the provider returns. The
 * fixture gives the provider a table of pictures in place of installed applications and points its
 * lookup setting at a loopback HTTP server, so a test decides what is installed and what the store
 * answers. A store icon takes two requests, first the lookup reply and then the artwork it names,
 * and the completion arrives through the event loop, which the lookup helper turns until it has
 * run. The final test leaves the provider out and resolves identifiers through real files in a
 * temporary folder.
 */
#include "integration/AppIconProvider.h"
#include "LoopbackHttpServer.h"

#include "platform/InstalledApplications.h"
#include "platform/UserDefaults.h"
#include "support/HostileImages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A missing or undecodable icon becomes a null image of size 0x0, so the size assertions in the
// tests stop before any pixel is read. The conversion to ARGB32 keeps alpha and gives pixels of
// PNGs stored in different layouts one form to compare.
QImage decode(const std::optional<QByteArray>& png)
{
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32) : QImage();
}

// The default side of 64 differs from the 128 the provider delivers, so a size check on the result
// also proves that the picture was scaled.
QImage solid(QColor colour, int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The buffer has to be open for writing before save, which otherwise fails and leaves the bytes
// empty.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An identifier that isn't in the table gives a null image, which is how the provider learns that
// an application isn't installed.
class FakeApplications : public InstalledApplications {
public:
    QHash<QString, QImage> installed;
    // Holds each identifier in the order it was asked for, repeats and misses included, so a test
    // can tell a cached answer from a fresh question.
    QStringList asked;
    QImage applicationIcon(const QString& bundleID, int size) override
    {
        asked << bundleID;
        // The size is checked but not applied: the picture goes back as stored, and scaling it is
        // left to the provider.
        EXPECT_EQ(size, 128);
        return installed.value(bundleID);
    }
};

class AppIconProviderTest : public ::testing::Test {
protected:
    // The provider keeps working with the address of apps, so apps is declared before it and
    // outlives it.
    QTemporaryDir temp;
    FakeApplications apps;
    std::unique_ptr<AppIconProvider> provider;
    LoopbackHttpServer server;

    void SetUp() override
    {
        // The standard settings are replaced by a file in the temporary folder before anything is
        // stored, so the address written next doesn't land in the settings of whoever runs the
        // tests.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(temp.path() + "/defaults.ini"));
        UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, server.base().toString() + "/store");
        provider = std::make_unique<AppIconProvider>(&apps);
        // Both limits lie below the 8000 ms that lookup waits, so a stalled request ends by the
        // provider's own 4000 ms deadline and is seen as a missing icon, not as a test that timed
        // out.
        AppIconProvider::Limits limits;
        limits.transferTimeoutMs = 2000;
        limits.deadlineMs = 4000;
        provider->setLimits(limits);
    }
    void TearDown() override
    {
        // The provider goes first, while the settings it was made under are still in place.
        provider.reset();
        UserDefaults::setStandard(nullptr);
    }

    // Serves one lookup reply naming artwork at /art/<name>100x100bb.png, and that artwork.
    void serveStore(const QImage& artwork, int lookupStatus = 200)
    {
        // The reply names icon100x100bb.png, but the server has artwork only at icon256x256bb.png.
        // A provider that followed the address as given would get the 404 below, so a successful
        // lookup also proves the change of size.
        server.handler = [this, artwork, lookupStatus](const QUrl& url) {
            if (url.path() == "/store/lookup") {
                QJsonObject result{{"artworkUrl100", server.url("/art/icon100x100bb.png").toString()}};
                return LoopbackHttpServer::Response{lookupStatus, QJsonDocument(QJsonObject{{"results", QJsonArray{result}}}).toJson()};
            }
            if (url.path() == "/art/icon256x256bb.png")
                return LoopbackHttpServer::Response{200, pngOf(artwork), "image/png"};
            return LoopbackHttpServer::Response{404, "missing"};
        };
    }

    // Turns the asynchronous request into a plain return value and checks the promise made to
    // callers: the completion runs once, and not before appStoreIcon has returned. That holds for
    // cached answers and for requests refused before any network use, since those tests come
    // through here too.
    std::optional<QByteArray> lookup(const QString& bundleID)
    {
        bool finished = false;
        std::optional<QByteArray> result;
        provider->appStoreIcon(bundleID, [&](std::optional<QByteArray> icon) {
            EXPECT_FALSE(finished) << "completion ran twice";
            finished = true;
            result = std::move(icon);
        });
        // This has to stand before the wait. Once the event loop turns, an early completion could
        // no longer be told from a late one.
        EXPECT_FALSE(finished) << "completion must run later";
        EXPECT_TRUE(LoopbackHttpServer::waitFor([&] { return finished; }, 8000));
        return result;
    }
};

TEST_F(AppIconProviderTest, InstalledApplicationsComeFirstThenMacEquivalentsThenTiles)
{
    // Neither identifier is asked for directly: Safari is reached from com.apple.mobilesafari and
    // PhotoBooth from com.apple.camera, each through the table of Mac equivalents.
    apps.installed["com.apple.PhotoBooth"] = solid(Qt::darkRed);
    apps.installed["com.apple.Safari"] = solid(Qt::blue);

    // Not rounded: the installed icon fills the corners.
    const QImage safari = decode(provider->icon("com.apple.mobilesafari"));
    ASSERT_EQ(safari.size(), QSize(128, 128));
    EXPECT_EQ(safari.pixel(0, 0), QColor(Qt::blue).rgba());
    // The order matters: the identifier itself is tried first, and its Mac equivalent only after
    // that gave nothing.
    EXPECT_EQ(apps.asked, (QStringList{"com.apple.mobilesafari", "com.apple.Safari"}));

    // In both tables: the installed app wins over the tile.
    EXPECT_EQ(decode(provider->icon("com.apple.camera")).pixel(64, 64), QColor(Qt::darkRed).rgba());

    // Not installed: the tile, rounded, white, with the heart in its colour in the middle.
    const QImage health = decode(provider->icon("com.apple.Health"));
    ASSERT_EQ(health.size(), QSize(128, 128));
    EXPECT_EQ(qAlpha(health.pixel(0, 0)), 0);
    // Four pixels below the top edge and halfway across, the point is clear of both the rounded
    // corners and the glyph, so it must be pure background.
    EXPECT_EQ(health.pixel(64, 4), QColor(Qt::white).rgba());
    const QColor heart = QColor(health.pixel(64, 68));
    // A tolerance of 0.02 is about 5 steps of 255, enough for rounding when the glyph is drawn and
    // scaled.
    EXPECT_NEAR(heart.redF(), 1.0, 0.02);
    EXPECT_NEAR(heart.greenF(), 0.23, 0.02);
    EXPECT_NEAR(heart.blueF(), 0.4, 0.02);
    // The glyph is 0.46 of the tile, centred: the margins around it are plain background.
    EXPECT_EQ(health.pixel(30, 64), QColor(Qt::white).rgba());
    // 0.46 of 128 is 58.88, which leaves 34.56 on either side. The glyph therefore spans about
    // 34.6 to 93.4, and 30 and 97 lie just outside it.
    EXPECT_EQ(health.pixel(97, 64), QColor(Qt::white).rgba());
}

TEST_F(AppIconProviderTest, SuccessesAreCachedAndFailuresAskAgain)
{
    EXPECT_FALSE(provider->icon("com.example.none"));
    EXPECT_FALSE(provider->icon("com.example.none"));
    // Two calls, two questions: a miss isn't remembered, so an application installed later is
    // found without a restart.
    EXPECT_EQ(apps.asked.count("com.example.none"), 2);

    apps.installed["com.example.app"] = solid(Qt::green);
    const auto first = provider->icon("com.example.app");
    // With the application gone from the table, an equal answer can only come from the cache.
    apps.installed.remove("com.example.app");
    EXPECT_EQ(provider->icon("com.example.app"), first);
    EXPECT_EQ(apps.asked.count("com.example.app"), 1);
    // The app store path answers from the same cache without any request.
    EXPECT_EQ(lookup("com.example.app"), first);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(AppIconProviderTest, PreparedInstalledIconsAreMadeOffTheMainThreadAsIconWouldMakeThem)
{
    // The pictures of installed apps are drawn while the icons are made ready, so that the
    // database pass's slices only copy them.
    apps.installed["com.apple.Safari"] = solid(Qt::blue);
    // At 300 pixels this picture has to be scaled down to 128 and the 64 pixel one up, so both
    // directions are compared with what icon makes.
    apps.installed["com.example.app"] = solid(Qt::green, 300);
    // The provider used for comparison gets its own copy of the table, so that its questions don't
    // show up in apps.asked.
    FakeApplications fresh;
    fresh.installed = apps.installed;
    AppIconProvider once(&fresh);
    const QStringList wanted{"com.apple.mobilesafari", "com.example.app", "com.example.none", "com.apple.Health"};
    bool ready = false;
    provider->prepareIcons(wanted, [&] { ready = true; });
    // No event loop has turned yet, so a true value here would mean that the callback ran inside
    // prepareIcons.
    EXPECT_FALSE(ready) << "made ready later";
    ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return ready; }, 8000));
    // Drops the questions asked during preparation. What the list holds after the loop was asked
    // by icon itself, and so wasn't prepared.
    apps.asked.clear();
    for (const QString& bundleID : wanted) {
        SCOPED_TRACE(bundleID.toStdString());
        EXPECT_EQ(provider->icon(bundleID), once.icon(bundleID));
    }
    // Only the two without an installed icon are read again: one has a tile, one has nothing.
    EXPECT_EQ(apps.asked, (QStringList{"com.example.none", "com.apple.Health"}));

    // A provider that goes while its pictures are drawn still makes the caller ready.
    bool readyAfterAll = false;
    auto going = std::make_unique<AppIconProvider>(&fresh);
    going->prepareIcons({"com.example.app"}, [&] { readyAfterAll = true; });
    // The provider is destroyed before the event loop turns again. The callback must still run, or
    // a caller waiting for it would wait forever.
    going.reset();
    EXPECT_TRUE(LoopbackHttpServer::waitFor([&] { return readyAfterAll; }, 8000));
}

TEST_F(AppIconProviderTest, EveryTileIsDrawnFromACatalogueSymbol)
{
    // Walks the whole table, so a new entry with a misspelt symbol fails here, with its identifier
    // in the trace, and not as an app without an icon.
    for (auto it = AppIconProvider::symbolIcons().begin(); it != AppIconProvider::symbolIcons().end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QImage tile = decode(AppIconProvider::symbolTile(it->symbol, it->background, it->tint, 128));
        ASSERT_EQ(tile.size(), QSize(128, 128));
        // Rounded: the corners are clear.
        for (const QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)})
            EXPECT_EQ(qAlpha(tile.pixel(corner)), 0);
        // Every opaque pixel is the background, except those of a glyph in the tint, which lie
        // in the centred square of 0.46 of the tile.
        const auto near = [](QRgb pixel, const QColor& colour) {
            // Three steps per channel allow for rounding in drawing. Blended pixels at a glyph's
            // edge fall outside this for both colours and are simply not counted when they lie in
            // the glyph square.
            return std::abs(qRed(pixel) - colour.red()) <= 3 && std::abs(qGreen(pixel) - colour.green()) <= 3
                && std::abs(qBlue(pixel) - colour.blue()) <= 3;
        };
        // Covers pixels 34 to 93, the span of a 58.88 pixel glyph starting at 34.56 once partly
        // covered pixels are included.
        const QRect glyphSquare(34, 34, 60, 60);
        int tinted = 0, strays = 0, background = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const QRgb pixel = tile.pixel(x, y);
                // Skips the clear corners and their smoothed edge, whose pixels are partly
                // transparent and would otherwise count as strays.
                if (qAlpha(pixel) != 255)
                    continue;
                if (near(pixel, it->background))
                    ++background;
                else if (!glyphSquare.contains(x, y))
                    ++strays;
                else if (near(pixel, it->tint))
                    ++tinted;
            }
        EXPECT_EQ(strays, 0);
        // At least one twentieth of the square, more than 180 of its 3600 pixels, must carry the
        // tint.
        EXPECT_GT(tinted, 60 * 60 / 20); // a glyph, not a speck
        // 16384 pixels less the 3600 of the glyph square and 1024 allowed for the rounded corners
        // leaves 11760 that must be exceeded.
        EXPECT_GT(background, 128 * 128 - 60 * 60 - 128 * 8);
        EXPECT_EQ(tile.pixel(64, 3), it->background.rgba());
    }
    // The sizes are pinned, so adding or dropping a table entry means changing these numbers too.
    EXPECT_EQ(AppIconProvider::symbolIcons().size(), 12);
    EXPECT_EQ(AppIconProvider::macEquivalentBundleID().size(), 16);
    // An unknown symbol gives no tile at all, not a blank square that would pass for an icon.
    EXPECT_FALSE(AppIconProvider::symbolTile("no.such.symbol", Qt::black, Qt::white, 128));
}

TEST(AppIconProviderLookup, ArtworkAddressComesOnlyFromTheExpectedShape)
{
    const auto reply = [](const QJsonValue& results) { return QJsonDocument(QJsonObject{{"results", results}}).toJson(); };
    const QJsonObject good{{"artworkUrl100", "https://cdn.example/a/100x100bb.jpg"}};
    // The 100x100bb part of the address is replaced by 256x256bb and the rest, extension included,
    // stays as it was. The next check shows that an address without that part is taken unchanged.
    EXPECT_EQ(AppIconProvider::artworkUrl(reply(QJsonArray{good})), QUrl("https://cdn.example/a/256x256bb.jpg"));
    EXPECT_EQ(AppIconProvider::artworkUrl(reply(QJsonArray{QJsonObject{{"artworkUrl100", "http://cdn.example/x.png"}}})),
              QUrl("http://cdn.example/x.png"));

    // One malformed entry spoils the whole reply: the array holding good and 3 gives nothing
    // although its first result is usable. The addresses refused here are relative, lack a host or
    // have a scheme other than http and https.
    const QList<QByteArray> nothing = {
        "", "not json", "[1,2]", "{\"resultCount\":0}", reply(QJsonValue("text")), reply(QJsonArray{}),
        reply(QJsonArray{good, 3}), reply(QJsonArray{QJsonObject{{"artworkUrl60", "https://x/y"}}}),
        reply(QJsonArray{QJsonObject{{"artworkUrl100", 5}}}),
        reply(QJsonArray{QJsonObject{{"artworkUrl100", "file:///etc/passwd"}}}),
        reply(QJsonArray{QJsonObject{{"artworkUrl100", "ftp://cdn.example/a.png"}}}),
        reply(QJsonArray{QJsonObject{{"artworkUrl100", "/relative/100x100bb.png"}}}),
        reply(QJsonArray{QJsonObject{{"artworkUrl100", "https:///nohost"}}}),
        QByteArray(3 * 1024 * 1024, '['),
    };
    // The message shows only the first 80 bytes, since the last input is three mebibytes long.
    for (const QByteArray& bytes : nothing)
        EXPECT_TRUE(AppIconProvider::artworkUrl(bytes).isEmpty()) << bytes.left(80).toStdString();
}

TEST_F(AppIconProviderTest, LookupAddressIsBuiltFromTheSettingAndEncodesTheIdentifier)
{
    // The setting ends in a slash and the expected address has no doubled one.
    UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, "https://lookup.example/base/");
    EXPECT_EQ(AppIconProvider::lookupUrl("com.example.app").toString(),
              "https://lookup.example/base/lookup?bundleId=com.example.app&country=us");
    // Unencoded, this identifier would add a second country and turn its tail into a fragment.
    // Encoded, it comes back whole as one value, and country keeps its single "us".
    const QUrlQuery query(AppIconProvider::lookupUrl("a&country=xx#frag"));
    EXPECT_EQ(query.queryItemValue("bundleId", QUrl::FullyDecoded), "a&country=xx#frag");
    EXPECT_EQ(query.allQueryItemValues("country"), QStringList{"us"});

    for (const QString& base : QStringList{"", "file:///tmp", "ftp://lookup.example", "not a url", "https://"}) {
        UserDefaults::standard().setValue(AppIconProvider::kLookupBaseKey, base);
        EXPECT_TRUE(AppIconProvider::lookupUrl("com.example.app").isEmpty()) << base.toStdString();
    }
    UserDefaults::standard().remove(AppIconProvider::kLookupBaseKey);
    EXPECT_TRUE(AppIconProvider::lookupUrl("com.example.app").isEmpty());
    EXPECT_FALSE(lookup("com.example.app")); // no service configured: nothing, and no request
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(AppIconProviderTest, LooksUpArtworkOverHttpAndRoundsIt)
{
    serveStore(solid(QColor(10, 200, 30), 256));
    const QImage icon = decode(lookup("com.example.Weather"));
    ASSERT_EQ(icon.size(), QSize(128, 128));
    // Store artwork is a full square, so the clear corner shows that the provider did the
    // rounding, unlike for installed icons, which keep their corners.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(icon.pixel(64, 64), QColor(10, 200, 30).rgba());

    // The requests are compared as a list, because the lookup has to come before the artwork it
    // names.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].path(), "/store/lookup");
    const QUrlQuery query(server.requests[0]);
    EXPECT_EQ(query.queryItems(), (QList<std::pair<QString, QString>>{{"bundleId", "com.example.Weather"}, {"country", "us"}}));
    EXPECT_EQ(server.requests[1].path(), "/art/icon256x256bb.png");

    EXPECT_TRUE(lookup("com.example.Weather").has_value()); // cached
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(AppIconProviderTest, ArtworkInAnyRasterFormatIsUsed)
{
    for (const char* format : {"png", "jpeg", "tiff"}) {
        SCOPED_TRACE(format);
        // The artwork is served under a .png address and as application/octet-stream whatever it
        // holds, so its format can be recognised only from its bytes.
        const QByteArray art = encodedAs(solid(QColor(10, 200, 30), 256), format);
        server.handler = [this, art](const QUrl& url) {
            if (url.path() == "/store/lookup") {
                QJsonObject result{{"artworkUrl100", server.url("/art/icon100x100bb.png").toString()}};
                return LoopbackHttpServer::Response{200, QJsonDocument(QJsonObject{{"results", QJsonArray{result}}}).toJson()};
            }
            return LoopbackHttpServer::Response{200, art, "application/octet-stream"};
        };
        // A fresh provider starts with an empty cache. With the old one, the second and third
        // formats would be answered with the icon of the first.
        provider = std::make_unique<AppIconProvider>(&apps);
        const QImage icon = decode(lookup("com.example.Formats"));
        ASSERT_EQ(icon.size(), QSize(128, 128));
        const QColor centre = icon.pixelColor(64, 64);
        // The tolerance of 8 is there for JPEG, which doesn't keep colours exactly.
        EXPECT_NEAR(centre.red(), 10, 8);
        EXPECT_NEAR(centre.green(), 200, 8);
        EXPECT_NEAR(centre.blue(), 30, 8);
    }
}

TEST_F(AppIconProviderTest, OverlappingRequestsForOneAppShareOneLookup)
{
    serveStore(solid(Qt::magenta, 100));
    // Wraps the handler serveStore has just installed. The capture is evaluated before the
    // assignment, so inner holds the old handler and doesn't call itself.
    server.handler = [inner = server.handler](const QUrl& url) {
        auto response = inner(url);
        // Only the lookup reply is held back, which keeps the first request unfinished while the
        // other two join it.
        response.hold = url.path() == "/store/lookup";
        return response;
    };
    QList<std::optional<QByteArray>> results;
    for (int i = 0; i < 3; ++i)
        provider->appStoreIcon("com.example.Shared", [&](std::optional<QByteArray> icon) { results << icon; });
    ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return server.heldCount() == 1; }));
    server.releaseAll();
    ASSERT_TRUE(LoopbackHttpServer::waitFor([&] { return results.size() == 3; }));
    EXPECT_EQ(server.requestsFor("/store/lookup"), 1);
    ASSERT_TRUE(results[0].has_value());
    // Every caller gets the icon, not just the one whose request started the lookup.
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST_F(AppIconProviderTest, HttpErrorStatusWithAUsableBodyIsUsed)
{
    // The 404 applies to the lookup reply alone, whose JSON is still complete. The body decides,
    // not the status.
    serveStore(solid(Qt::cyan, 64), 404);
    EXPECT_TRUE(lookup("com.example.Status").has_value());
}

TEST_F(AppIconProviderTest, FailedLookupsGiveNothingAndAreTriedAgain)
{
    AppIconProvider::Limits limits;
    limits.maxLookupBytes = 64 * 1024;
    limits.maxArtworkBytes = 64 * 1024;
    // The limit can't be a total count of pixels: artwork of 200x200, which is 40000 pixels,
    // passes under it in the first case, while 300x300 is refused.
    limits.maxArtworkPixels = 256;
    provider->setLimits(limits);

    using Response = LoopbackHttpServer::Response;
    const QByteArray artworkUrl = server.url("/art/x.png").toString().toUtf8();
    const QByteArray goodLookup = "{\"results\":[{\"artworkUrl100\":\"" + artworkUrl + "\"}]}";
    const QByteArray goodArt = pngOf(solid(Qt::red, 200));
    const QString secret = temp.path() + "/secret.png";
    // The picture really exists, so the SVG case that names it isn't refused merely because its
    // target is absent.
    ASSERT_TRUE(solid(Qt::green, 200).save(secret));
    // Answers the lookup path with the first response and any other path with the second, so a
    // case can spoil one step and leave the other good.
    const auto serve = [goodLookup, goodArt](Response lookup, Response artwork) {
        return [lookup, artwork](const QUrl& url) { return url.path() == "/store/lookup" ? lookup : artwork; };
    };
    const Response lookupOk{200, goodLookup};
    const Response artOk{200, goodArt, "image/png"};
    struct Case {
        const char* name;
        std::function<Response(const QUrl&)> handler;
        bool givesIcon = false;
    };
    // The first case is the control: it shows that these limits let the plain replies through. The
    // oversized ones are the good bytes with spaces or zeros appended, still readable as JSON or
    // PNG, so size is the reason for refusal. A picture of 100000x100000 would need about 40 GB at
    // four bytes a pixel, although its file is small.
    const Case cases[] = {
        {"within every limit", serve(lookupOk, artOk), true},
        {"not json", serve({200, "<html>busy</html>"}, artOk)},
        {"empty results", serve({200, "{\"resultCount\":0,\"results\":[]}"}, artOk)},
        {"lookup reply too large", serve({200, goodLookup + QByteArray(100 * 1024, ' ')}, artOk)},
        {"declared length beyond the limit", serve([&] { Response r = lookupOk; r.declaredLength = qint64(1) << 40; r.trickleMs = 50; return r; }(), artOk)},
        {"undecodable artwork", serve(lookupOk, {200, "definitely not an image", "image/png"})},
        {"artwork too large", serve(lookupOk, {200, goodArt + QByteArray(100 * 1024, '\0'), "image/png"})},
        {"artwork with too many pixels", serve(lookupOk, {200, pngOf(solid(Qt::red, 300)), "image/png"})},
        {"artwork whose header claims too many pixels", serve(lookupOk, {200, pngClaimingSize(100000, 100000), "image/png"})},
        {"SVG artwork naming a local file", serve(lookupOk, {200, svgDrawingFile(secret, 200), "image/svg+xml"})},
        {"artwork not served", serve(lookupOk, {404, "", "text/plain"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider = std::make_unique<AppIconProvider>(&apps); // nothing cached from the case before
        provider->setLimits(limits);
        server.handler = c.handler;
        server.requests.clear();
        // This first lookup makes one request to /store/lookup and the repeat below another, which
        // adds up to the 2 expected after it.
        EXPECT_EQ(lookup("com.example.Fails").has_value(), c.givesIcon);
        if (c.givesIcon)
            continue;
        EXPECT_FALSE(lookup("com.example.Fails"));
        EXPECT_EQ(server.requestsFor("/store/lookup"), 2); // nothing cached for a failure
    }
}

TEST_F(AppIconProviderTest, EveryRequestHasATimeout)
{
    AppIconProvider::Limits limits;
    // 150 ms limits a pause without data and 400 ms the request as a whole. The trickling reply
    // further down pauses for 20 ms, so only the second limit can end it.
    limits.transferTimeoutMs = 150;
    limits.deadlineMs = 400;
    provider->setLimits(limits);

    server.handler = [](const QUrl&) { LoopbackHttpServer::Response r; r.hang = true; return r; };
    EXPECT_FALSE(lookup("com.example.Hangs"));

    // A body that keeps trickling never trips the idle timeout, but the deadline ends it.
    server.handler = [](const QUrl&) {
        LoopbackHttpServer::Response r{200, QByteArray(200, ' ')};
        r.trickleMs = 20;
        return r;
    };
    EXPECT_FALSE(lookup("com.example.Trickles"));

    // With nobody listening, the connection itself fails, and that too must reach the completion
    // as no icon.
    server.close();
    EXPECT_FALSE(lookup("com.example.NoServer"));
}

TEST(DesktopApplications, ResolvesIdentifiersThroughDesktopEntriesAndIconFolders)
{
    QTemporaryDir temp;
    const QString apps = temp.path() + "/applications";
    const QString icons = temp.path() + "/icons";
    const QString folder = temp.path() + "/standin";
    QDir().mkpath(apps);
    QDir().mkpath(icons + "/hicolor/48x48/apps");
    QDir().mkpath(folder);
    // ASSERT_TRUE inside a lambda leaves only the lambda. A file that can't be written is
    // reported, but the test goes on.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    solid(Qt::red, 48).save(icons + "/hicolor/48x48/apps/pavorin-test-editor.png");
    solid(Qt::green, 32).save(temp.path() + "/absolute.png");
    solid(Qt::blue, 16).save(folder + "/com.example.Mapped.png");
    solid(Qt::yellow, 16).save(temp.path() + "/secret.png");
    // The Icon key of the second group must not replace the one of [Desktop Entry]; a reader that
    // ignored groups would look for "wrong".
    write(apps + "/com.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=pavorin-test-editor\n[Other]\nIcon=wrong\n");
    // The file name is written with a small "a" and asked for below as com.example.Absolute, so
    // entries are matched without regard to case.
    write(apps + "/com.example.absolute.desktop", "[Desktop Entry]\nIcon=" + (temp.path() + "/absolute.png").toUtf8() + "\n");
    write(apps + "/com.example.Hidden.desktop", "[Desktop Entry]\nIcon=pavorin-test-editor\nHidden=true\n");
    // Two levels up from icons/hicolor lies the temporary folder with its secret.png, so the name
    // points at a real picture and the refusal means something.
    write(apps + "/com.example.Sneaky.desktop", "[Desktop Entry]\nIcon=../../secret\n");
    write(apps + "/com.example.NoIcon.desktop", "[Desktop Entry]\nName=x\n");

    // Icon files are raster images only: an SVG, by its name or inside a PNG's name, is refused.
    write(folder + "/com.example.Vector.png", svgDrawingFile(temp.path() + "/absolute.png"));
    write(folder + "/com.example.Vector2.svg", svgDrawingFile(temp.path() + "/absolute.png"));
    write(apps + "/com.example.VectorEntry.desktop", "[Desktop Entry]\nIcon=" + (folder + "/com.example.Vector.png").toUtf8() + "\n");
    write(folder + "/com.example.Tiff.png", encodedAs(solid(Qt::blue, 16), "tiff")); // a raster format by any name

    DesktopApplications desktop({{apps}, {icons}, folder, false});
    for (const char* vector : {"com.example.Vector", "com.example.Vector2", "com.example.VectorEntry"})
        EXPECT_TRUE(desktop.applicationIcon(vector, 128).isNull()) << vector;
    EXPECT_EQ(desktop.applicationIcon("com.example.Tiff", 128).pixel(64, 64), QColor(Qt::blue).rgba());
    // Found by name: the entry's Icon value leads to the 48x48 folder of the hicolor theme, and
    // the picture is scaled to the size asked for.
    EXPECT_EQ(desktop.applicationIcon("com.example.Editor", 128).pixel(64, 64), QColor(Qt::red).rgba());
    EXPECT_EQ(desktop.applicationIcon("com.example.Absolute", 128).pixel(64, 64), QColor(Qt::green).rgba());
    // No desktop entry exists for this identifier. The icon comes from the folder, where the file
    // is named after the identifier itself.
    EXPECT_EQ(desktop.applicationIcon("com.example.Mapped", 128).size(), QSize(128, 128));
    for (const char* none : {"com.example.Hidden", "com.example.Sneaky", "com.example.NoIcon", "com.example.Absent"})
        EXPECT_TRUE(desktop.applicationIcon(none, 128).isNull()) << none;

    // The folder's icons lie inside it: a link there to a file elsewhere is no icon, one to a
    // file beside it is.
    ASSERT_TRUE(QFile::link(temp.path() + "/secret.png", folder + "/com.example.Linked.png"));
    EXPECT_TRUE(desktop.applicationIcon("com.example.Linked", 128).isNull());
    // A relative link target is resolved from the link's own folder, so this one stays inside.
    ASSERT_TRUE(QFile::link("com.example.Mapped.png", folder + "/com.example.Alias.png"));
    EXPECT_EQ(desktop.applicationIcon("com.example.Alias", 128).pixel(64, 64), QColor(Qt::blue).rgba());

    // Identifiers that would leave the folders never become paths.
    write(temp.path() + "/evil.desktop", "[Desktop Entry]\nIcon=pavorin-test-editor\n");
    // The evil.desktop written above lies one level over the applications folder, exactly where
    // "../evil" would lead. The list also covers a line break at the very end, which a loosely
    // anchored pattern lets through, a length of 300 and a letter outside ASCII.
    for (const QString& bad : QStringList{"../evil", "a/b", "", ".hidden", "-x", "a..b", "x\ny", "com.example.App\n", QString(300, u'a'), QString("é.app")}) {
        EXPECT_FALSE(InstalledApplications::isValidBundleID(bad)) << bad.toStdString();
        EXPECT_TRUE(desktop.applicationIcon(bad, 128).isNull());
    }
    EXPECT_TRUE(InstalledApplications::isValidBundleID("com.example.My-App_2"));
}

} // namespace
