#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace quorrin {

// A scripted HTTP peer on 127.0.0.1, in the test's own thread: it records
// every raw request and answers each with the next scripted reply (raw bytes,
// sent in steps, optionally held back until the test releases it).
class FakeService final : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QList<QByteArray> chunks;  // written one after another
        bool closeAfter = true;    // close the connection once written
        bool hold = false;         // wait for release() before writing
        bool silent = false;       // never answer at all
    };

    FakeService();
    ~FakeService() override;

    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:PORT"
    QString root() const;

    // A 200 reply with Content-Length; keep-alive leaves the connection open
    // and says nothing about it.
    static Reply ok(const QByteArray& body, bool keepAlive = false, const QByteArray& extraHeaders = {});
    static Reply raw(const QByteArray& bytes, bool closeAfter = true);

    void enqueue(Reply reply);
    // Sends the held reply.
    void release();

    // Raw requests: everything up to and including the blank line.
    const QList<QByteArray>& requests() const { return requests_; }
    // Connections accepted so far.
    int connections() const { return connections_; }
    // Waits (running the event loop) until n requests have arrived.
    bool waitForRequests(int n, int timeoutMs = 10000);
    // Closes every open connection from the server side.
    void closeAll();
    // Runs when a request arrives, before it is answered.
    std::function<void(const QByteArray&)> onRequest;

private:
    void handle(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Reply& reply);

    QTcpServer server_;
    QList<Reply> queue_;
    QList<QByteArray> requests_;
    int connections_ = 0;
    QPointer<QTcpSocket> held_;
    Reply heldReply_;
};

// A listening socket on 127.0.0.1 whose backlog is full: connection attempts
// to it are never answered.
class BlackHole final {
public:
    BlackHole();
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    quint16 port() const { return port_; }
    QString root() const;

private:
    // Socket handles: a file descriptor, or a Winsock SOCKET on Windows.
    qintptr listener_ = -1;
    QList<qintptr> fillers_;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens: connections are refused.
quint16 refusingPort();

// The request target of a raw request: what its request line names between
// the method and the HTTP version.
inline QByteArray targetOf(const QByteArray& request)
{
    const QByteArray line = request.left(request.indexOf("\r\n"));
    return line.mid(4, line.lastIndexOf(' ') - 4);
}

}  // namespace quorrin
