/*
 * Accepts connections on a port the system picks and buffers each socket's bytes until the blank
 * line that ends the headers, then logs the target and asks the handler for an answer. The answer
 * is sent at once, queued until a release call, or dropped with the socket left open. Everything
 * runs from socket and timer signals, so a test has to keep the event loop turning, for example
 * with waitFor(), before it sees a request.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers each GET from a handler, records what
// was asked, and can hold answers back, never answer, or trickle a body slowly.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class LoopbackHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hold = false;           // answered only by release()
        bool hang = false;           // never answered
        qint64 declaredLength = -1;  // Content-Length to send instead of the body's
        int trickleMs = 0;           // send the body one byte per this many milliseconds
    };
    using Handler = std::function<Response(const QUrl& request)>;

    LoopbackHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // drained.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                accept(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    Handler handler = [](const QUrl&) { return Response{404, "not here"}; };

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    QUrl url(const QString& path) const { return base().resolved(QUrl(path)); }
    // Stops listening but leaves accepted sockets open. The port reads as 0 afterwards, so take
    // any url() needed before calling this.
    void close() { m_server.close(); }

    // Every request, in arrival order (path and query).
    QList<QUrl> requests;
    int requestsFor(const QString& path) const
    {
        int n = 0;
        // Compares the path alone: /a?x=1 and /a?x=2 both count for "/a".
        for (const QUrl& r : requests)
            n += r.path() == path;
        return n;
    }
    // Requests answered by neither release() nor anything else yet.
    int heldCount() const { return int(m_held.size()); }
    int maxHeld = 0;

    // Answers the oldest held request.
    void releaseOne()
    {
        if (m_held.isEmpty())
            return;
        auto [socket, response] = m_held.takeFirst();
        // The pointer is null once the client has gone and its socket was deleted; the entry is
        // then dropped unanswered.
        if (socket)
            send(socket, response);
    }
    void releaseAll()
    {
        while (!m_held.isEmpty())
            releaseOne();
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return condition();
    }

private:
    void accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request may arrive in several reads, so the bytes are kept per socket between
            // signals.
            QByteArray& pending = m_partial[socket];
            pending += socket->readAll();
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
            pending.remove(0, end + 4);
            // "GET /a?x=1 HTTP/1.1" splits into three parts and the second is the target; a line
            // without a space gives an empty URL.
            const QUrl target = requestLine.size() >= 2 ? QUrl::fromEncoded(requestLine[1]) : QUrl();
            requests << target;
            // The handler runs on arrival, so a held answer is already fixed and later handler
            // changes don't affect it.
            const Response response = handler(target);
            if (response.hang)
                return;
            if (response.hold) {
                m_held.append({QPointer<QTcpSocket>(socket), response});
                maxHeld = std::max(maxHeld, heldCount());
                return;
            }
            send(socket, response);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void send(QTcpSocket* socket, const Response& response)
    {
        // Declaring 10 for a 3-byte body makes the client see the connection close 7 bytes short.
        const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (response.trickleMs <= 0) {
            socket->write(response.body);
            // Qt sends what is still buffered before it closes the socket.
            socket->disconnectFromHost();
            return;
        }
        // As the socket's child, the timer ends with it if the client leaves midway.
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body = response.body] {
            // The close takes a tick of its own: 3 bytes at 20 ms go out at about 20, 40 and 60,
            // and the close follows at 80.
            if (*offset >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*offset)++, 1));
        });
        timer->start(response.trickleMs);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_partial;
    QList<std::pair<QPointer<QTcpSocket>, Response>> m_held;
};
