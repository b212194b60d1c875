/*
 * Turns an app's bundle identifier into the bytes of a square PNG. The quick way asks the
 * installed applications first and then draws a symbol tile. A second way prepares installed icons
 * ahead on a pool thread, and a third asks a web lookup for the address of the artwork and then
 * fetches it. The three share one cache keyed by the identifier the caller gave, so a picture
 * found one way answers the others. A failure is not cached, so the next request tries again.
 */
#include "integration/AppIconProvider.h"

#include "integration/IconProcessing.h"
#include "platform/ImageDecoder.h"
#include "platform/InstalledApplications.h"
#include "platform/SymbolCatalogue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Applied to the configured base, to addresses taken from replies and once more in fetch(). An
// empty or malformed address fails too, so callers can pass on an empty QUrl to mean "nothing to
// fetch".
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

// Levels run from 0 (black) to 1 (white): grey(0.22) is about 56 of 255.
QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// The radius follows the size, so tiles and clipped artwork have the same shape at every size.
QPainterPath roundedSquare(int size)
{
    QPainterPath path;
    const qreal radius = AppIconProvider::cornerRadiusFactor * size;
    path.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    return path;
}

} // namespace

// With nothing to prepare, ready is still queued, not called here, so it runs from the
// application's event loop after the caller has returned.
void AppIconSource::prepareIcons(const QStringList&, std::function<void()> ready)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ready), Qt::QueuedConnection);
}

AppIconProvider& AppIconProvider::shared()
{
    // Never deleted, so no destructor runs during static destruction, when the application object
    // it queues to would be gone.
    static AppIconProvider* provider = new AppIconProvider();
    return *provider;
}

// A null applications pointer is allowed: applications() then falls back on the current one.
AppIconProvider::AppIconProvider(InstalledApplications* applications, QObject* parent)
    : QObject(parent)
    , m_applications(applications)
    , m_network(new QNetworkAccessManager(this))
{
}

AppIconProvider::~AppIconProvider()
{
    // Callers still waiting for a lookup learn that it gave nothing.
    const auto waiting = std::exchange(m_inFlight, {});
    // Queued on the application, since a call bound to this object would be dropped along with it.
    // Each call holds its own copy of the completion.
    for (const QList<Completion>& callers : waiting)
        for (const Completion& done : callers)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done(std::nullopt); }, Qt::QueuedConnection);
}

// Keys match by exact case. Two identifiers may share a Mac app, as mobilephone and facetime do,
// and one may map to itself, which only means that the same icon is tried twice.
const QHash<QString, QString>& AppIconProvider::macEquivalentBundleID()
{
    static const QHash<QString, QString> table = {
        {"com.apple.mobilesafari", "com.apple.Safari"},
        {"com.apple.mobilenotes", "com.apple.Notes"},
        {"com.apple.mobilemail", "com.apple.mail"},
        {"com.apple.mobilecal", "com.apple.iCal"},
        {"com.apple.mobileslideshow", "com.apple.Photos"},
        {"com.apple.MobileSMS", "com.apple.MobileSMS"},
        {"com.apple.mobiletimer", "com.apple.clock"},
        {"com.apple.Preferences", "com.apple.systempreferences"},
        {"com.apple.DocumentsApp", "com.apple.finder"},
        {"com.apple.iBooks", "com.apple.iBooksX"},
        {"com.apple.MobileStore", "com.apple.AppStore"},
        {"com.apple.facetime", "com.apple.FaceTime"},
        {"com.apple.mobilephone", "com.apple.FaceTime"},
        {"com.apple.tv", "com.apple.TV"},
        {"com.apple.camera", "com.apple.PhotoBooth"},
        {"com.apple.Bridge", "com.apple.Bridge"},
    };
    return table;
}

