/*
 * Plays the server side of HTTP over real loopback sockets, driven by the event loop of the thread
 * that owns it. Incoming bytes gather per socket until a header block is complete; each block is
 * recorded, passed to the callback and paired with the next queued reply. A held reply sits in a
 * single slot until it is released. The rest provides peers that fail: an address where
 * connections hang, and a port that refuses them.
 */
#include "tests/support/fakeservice.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTest>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorrin {

FakeService::FakeService()
{
    // Port 0 lets the system pick a free port, which root() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            // Makes the socket a direct child of this object, which is how closeAll() finds it.
            socket->setParent(this);
            socket->setProperty("buffer", QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeService::~FakeService() = default;

QString FakeService::root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

FakeService::Reply FakeService::ok(const QByteArray& body, bool keepAlive, const QByteArray& extraHeaders)
{
    QByteArray bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!keepAlive)
        bytes += "Connection: close\r\n";
    // Goes in verbatim, so each extra header line must bring its own CRLF.
    bytes += extraHeaders;
    bytes += "\r\n" + body;
    Reply reply;
    reply.chunks = {bytes};
    reply.closeAfter = !keepAlive;
    return reply;
}

FakeService::Reply FakeService::raw(const QByteArray& bytes, bool closeAfter)
{
    Reply reply;
    reply.chunks = {bytes};
    reply.closeAfter = closeAfter;
    return reply;
}

void FakeService::enqueue(Reply reply)
{
    queue_.append(std::move(reply));
}

// One read may bring half a request or several, so the loop takes out each complete one and keeps
// the rest for the next read. A request ends at its blank line; a body would be taken as the start
// of the next request.
void FakeService::handle(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        // The 4 keeps the blank line: for "GET / HTTP/1.1" and its two CRLFs, end is 14 and 18
        // bytes are taken.
        const QByteArray request = buffer.left(end + 4);
        buffer.remove(0, end + 4);
        requests_.append(request);
        if (onRequest)
            onRequest(request);
        // Taken only after the callback has run, so the callback can still enqueue the reply to
        // this very request.
        Reply reply = queue_.isEmpty() ? ok("no reply scripted") : queue_.takeFirst();
        if (reply.silent)
            continue;
        if (reply.hold) {
            held_ = socket;
            heldReply_ = reply;
            continue;
        }
        answer(socket, reply);
    }
    socket->setProperty("buffer", buffer);
}

void FakeService::answer(QTcpSocket* socket, const Reply& reply)
{
    for (const QByteArray& chunk : reply.chunks) {
        socket->write(chunk);
        // Hands each chunk to the system at once instead of letting them gather in Qt's write
        // buffer.
        socket->flush();
    }
    if (reply.closeAfter)
        socket->disconnectFromHost();
}

void FakeService::release()
{
    // The pointer clears itself when the socket is deleted, so a client that has already gone
    // makes this a no-op.
    if (held_)
        answer(held_, heldReply_);
    held_ = nullptr;
}

bool FakeService::waitForRequests(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requests_.size() >= n; }, timeoutMs);
}

void FakeService::closeAll()
{
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnectFromHost();
}

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
void closeSocket(qintptr socket)
{
    ::closesocket(static_cast<Socket>(socket));
}
void setNonBlocking(Socket socket)
{
    u_long on = 1;
    ::ioctlsocket(socket, FIONBIO, &on);
}
#else
using Socket = int;
using AddressLength = socklen_t;
void closeSocket(qintptr socket)
{
    ::close(static_cast<Socket>(socket));
}
void setNonBlocking(Socket socket)
{
    ::fcntl(socket, F_SETFL, O_NONBLOCK);
}
#endif

}  // namespace

BlackHole::BlackHole()
{
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    listener_ = static_cast<qintptr>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 0);
    // Reads back the port the system chose; the fillers below connect to this same address.
    AddressLength length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Fill the accept queue; nothing ever accepts, so later attempts hang.
    for (int i = 0; i < 4; ++i) {
        const Socket filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // A blocking connect would hang this constructor once the queue is full.
        setNonBlocking(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.append(static_cast<qintptr>(filler));
    }
}

BlackHole::~BlackHole()
{
    // The fillers stay open until here because they are what keeps the queue full.
    for (qintptr filler : fillers_)
        closeSocket(filler);
    closeSocket(listener_);
#ifdef _WIN32
    ::WSACleanup();
#endif
}

QString BlackHole::root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

quint16 refusingPort()
{
    // Bind a port, then let it go: nothing listens there afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), since a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

}  // namespace quorrin
