#pragma once

// Square PNG icons of 128 points for apps named by bundle identifier: the installed
// application's icon, a drawn tile with a symbol for a few of the platform maker's own apps, or
// the artwork the app store's public lookup service lists for the app.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class InstalledApplications;
class QNetworkAccessManager;
class QNetworkReply;

// What the database pass asks of an icon provider.
class AppIconSource {
public:
    using Completion = std::function<void(std::optional<QByteArray>)>;
    virtual ~AppIconSource() = default;
    // Identifiers whose icons are drawn as symbol tiles.
    virtual QSet<QString> symbolTileBundleIDs() const = 0;
    // Makes ready, without holding the main thread, what icon() reads for these identifiers:
    // icon files from outside are decoded on a pool thread. `ready` runs later on the main
    // thread. By default nothing needs making ready.
    virtual void prepareIcons(const QStringList& bundleIDs, std::function<void()> ready);
    // Installed application or symbol tile, at once.
    virtual std::optional<QByteArray> icon(const QString& bundleID) = 0;
    // App store artwork. `done` runs exactly once, later, on the main thread.
    virtual void appStoreIcon(const QString& bundleID, Completion done) = 0;

    AppIconSource() = default;
    AppIconSource(const AppIconSource&) : AppIconSource() {}
    AppIconSource& operator=(const AppIconSource&) { return *this; }
    // Expires when this source is destroyed: a caller that keeps the source across a wait
    // checks it before calling again.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

class AppIconProvider : public QObject, public AppIconSource {
    Q_OBJECT
public:
    struct SymbolTile {
        QString symbol;
        QColor background;
        QColor tint;
    };
    // Bounds on every app store request.
    struct Limits {
        int transferTimeoutMs = 15000; // no data for this long ends a request
        int deadlineMs = 30000;        // a request never takes longer than this
        qint64 maxLookupBytes = 1024 * 1024;
        qint64 maxArtworkBytes = 8 * 1024 * 1024;
        int maxArtworkPixels = 4096; // either side
    };

    static constexpr int size = 128;
    static constexpr double cornerRadiusFactor = 0.2237;
    static constexpr double symbolSizeFactor = 0.46;
    // User default holding the lookup service's base address ("https://host[/path]"). Unset, no
    // lookups are made: this system has no app store of its own to default to.
    static constexpr const char* kLookupBaseKey = "appStoreLookupBaseURL";

    // The process's provider, made on first use, never released.
    static AppIconProvider& shared();

    // Uses the given applications, or the process's own when null (not owned).
    explicit AppIconProvider(InstalledApplications* applications = nullptr, QObject* parent = nullptr);
    ~AppIconProvider() override;

    static const QHash<QString, QString>& macEquivalentBundleID();
    static const QHash<QString, SymbolTile>& symbolIcons();

    QSet<QString> symbolTileBundleIDs() const override;
    void prepareIcons(const QStringList& bundleIDs, std::function<void()> ready) override;
    std::optional<QByteArray> icon(const QString& bundleID) override;
    void appStoreIcon(const QString& bundleID, Completion done) override;

    void setLimits(const Limits& limits) { m_limits = limits; }
    // The lookup service's base address, from the user defaults; empty when unset.
    static QUrl lookupBaseUrl();
    // The lookup address for an app; invalid when the base is not an http(s) address.
    static QUrl lookupUrl(const QString& bundleID);

    // Drawing, public for tests.
    static std::optional<QByteArray> symbolTile(const QString& symbol, const QColor& background, const QColor& tint, int size);
    static std::optional<QByteArray> pngData(const QImage& image, bool rounded, int size);
    // The artwork address of a lookup reply, at 256 by 256; invalid when the reply has none.
    static QUrl artworkUrl(const QByteArray& lookupReply);

private:
    using Fetched = std::function<void(std::optional<QByteArray>)>;
    InstalledApplications& applications() const;
    std::optional<QByteArray> installedAppIcon(const QString& bundleID);
    void lookupAppStoreIcon(const QString& bundleID);
    void fetch(const QUrl& url, qint64 maxBytes, Fetched done);
    void finishLookup(const QString& bundleID, std::optional<QByteArray> result);

    InstalledApplications* m_applications;
    QNetworkAccessManager* m_network;
    Limits m_limits;
    QHash<QString, QByteArray> m_cache;
    // Waiting callers per lookup in progress; an entry exists exactly while that lookup runs.
    QHash<QString, QList<Completion>> m_inFlight;
};
