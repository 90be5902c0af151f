#include "rawhttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// source: the loopback address to send from (127.0.0.N), or the default.
RawReply exchange(quint16 port, const QByteArray& request, bool headOnly = false, const QByteArray& source = {})
{
    RawReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    if (!source.isEmpty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.constData(), &from.sin_addr) != 1 ||
            (ntohl(from.sin_addr.s_addr) >> 24) != 127 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return reply;
        }
    }
    // A bound on every wait, so a broken server fails the test instead of hanging it.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        qsizetype sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), 0);
            if (n <= 0)
                break;
            sent += n;
        }
        // Until the server closes, or the reply is whole by its
        // Content-Length (a kept-alive connection stays open).
        char buffer[4096];
        for (;;) {
            const qsizetype head = received.indexOf("\r\n\r\n");
            if (head >= 0 && !headOnly) {
                const qsizetype at = received.toLower().indexOf("\r\ncontent-length:");
                if (at >= 0 && at < head) {
                    const qsizetype eol = received.indexOf("\r\n", at + 2);
                    const qsizetype length = received.mid(at + 17, eol - at - 17).trimmed().toLongLong();
                    if (received.size() >= head + 4 + length)
                        break;
                }
            } else if (head >= 0) {
                break;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
    }
    ::close(fd);

    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.body = received.mid(end + 4);
    return reply;
}

}  // namespace

RawReply rawGet(quint16 port, const QByteArray& target, const QByteArray& extraHeaders)
{
    return rawGetFrom({}, port, target, extraHeaders);
}

RawReply rawGetFrom(const QByteArray& source, quint16 port, const QByteArray& target, const QByteArray& extraHeaders)
{
    // Exactly the client's headers: no "Connection", so the server must close by itself.
    return exchange(port,
                    "GET " + target +
                        " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Host: 127.0.0.1:" +
                        QByteArray::number(port) +
                        "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
                        extraHeaders + "\r\n",
                    false, source);
}

RawReply rawPost(quint16 port, const QByteArray& target, const QByteArray& contentType, const QByteArray& body)
{
    return exchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                              "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

RawReply rawExchange(quint16 port, const QByteArray& request)
{
    return exchange(port, request, request.startsWith("HEAD "));
}
