#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace quorrin {
namespace {

constexpr qsizetype maxHead = 64 * 1024;
constexpr qsizetype maxBody = 64 * 1024;
constexpr size_t maxPending = 1024;

const char* reason(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        default:
            return "Unknown";
    }
}

bool sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void respond(int fd, const HttpResponse& res)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + ' ' + reason(res.status) + "\r\n";
    out += "Content-Type: " + res.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(res.body.size()) + "\r\n";
    if (!res.location.isEmpty())
        out += "Location: " + res.location + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += res.body;
    sendAll(fd, out);
}

HttpResponse plain(int status, const QByteArray& body)
{
    return HttpResponse{status, "text/plain; charset=utf-8", body, {}};
}

// Parses the head (request line and header lines, without the blank line).
bool parseHead(const QByteArray& head, HttpRequest& req)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray line = lines.value(0).endsWith('\r') ? lines.value(0).chopped(1) : lines.value(0);
    const qsizetype s1 = line.indexOf(' ');
    const qsizetype s2 = line.lastIndexOf(' ');
    if (s1 <= 0 || s2 <= s1 + 1)
        return false;
    req.method = line.left(s1);
    req.target = line.mid(s1 + 1, s2 - s1 - 1);
    const QByteArray version = line.mid(s2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    if (req.target.contains(' ') || !req.target.startsWith('/'))
        return false;
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray h = lines[i];
        if (h.endsWith('\r'))
            h.chop(1);
        const qsizetype colon = h.indexOf(':');
        if (colon <= 0)
            return false;
        req.headers.append({h.left(colon).trimmed().toLower(), h.mid(colon + 1).trimmed()});
    }
    return true;
}

}  // namespace

QByteArray HttpRequest::header(const QByteArray& lowerName) const
{
    for (const auto& h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

HttpServer::HttpServer(Handler handler, int threads) : handler_(std::move(handler)), threadCount_(threads) {}

HttpServer::~HttpServer()
{
    stop();
    for (std::thread& t : workers_)
        if (t.joinable())
            t.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

int HttpServer::bind(const std::string& host, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    listenFd_ = fd;
    return ntohs(addr.sin_port);
}

void HttpServer::run()
{
    for (int i = 0; i < threadCount_; ++i)
        workers_.emplace_back([this] { work(); });
    while (!stopping_) {
        // A short poll lets stop() end the loop without touching the socket.
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::lock_guard<std::mutex> guard(lock_);
        if (pending_.size() >= maxPending) {
            ::close(fd);
            continue;
        }
        pending_.push_back(fd);
        ready_.notify_one();
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ready_.notify_all();
    }
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

void HttpServer::stop()
{
    stopping_ = true;
    const std::lock_guard<std::mutex> guard(lock_);
    ready_.notify_all();
}

void HttpServer::work()
{
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ready_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return;
            fd = pending_.front();
            pending_.pop_front();
        }
        serve(fd);
        ::close(fd);
    }
}

void HttpServer::serve(int fd)
{
    // A client that stops sending does not hold a thread for long.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // A whole request within 10 s: a client that trickles its bytes slower
    // than the receive time-out must not hold a thread for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto receive = [fd, deadline](char* into, size_t size) -> ssize_t {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return -1;
        timeval wait{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return ::recv(fd, into, size, 0);
    };

    QByteArray data;
    qsizetype headEnd = -1;
    char buffer[4096];
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > maxHead)
            return respond(fd, plain(431, "request head too large"));
        const ssize_t n = receive(buffer, sizeof buffer);
        if (n <= 0)
            return;
        data.append(buffer, n);
    }
    HttpRequest req;
    if (!parseHead(data.left(headEnd), req))
        return respond(fd, plain(400, "malformed request"));
    if (!req.header("transfer-encoding").isEmpty())
        return respond(fd, plain(501, "chunked bodies are not taken"));
    req.body = data.mid(headEnd + 4);
    const QByteArray lengthText = req.header("content-length");
    bool ok = true;
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0)
        return respond(fd, plain(400, "bad content length"));
    if (length > maxBody)
        return respond(fd, plain(413, "body too large"));
    while (req.body.size() < length) {
        const ssize_t n = receive(buffer, sizeof buffer);
        if (n <= 0)
            return;
        req.body.append(buffer, n);
    }
    req.body.truncate(length);

    HttpResponse res;
    try {
        res = handler_(req);
    } catch (...) {
        res = plain(500, "internal error");
    }
    respond(fd, res);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace quorrin