// Each tile is a symbol, its background and its tint, in that order. Tiles come after installed
// icons: com.apple.camera gets its drawn camera only when neither it nor Photo Booth gives a
// picture.
const QHash<QString, AppIconProvider::SymbolTile>& AppIconProvider::symbolIcons()
{
    static const QHash<QString, SymbolTile> table = {
        {"com.apple.TVRemoteApp", {"appletvremote.gen4.fill", grey(0.9), grey(0.22)}},
        {"com.apple.TVRemoteUIService", {"appletvremote.gen4.fill", grey(0.9), grey(0.22)}},
        {"com.apple.Health", {"heart.fill", grey(1.0), rgb(1.0, 0.23, 0.4)}},
        {"com.apple.camera", {"camera.fill", grey(0.35), grey(1.0)}},
        {"com.apple.Translate", {"character.bubble.fill", rgb(0.1, 0.1, 0.12), grey(1.0)}},
        {"com.apple.Bridge", {"applewatch", grey(0.0), grey(1.0)}},
        {"com.apple.mobilephone", {"phone.fill", rgb(0.2, 0.78, 0.35), grey(1.0)}},
        {"com.apple.Fitness", {"figure.run", grey(0.0), rgb(0.98, 0.2, 0.3)}},
        {"com.apple.compass", {"safari.fill", grey(0.0), grey(1.0)}},
        {"com.apple.measure", {"ruler.fill", grey(0.0), grey(1.0)}},
        {"com.apple.Magnifier", {"plus.magnifyingglass", grey(0.0), grey(1.0)}},
        {"com.apple.shortcuts", {"square.2.layers.3d.fill", rgb(0.3, 0.4, 0.95), grey(1.0)}},
    };
    return table;
}

QSet<QString> AppIconProvider::symbolTileBundleIDs() const
{
    const auto& table = symbolIcons();
    return QSet<QString>(table.keyBegin(), table.keyEnd());
}

// A miss does all its work on the calling thread, scaling and encoding included; prepareIcons()
// beforehand avoids that for installed apps.
std::optional<QByteArray> AppIconProvider::icon(const QString& bundleID)
{
    if (const auto it = m_cache.constFind(bundleID); it != m_cache.constEnd())
        return *it;
    std::optional<QByteArray> bytes = installedAppIcon(bundleID);
    if (!bytes) {
        const auto tile = symbolIcons().constFind(bundleID);
        if (tile == symbolIcons().constEnd())
            return std::nullopt;
        bytes = symbolTile(tile->symbol, tile->background, tile->tint, size);
        if (!bytes)
            return std::nullopt;
    }
    // Stored under the identifier asked for, even when the picture came from its Mac equivalent,
    // so the next call hits at once.
    m_cache.insert(bundleID, *bytes);
    return bytes;
}

InstalledApplications& AppIconProvider::applications() const
{
    return m_applications ? *m_applications : InstalledApplications::current();
}

namespace {

// The identifier and its Mac equivalent, in the order their icons are tried.
QStringList candidatesFor(const QString& bundleID)
{
    // com.apple.mobilesafari gives itself, then com.apple.Safari; an identifier outside the table
    // gives a list of one.
    QStringList candidates{bundleID};
    if (const auto mac = AppIconProvider::macEquivalentBundleID().constFind(bundleID);
        mac != AppIconProvider::macEquivalentBundleID().constEnd())
        candidates << *mac;
    return candidates;
}

// The first of the images that makes a picture. Any thread.
std::optional<QByteArray> firstPicture(const QList<QImage>& images)
{
    for (const QImage& image : images) {
        if (image.isNull())
            continue;
        // Installed icons keep their own outline, so the corners are not rounded. An image that
        // fails to encode lets the next one have its turn.
        if (auto bytes = AppIconProvider::pngData(image, false, AppIconProvider::size))
            return bytes;
    }
    return std::nullopt;
}

} // namespace

// Runs in three steps: the applications load their icons, a pool thread makes the PNGs, and the
// application's thread stores them. The first callback reads the cache, so it must arrive on the
// provider's thread. Apps without an installed icon are left out of the cache, and icon() draws
// their tile when asked.
void AppIconProvider::prepareIcons(const QStringList& bundleIDs, std::function<void()> ready)
{
    // What icon() would read: each identifier and its Mac equivalent, unless already found.
    QStringList wanted, candidates;
    for (const QString& bundleID : bundleIDs) {
        if (m_cache.contains(bundleID) || wanted.contains(bundleID))
            continue;
        wanted << bundleID;
        candidates << candidatesFor(bundleID);
    }
    applications().prepareIcons(candidates, size, [self = QPointer<AppIconProvider>(this), wanted, ready = std::move(ready)]() mutable {
        if (!self)
            return ready();
        // The installed icons' pictures are scaled and encoded on a pool thread too: on the main
        // thread, scaling waits for Qt's own pool whenever the machine is busy.
        QList<std::pair<QString, QList<QImage>>> images;
        for (const QString& bundleID : std::as_const(wanted)) {
            // Another request may have filled the cache while the applications were preparing.
            if (self->m_cache.contains(bundleID))
                continue;
            // Images of all candidates are collected now, unlike in installedAppIcon(), because
            // the pool thread cannot come back to ask for the next one.
            QList<QImage> found;
            for (const QString& candidate : candidatesFor(bundleID))
                found << self->applications().applicationIcon(candidate, size);
            images.append({bundleID, std::move(found)});
        }
        if (images.isEmpty())
            return ready();
        // The provider may be deleted while this runs, so the pool thread only carries self along
        // and works on its own copies; the cache has no lock.
        QThreadPool::globalInstance()->start([self, images = std::move(images), ready = std::move(ready)]() mutable {
            QHash<QString, QByteArray> pictures;
            for (const auto& [bundleID, found] : std::as_const(images))
                if (auto bytes = firstPicture(found))
                    pictures.insert(bundleID, *bytes);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, pictures = std::move(pictures), ready = std::move(ready)] {
                // Tested on the application's thread. Entries that arrived meanwhile are kept.
                if (self)
                    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
                        if (!self->m_cache.contains(it.key()))
                            self->m_cache.insert(it.key(), it.value());
                // Outside the test of self, so the caller goes on even if the provider is gone or
                // no picture was made.
                ready();
            }, Qt::QueuedConnection);
        });
    });
}

