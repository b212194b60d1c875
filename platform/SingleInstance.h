#pragma once

// Keeps Pavorin to one running instance per user. The first start listens on a local socket that
// only its own user can reach; a later start hands its messages (callback URLs from the command
// line) to that instance and then quits.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process is the running instance and now receives messages
        Forwarded, // another instance runs; the messages were handed to it
        HandOverFailed, // another instance runs but did not take the messages in time
        Failed,    // neither: no instance could be reached and listening failed
    };

    // At most this many messages per start, each at most this many bytes (UTF-8); others are dropped.
    // A message is a callback URL, and the longest one read (CallbackURL::maximumURLLength, ASCII
    // only) is this long, so any URL a first start would take a later start hands over too.
    static constexpr int maximumMessages = 16;
    static constexpr int maximumMessageBytes = 64 * 1024;

    // The socket name defaults to one found from the data folder; tests pass their own.
    explicit SingleInstance(const QString& socketName = defaultSocketName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "Pavorin.socket" in the data folder (pavorinDataDirectory), or, when that path is too long
    // for a socket address, a name made from the folder in /tmp/pavorin-<uid>, a folder only
    // this user may enter. The environment's runtime and temporary folders play no part.
    static QString defaultSocketName();

    // Forwards the messages to a running instance, or becomes the running instance. Only when
    // nobody listens on the socket (none there, or one left by an instance that ended) does this
    // start listen; an instance that answers but does not take the messages in time is a failure
    // of this start (HandOverFailed), and its socket stays. Blocks for at most a few seconds.
    Role start(const QStringList& messages = {});

    QString socketName() const { return m_socketName; }
    bool isListening() const;

signals:
    // A later start handed over this message (a primary instance only).
    void messageReceived(const QString& message);
    // A later start happened, with or without messages: bring the window forward.
    void activationRequested();

private:
    enum class HandOver { Delivered, Undelivered, NobodyListens };
    HandOver forward(const QStringList& messages);
    bool listen();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void listenAgainIfClosed();

    QString m_socketName;
    QLocalServer* m_server = nullptr;
    QTimer* m_watch = nullptr;
    int m_connections = 0; // accepted and not yet gone
};
