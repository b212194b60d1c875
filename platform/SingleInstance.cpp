#include "platform/SingleInstance.h"

#include "platform/UserDefaults.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 2000;
// How often a running instance checks that it still listens.
constexpr int listenCheckMs = 1000;
// Longer than one start takes to hand over or to begin listening.
constexpr int turnTimeoutMs = 10000;
constexpr qsizetype frameHeaderBytes = 4;
// Connections served at once; later ones are closed until one ends.
constexpr int maximumConnections = 8;
// Whatever a well-behaved start can send; a peer that sends more is cut off.
constexpr qsizetype maximumConnectionBytes =
    SingleInstance::maximumMessages * (frameHeaderBytes + SingleInstance::maximumMessageBytes);

// The peer at the other end of a connected local socket runs as this same user.
bool peerIsSameUser(const QLocalSocket& socket)
{
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
#else
    Q_UNUSED(socket);
    return false;
#endif
}

bool isPrivateFolder(const QString& path)
{
    struct stat info {};
    QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || lstat(native.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

} // namespace

SingleInstance::SingleInstance(const QString& socketName, QObject* parent)
    : QObject(parent)
    , m_socketName(socketName)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file, so the next start does not find a stale one
}

QString SingleInstance::defaultSocketName()
{
    // Found from the library's folder alone, so every start on that library finds the same
    // socket whatever its environment says (another runtime folder, none, another TMPDIR).
    const QString folder = pavorinDataDirectory();
    const QString inFolder = QDir(folder).filePath(QStringLiteral("Pavorin.socket"));
    if (QFile::encodeName(inFolder).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return inFolder;
    // Too long for a socket's address: a short name made from the folder, in a folder of this
    // user's own that nobody else may enter.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? folder : canonical),
                                                     QCryptographicHash::Sha256).toHex().left(24);
    const QString privateFolder = QStringLiteral("/tmp/pavorin-%1").arg(getuid());
    ::mkdir(QFile::encodeName(privateFolder).constData(), 0700);
    if (!isPrivateFolder(privateFolder))
        return inFolder; // listening there fails, and the store's lock keeps the library to one writer
    return QDir(privateFolder).filePath(QString::fromLatin1(hash) + QStringLiteral(".socket"));
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::start(const QStringList& messages)
{
    if (isListening())
        return Role::Primary;
    // Starts that race each other take turns, so each one either reaches the instance that
    // listens or becomes it, and none takes over a name another has just begun to serve.
    QLockFile turn(m_socketName + QStringLiteral(".lock"));
    (void)turn.tryLock(turnTimeoutMs);
    switch (forward(messages)) {
    case HandOver::Delivered:
        return Role::Forwarded;
    case HandOver::Undelivered:
        // An instance answered: its socket stays, and this start does not become a second one.
        return Role::HandOverFailed;
    case HandOver::NobodyListens:
        break;
    }
    return listen() ? Role::Primary : Role::Failed;
}

SingleInstance::HandOver SingleInstance::forward(const QStringList& messages)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        // No socket at all, or one left behind by an instance that ended: nobody listens. Any
        // other failure (a connection that timed out, a socket we may not use) means one might.
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? HandOver::NobodyListens
                   : HandOver::Undelivered;
    }
    // A socket of someone else's gets nothing from us; it is not ours to remove either.
    if (!peerIsSameUser(socket)) {
        socket.abort();
        return HandOver::Undelivered;
    }
    QByteArray payload;
    int count = 0;
    for (const QString& message : messages) {
        QByteArray bytes = message.toUtf8();
        if (bytes.size() > maximumMessageBytes || count == maximumMessages)
            continue;
        char header[frameHeaderBytes];
        qToBigEndian<quint32>(quint32(bytes.size()), header);
        payload.append(header, frameHeaderBytes).append(bytes);
        ++count;
    }
    if (!payload.isEmpty()) {
        socket.write(payload);
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(writeTimeoutMs)) {
                socket.abort();
                return HandOver::Undelivered;
            }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeTimeoutMs);
    return HandOver::Delivered;
}

bool SingleInstance::listen()
{
    auto* server = new QLocalServer(this);
    // Nobody answered, and starts take turns: a socket file of that name was left behind by an
    // instance that ended.
    QLocalServer::removeServer(m_socketName);
    // Bound in place: the socket is private to the user from the permissions set next, and
    // every peer is checked on connection.
    if (!server->listen(m_socketName)) {
        delete server;
        return false;
    }
    QFile::setPermissions(server->fullServerName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // A server that fails to accept a connection (no descriptor left) closes itself and removes
    // its socket, without a signal: it is looked at now and then and listens again.
    if (!m_watch) {
        m_watch = new QTimer(this);
        m_watch->setInterval(listenCheckMs);
        connect(m_watch, &QTimer::timeout, this, &SingleInstance::listenAgainIfClosed);
        m_watch->start();
    }
    return true;
}

void SingleInstance::listenAgainIfClosed()
{
    if (isListening())
        return;
    delete m_server; // closed, or none since the last attempt failed
    m_server = nullptr;
    // Another instance may have begun to listen meanwhile; it keeps the name then.
    QLockFile turn(m_socketName + QStringLiteral(".lock"));
    (void)turn.tryLock(turnTimeoutMs);
    QLocalSocket probe;
    probe.connectToServer(m_socketName);
    if (probe.waitForConnected(connectTimeoutMs)) {
        probe.abort();
        return;
    }
    if (probe.error() == QLocalSocket::ServerNotFoundError || probe.error() == QLocalSocket::ConnectionRefusedError)
        listen();
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // A peer that reconnects over and over is served a few connections at a time.
        if (!peerIsSameUser(*socket) || m_connections >= maximumConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("pavorinReceived", 0);
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (guarded) readFrom(guarded);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, guarded] {
            if (!guarded) return;
            readFrom(guarded);
            bool rejected = guarded->property("pavorinRejected").toBool();
            guarded->deleteLater();
            if (!rejected)
                emit activationRequested();
        });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    // Frames: a 4-byte big-endian length, then that many bytes of UTF-8.
    if (socket->property("pavorinRejected").toBool())
        return;
    qsizetype received = socket->property("pavorinReceived").toLongLong();
    while (socket->bytesAvailable() >= frameHeaderBytes) {
        char header[frameHeaderBytes];
        socket->peek(header, frameHeaderBytes);
        quint32 length = qFromBigEndian<quint32>(header);
        // A well-behaved start sends at most maximumMessages frames; a peer that sends more
        // is cut off, so one connection publishes no more than a start may.
        const int count = socket->property("pavorinCount").toInt();
        if (length > quint32(maximumMessageBytes) || received + frameHeaderBytes + length > maximumConnectionBytes
            || count == maximumMessages) {
            socket->setProperty("pavorinRejected", true);
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (socket->bytesAvailable() < frameHeaderBytes + qint64(length))
            break;
        socket->skip(frameHeaderBytes);
        QByteArray bytes = socket->read(length);
        received += frameHeaderBytes + length;
        socket->setProperty("pavorinReceived", received);
        socket->setProperty("pavorinCount", count + 1);
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString message = decode(bytes);
        if (!decode.hasError())
            emit messageReceived(message);
    }
}
