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

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process is the running instance and now receives messages
        Forwarded, // another instance runs; the messages were handed to it
        Failed,    // neither: no instance could be reached and listening failed
    };

    // At most this many messages per start, each at most this many bytes (UTF-8); others are dropped.
    // A message is a callback URL, and the longest one read (CallbackURL::maximumURLLength, ASCII
    // only) is this long, so any URL a first start would take a later start hands over too.
    static constexpr int maximumMessages = 16;
    static constexpr int maximumMessageBytes = 64 * 1024;

    // The socket name defaults to one derived from the user id; tests pass their own.
    explicit SingleInstance(const QString& socketName = defaultSocketName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // A full path in the user's private runtime folder when there is one, else a name in the
    // shared temporary folder that includes the user id.
    static QString defaultSocketName();

    // Forwards the messages to a running instance, or becomes the running instance.
    // Blocks for at most a second or two while talking to a running instance.
    Role start(const QStringList& messages = {});

    QString socketName() const { return m_socketName; }
    bool isListening() const;

signals:
    // A later start handed over this message (a primary instance only).
    void messageReceived(const QString& message);
    // A later start happened, with or without messages: bring the window forward.
    void activationRequested();

private:
    bool forward(const QStringList& messages);
    bool listen();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_socketName;
    QLocalServer* m_server = nullptr;
};