std::optional<QByteArray> AppIconProvider::installedAppIcon(const QString& bundleID)
{
    // Asked one at a time: a later candidate is not read once an earlier one gives a picture.
    for (const QString& candidate : candidatesFor(bundleID))
        if (auto bytes = firstPicture({applications().applicationIcon(candidate, size)}))
            return bytes;
    return std::nullopt;
}

std::optional<QByteArray> AppIconProvider::symbolTile(const QString& symbol, const QColor& background, const QColor& tint, int size)
{
    if (!SymbolCatalogue::contains(symbol) || size <= 0)
        return std::nullopt;
    const int glyphSize = int(std::lround(symbolSizeFactor * size));
    const QImage glyph = SymbolCatalogue::image(symbol, QSize(glyphSize, glyphSize), tint, true);
    if (glyph.isNull())
        return std::nullopt;
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the corners outside the rounded square are
    // never painted.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedSquare(size), background);
    // Centred by the glyph's real size, which need not be square: 60 by 40 on a canvas of 100
    // lands at (20, 30).
    painter.drawImage(QPointF((size - glyph.width()) * 0.5, (size - glyph.height()) * 0.5), glyph);
    painter.end();
    return IconProcessing::encodePNG(canvas);
}

// Uses only its arguments and a canvas of its own, which lets the pool thread call it.
std::optional<QByteArray> AppIconProvider::pngData(const QImage& image, bool rounded, int size)
{
    if (image.isNull() || size <= 0)
        return std::nullopt;
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (rounded)
        painter.setClipPath(roundedSquare(size));
    // Stretched to the full square without keeping proportions: an image of 200 by 100 fills it
    // too.
    painter.drawImage(QRect(0, 0, size, size), image);
    painter.end();
    return IconProcessing::encodePNG(canvas);
}

// Read anew for each lookup, so a changed setting takes effect at the next one. Without a setting
// the address is empty and the lookup ends with no icon.
QUrl AppIconProvider::lookupBaseUrl()
{
    return QUrl(UserDefaults::standard().value(QLatin1String(kLookupBaseKey)).toString(), QUrl::StrictMode);
}

QUrl AppIconProvider::lookupUrl(const QString& bundleID)
{
    QUrl url = lookupBaseUrl();
    if (!isWebAddress(url) || bundleID.isEmpty())
        return {};
    QString path = url.path();
    // A base path of "/api//" becomes "/api/lookup", and an empty one "/lookup".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/lookup"));
    // Encoded here so an identifier can never add query items of its own.
    url.setQuery(QStringLiteral("bundleId=%1&country=us").arg(QString::fromLatin1(QUrl::toPercentEncoding(bundleID))),
                 QUrl::StrictMode);
    url.setFragment({});
    return url.isValid() ? url : QUrl();
}

