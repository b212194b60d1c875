#pragma once

// Stand-in for a software-update framework's standard updater controller. It starts when told
// to, says whether a user-initiated check is possible now, keeps its own automatic-check setting,
// and checks a feed on demand, telling the user the result in a dialog. Without a feed address
// it never touches the network.
//
// The feed is a small JSON document: {"version": "1.2.0", "notes": "...", "downloadURL": "https://..."}.
// Only https and local file addresses are accepted; nothing is downloaded or run.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class UserDefaults;

class Updater : public QObject {
    Q_OBJECT
public:
    struct CheckResult {
        enum class Kind { noFeed, upToDate, updateAvailable, failed };
        Kind kind = Kind::noFeed;
        QString title;
        QString message;
        bool userInitiated = true;
    };

    struct Options {
        // Where the updater keeps its own settings; empty means the data folder's "Updater.ini".
        QString settingsPath;
        // The feed; empty means the "feedURL" setting or $PAVORIN_UPDATE_FEED, else none.
        QUrl feedURL;
        QVersionNumber currentVersion; // empty means the application's version
        // Shows a result; empty means a dialog over the active window.
        std::function<void(const CheckResult&)> present;
    };

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // Starts the updater: a check becomes possible (reported later, from the event loop) and an
    // automatic check runs when the setting asks for one and a feed is set.
    void startUpdater();
    bool isStarted() const { return m_started; }

    bool canCheckForUpdates() const { return m_canCheck; }

    // Stored by the updater itself; off until the user turns it on.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // A user-initiated check; ignored while a check is not possible.
    void checkForUpdates();

    QUrl feedURL() const { return m_feed; }

    // Texts of each result, for the dialog.
    static CheckResult describe(CheckResult::Kind kind, const QVersionNumber& current,
                                const QVersionNumber& available = {}, const QString& detail = {});

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);
    void checkFinished(const Updater::CheckResult& result);

private:
    void setCanCheck(bool canCheck);
    void beginCheck(bool userInitiated);
    void finishCheck(const CheckResult& result);
    void readFeed(const QByteArray& body, bool userInitiated);

    Options m_options;
    QUrl m_feed;
    QVersionNumber m_current;
    std::unique_ptr<UserDefaults> m_settings;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_checking = false;
};
