/*
 * Reads a small JSON feed from an https address or a local file and compares the version it names
 * with the running one. An automatic or a requested check goes through beginCheck(), which fetches
 * the body, and readFeed(), which judges it; early failures skip readFeed(), and both routes end
 * in finishCheck(), which signals the result and may present it. m_checking keeps two checks from
 * overlapping, while m_canCheck tells the outside whether a user may ask. startUpdater() has to
 * come first: until its queued step has run, checkForUpdates() does nothing.
 */
#include "platform/Updater.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {
const QString automaticKey = QStringLiteral("automaticallyChecksForUpdates");
const QString feedKey = QStringLiteral("feedURL");
// A feed is a few lines of JSON; anything much bigger is not one.
constexpr qint64 maxFeedBytes = 64 * 1024;
constexpr int transferTimeoutMs = 15000;

bool acceptableFeed(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.isLocalFile());
}

void showDialog(const Updater::CheckResult& result)
{
    auto* box = new QMessageBox(result.kind == Updater::CheckResult::Kind::failed ? QMessageBox::Warning
                                                                                  : QMessageBox::Information,
                                result.title, result.message, QMessageBox::Ok, QApplication::activeWindow());
    // The message can carry notes taken from the feed; as plain text, any markup in them is shown
    // literally.
    box->setTextFormat(Qt::PlainText);
    // open() returns at once and nothing keeps the pointer, so the box has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
} // namespace

Updater::Updater(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    QString path = m_options.settingsPath;
    if (path.isEmpty())
        path = pavorinDataDirectory() + QStringLiteral("/Updater.ini");
    m_settings = std::make_unique<UserDefaults>(path);

    // The first address that is not empty wins: the option, then the stored setting, then the
    // environment variable.
    m_feed = m_options.feedURL;
    if (m_feed.isEmpty())
        m_feed = QUrl(m_settings->value(feedKey).toString());
    if (m_feed.isEmpty())
        m_feed = QUrl(qEnvironmentVariable("PAVORIN_UPDATE_FEED"));

    m_current = m_options.currentVersion;
    // The application's version has to be set before the updater is made, as it is read here once.
    if (m_current.isNull())
        m_current = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (!m_options.present)
        m_options.present = showDialog;
}

// Defined here because the header only forward-declares UserDefaults, and unique_ptr needs the
// complete type to delete it.
Updater::~Updater() = default;

void Updater::startUpdater()
{
    // A second call would queue another automatic check.
    if (m_started)
        return;
    m_started = true;
    // Like the framework, it reports its state from the event loop, never from inside the call.
    QTimer::singleShot(0, this, [this] {
        // Checking is allowed first, so a listener may start its own check from this signal;
        // beginCheck(false) then finds m_checking set and returns.
        setCanCheck(!m_checking);
        if (automaticallyChecksForUpdates() && !m_feed.isEmpty())
            beginCheck(false);
    });
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_settings->boolValue(automaticKey, false);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    // Compared before the write, since afterwards the stored value would equal the new one and no
    // change would be signalled.
    const bool changed = on != automaticallyChecksForUpdates();
    m_settings->setValue(automaticKey, on);
    m_settings->sync();
    if (changed)
        emit automaticallyChecksForUpdatesChanged(on);
}

void Updater::checkForUpdates()
{
    if (!m_canCheck)
        return;
    beginCheck(true);
}