QUrl AppIconProvider::artworkUrl(const QByteArray& lookupReply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(lookupReply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonValue results = doc.object().value(QLatin1String("results"));
    if (!results.isArray() || results.toArray().isEmpty())
        return {};
    const QJsonArray list = results.toArray();
    // One entry of the wrong type rejects the whole reply, although only the first is used.
    for (const QJsonValue& entry : list)
        if (!entry.isObject())
            return {};
    const QJsonValue artwork = list.first().toObject().value(QLatin1String("artworkUrl100"));
    if (!artwork.isString())
        return {};
    QString text = artwork.toString();
    // The picture's size is part of its address, so this asks for 256 pixels instead of 100. An
    // address without that part stays as it is.
    text.replace(QLatin1String("100x100bb"), QLatin1String("256x256bb"));
    const QUrl url(text, QUrl::StrictMode);
    // Only web addresses are fetched: a reply must not make the program read local files.
    return isWebAddress(url) ? url : QUrl();
}

// The completion is never called before this returns. Requests for an identifier already being
// looked up join that lookup instead of starting another.
void AppIconProvider::appStoreIcon(const QString& bundleID, Completion done)
{
    if (const auto it = m_cache.constFind(bundleID); it != m_cache.constEnd()) {
        QTimer::singleShot(0, this, [done, bytes = *it] { done(bytes); });
        return;
    }
    if (auto it = m_inFlight.find(bundleID); it != m_inFlight.end()) {
        it->append(std::move(done));
        return;
    }
    m_inFlight.insert(bundleID, {std::move(done)});
    lookupAppStoreIcon(bundleID);
}

void AppIconProvider::finishLookup(const QString& bundleID, std::optional<QByteArray> result)
{
    // Taken out before anyone is called: a completion may ask for the same identifier again, and
    // would otherwise join a lookup that has already ended.
    const QList<Completion> callers = m_inFlight.take(bundleID);
    if (result)
        m_cache.insert(bundleID, *result);
    for (const Completion& done : callers)
        done(result);
}

// Each path ends in one finishLookup() call. The lambdas can hold a plain this because fetch()
// binds its completion to this object's lifetime.
void AppIconProvider::lookupAppStoreIcon(const QString& bundleID)
{
    fetch(lookupUrl(bundleID), m_limits.maxLookupBytes, [this, bundleID](std::optional<QByteArray> reply) {
        const QUrl artwork = reply ? artworkUrl(*reply) : QUrl();
        if (artwork.isEmpty()) {
            finishLookup(bundleID, std::nullopt);
            return;
        }
        fetch(artwork, m_limits.maxArtworkBytes, [this, bundleID](std::optional<QByteArray> data) {
            // Stays empty if the fetch, the decoding or the encoding fails, which callers receive
            // as no icon.
            std::optional<QByteArray> png;
            ImageDecoder::Limits limits;
            limits.maxBytes = m_limits.maxArtworkBytes;
            limits.maxSide = m_limits.maxArtworkPixels;
            limits.scaleTo = QSize(size, size);
            if (data)
                if (const std::optional<QImage> image = ImageDecoder::decode(*data, limits))
                    png = pngData(*image, true, size);
            finishLookup(bundleID, std::move(png));
        });
    });
}

void AppIconProvider::fetch(const QUrl& url, qint64 maxBytes, Fetched done)
{
    if (!isWebAddress(url)) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    QNetworkRequest request(url);
    // This limit is for a transfer that stalls; the deadline below also ends one that keeps
    // trickling in.
    request.setTransferTimeout(m_limits.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_network->get(request);

    struct State {
        QByteArray body;
        bool refused = false;
    };
    auto state = std::make_shared<State>();
    const auto refuse = [reply, state] {
        // Set before abort(), which emits finished() at once, and that handler reads the flag.
        state->refused = true;
        reply->abort();
    };
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, refuse);
    deadline->start(m_limits.deadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Ends an oversized download before its body arrives. A reply without a declared length is
        // caught by the count in readyRead.
        if (length.isValid() && length.toLongLong() > maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes, refuse] {
        if (state->refused)
            return;
        // Asks for one byte past the limit to tell "full" from "too long": with a limit of 1000
        // and 900 held it reads up to 101, and a total of 1001 is refused.
        state->body += reply->read(maxBytes + 1 - state->body.size());
        if (state->body.size() > maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, maxBytes, done] {
        reply->deleteLater();
        // Picks up what came in after the last readyRead; an aborted reply has nothing more to
        // give.
        if (!state->refused)
            state->body += reply->read(maxBytes + 1 - state->body.size());
        // The HTTP status is not looked at: an error page with a usable body is still used.
        // Failures below the HTTP level (no connection, timeout, refused) give nothing.
        const bool httpAnswered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // A 404 is error 203, above ContentAccessDenied (201), so its body counts. A connection
        // closed midway is error 2 and fails even though a status had arrived.
        const bool transportFailed = reply->error() != QNetworkReply::NoError
            && (!httpAnswered || reply->error() < QNetworkReply::ContentAccessDenied);
        if (state->refused || transportFailed || state->body.size() > maxBytes)
            done(std::nullopt);
        else
            done(state->body);
    });
}