void Updater::setCanCheck(bool canCheck)
{
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

// Leaves userInitiated at its default, true; beginCheck() and readFeed() set the real value before
// passing the result on.
Updater::CheckResult Updater::describe(CheckResult::Kind kind, const QVersionNumber& current,
                                       const QVersionNumber& available, const QString& detail)
{
    CheckResult r;
    r.kind = kind;
    switch (kind) {
    case CheckResult::Kind::noFeed:
        r.title = Updater::tr("Updates Aren't Set Up");
        r.message = Updater::tr("This copy of Pavorin has no update feed, so it can't look for a newer version. "
                                "You have version %1.").arg(current.toString());
        break;
    case CheckResult::Kind::upToDate:
        r.title = Updater::tr("You're up to date!");
        r.message = Updater::tr("Pavorin %1 is currently the newest version available.").arg(current.toString());
        break;
    case CheckResult::Kind::updateAvailable:
        r.title = Updater::tr("A new version of Pavorin is available!");
        r.message = Updater::tr("Pavorin %1 is now available; you have %2.").arg(available.toString(), current.toString());
        // The notes are appended rather than passed through arg(), so a "%1" inside them stays as
        // written.
        if (!detail.isEmpty())
            r.message += QStringLiteral("\n\n") + detail;
        break;
    case CheckResult::Kind::failed:
        r.title = Updater::tr("Update Error!");
        r.message = Updater::tr("Pavorin couldn't check for updates. %1").arg(detail).trimmed();
        break;
    }
    return r;
}

void Updater::beginCheck(bool userInitiated)
{
    if (m_checking)
        return;
    // Tested before the address is judged, because an empty URL is also invalid and would be
    // reported as a failure instead of a missing feed.
    if (m_feed.isEmpty()) {
        CheckResult r = describe(CheckResult::Kind::noFeed, m_current);
        r.userInitiated = userInitiated;
        finishCheck(r);
        return;
    }
    if (!acceptableFeed(m_feed)) {
        auto r = describe(CheckResult::Kind::failed, m_current, {},
                          Updater::tr("The update feed must be an https address."));
        r.userInitiated = userInitiated;
        finishCheck(r);
        return;
    }
    // Set before the signal below, so that a listener reacting to it already finds the check
    // running.
    m_checking = true;
    setCanCheck(false);

    if (m_feed.isLocalFile()) {
        QFile file(m_feed.toLocalFile());
        QByteArray body;
        // One byte over the limit is enough for readFeed() to tell an oversized body (65537 bytes)
        // from one of exactly 65536.
        if (file.open(QIODevice::ReadOnly))
            body = file.read(maxFeedBytes + 1);
        // Answer from the event loop, as a network check would.
        QTimer::singleShot(0, this, [this, body, userInitiated, ok = file.isOpen()] {
            if (!ok) {
                auto r = describe(CheckResult::Kind::failed, m_current, {}, Updater::tr("The update feed could not be read."));
                r.userInitiated = userInitiated;
                finishCheck(r);
                return;
            }
            readFeed(body, userInitiated);
        });
        return;
    }

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(transferTimeoutMs);
    // Refuses a redirect from https to http, so the scheme rule checked above also holds for the
    // address finally read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    // The lambda keeps its own copy of the pointer because abort() emits finished, whose handler
    // clears m_reply. An aborted reply carries an error and so ends as a failed check.
    connect(m_reply, &QNetworkReply::downloadProgress, m_reply, [reply = m_reply](qint64 received, qint64) {
        if (received > maxFeedBytes)
            reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, [this, userInitiated] {
        // Cleared before the result goes out: a listener may start a new check at once, and its
        // reply must not be overwritten. The old reply is still emitting, hence deleteLater().
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            auto r = describe(CheckResult::Kind::failed, m_current, {}, reply->errorString());
            r.userInitiated = userInitiated;
            finishCheck(r);
            return;
        }
        readFeed(reply->read(maxFeedBytes + 1), userInitiated);
    });
}

void Updater::readFeed(const QByteArray& body, bool userInitiated)
{
    CheckResult r;
    QJsonParseError error;
    // An oversized or malformed body gives a null document, which fails isObject() below, so the
    // parse error itself isn't consulted.
    const QJsonDocument doc = body.size() > maxFeedBytes ? QJsonDocument() : QJsonDocument::fromJson(body, &error);
    const QJsonObject feed = doc.object();
    const QVersionNumber available = QVersionNumber::fromString(feed.value(QStringLiteral("version")).toString());
    if (!doc.isObject() || available.isNull()) {
        // A missing or non-numeric "version" ends here too, since it parses to a null version
        // number.
        r = describe(CheckResult::Kind::failed, m_current, {}, Updater::tr("The update feed is not readable."));
    } else if (available > m_current) {
        // Versions compare number by number, so 1.10.0 counts as newer than 1.9.3. Notes are cut
        // to 2000 characters to keep the dialog usable.
        QString detail = feed.value(QStringLiteral("notes")).toString().left(2000);
        const QUrl download(feed.value(QStringLiteral("downloadURL")).toString());
        // A link that isn't https is left out, but the update is still announced.
        if (download.isValid() && download.scheme() == QLatin1String("https"))
            detail += (detail.isEmpty() ? QString() : QStringLiteral("\n\n")) + Updater::tr("Download it from %1").arg(download.toString());
        r = describe(CheckResult::Kind::updateAvailable, m_current, available, detail);
    } else {
        r = describe(CheckResult::Kind::upToDate, m_current);
    }
    r.userInitiated = userInitiated;
    finishCheck(r);
}

void Updater::finishCheck(const CheckResult& result)
{
    // Reset before the signals, so that a listener can begin the next check from either of them.
    m_checking = false;
    setCanCheck(m_started);
    emit checkFinished(result);
    // A background check speaks up only when there is something new.
    if (result.userInitiated || result.kind == CheckResult::Kind::updateAvailable)
        m_options.present(result);
}
