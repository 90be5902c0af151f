/*
 * Answers HTTP requests over TCP sockets through a handler the caller supplies. The thread in
 * run() polls the sockets, gathers each connection's bytes in an Incoming and, once a request is
 * whole or must be refused, hands it on as a job. Worker threads take the jobs in order, call the
 * handler, write the reply and close the socket. The two sides meet at the queue, under its mutex,
 * and at the stop flag; a descriptor belongs to one side at a time. bind() must succeed before
 * run(), and jobs queued before stop() are still answered.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quorrin {
namespace {

// With maxBody this bounds what a connection can buffer: 65536 bytes of head, 4 for the blank line
// and 65536 of body, plus at most one 16 KiB read beyond them.
constexpr qsizetype maxHead = 64 * 1024;
constexpr qsizetype maxBody = 64 * 1024;
// Jobs waiting for a worker. When the queue is full, hand() refuses and run() closes the
// connection without a reply.
constexpr size_t maxPending = 1024;
// Connections whose request is still arriving; beyond that, new ones wait in
// the kernel's backlog until some finish or run out of time.
constexpr size_t maxReading = 1024;
// The time a client has for its whole request.
constexpr std::chrono::seconds requestTime{10};

using Clock = std::chrono::steady_clock;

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

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client into
// an error return instead of a SIGPIPE, which would end the process. A timed-out send also ends
// here with false.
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

// Builds head and body as one buffer. The body's length is counted in bytes, not characters, so
// UTF-8 text must already be encoded. A failed send is ignored, as the client is then out of
// reach.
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
    // Splitting at the line feed leaves a carriage return on every line but the last, whose own
    // was cut off with the blank line; so it is removed only where present.
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray line = lines.value(0).endsWith('\r') ? lines.value(0).chopped(1) : lines.value(0);
    const qsizetype s1 = line.indexOf(' ');
    const qsizetype s2 = line.lastIndexOf(' ');
    // The first and last spaces delimit the target, which must not be empty: with two adjacent
    // spaces after GET, s1 is 3 and s2 is 4, and the line is refused.
    if (s1 <= 0 || s2 <= s1 + 1)
        return false;
    req.method = line.left(s1);
    req.target = line.mid(s1 + 1, s2 - s1 - 1);
    const QByteArray version = line.mid(s2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    // Since the last space ends the target, a stray one inside it, as in "GET /a b HTTP/1.1", ends
    // up in the target and is caught here.
    if (req.target.contains(' ') || !req.target.startsWith('/'))
        return false;
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray h = lines[i];
        if (h.endsWith('\r'))
            h.chop(1);
        // Only the first colon separates, so a value such as "localhost:8080" keeps its own. A
        // line with no colon, or no name before it, spoils the whole request.
        const qsizetype colon = h.indexOf(':');
        if (colon <= 0)
            return false;
        req.headers.append({h.left(colon).trimmed().toLower(), h.mid(colon + 1).trimmed()});
    }
    return true;
}

// A connection whose request is still arriving.
struct Incoming {
    int fd = -1;  // -1 once handed on or closed
    Clock::time_point deadline;
    QByteArray data;
    HttpRequest request;
    qsizetype bodyAt = -1;  // where the body starts, once the head is in
    qsizetype bodyLength = 0;

    // After more bytes: false while the request is not whole yet; then the
    // request is in `request`, or the answer to give instead in `refusal`.
    bool whole(std::optional<HttpResponse>& refusal)
    {
        // The head is parsed once; later calls skip to the length check because bodyAt is then
        // set.
        if (bodyAt < 0) {
            const qsizetype headEnd = data.indexOf("\r\n\r\n");
            // Both cases are needed: a read can bring the end of an oversized head together with
            // its last bytes, or the end may not have come at all.
            if (headEnd > maxHead || (headEnd < 0 && data.size() > maxHead)) {
                refusal = plain(431, "request head too large");
                return true;
            }
            if (headEnd < 0)
                return false;
            if (!parseHead(data.left(headEnd), request)) {
                refusal = plain(400, "malformed request");
                return true;
            }
            if (!request.header("transfer-encoding").isEmpty()) {
                refusal = plain(501, "chunked bodies are not taken");
                return true;
            }
            const QByteArray lengthText = request.header("content-length");
            bool ok = true;
            // No length means no body, so such a request is whole at the blank line. Text that is
            // not a number, or a number too large for 64 bits, clears ok.
            bodyLength = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
            if (!ok || bodyLength < 0) {
                refusal = plain(400, "bad content length");
                return true;
            }
            if (bodyLength > maxBody) {
                refusal = plain(413, "body too large");
                return true;
            }
            // Skips the four bytes of the blank line. For "POST /ly.aspx HTTP/1.1" with the single
            // header "Content-Length: 5", headEnd is 41 and bodyAt 45, so the request is whole at
            // 50 bytes.
            bodyAt = headEnd + 4;
        }
        if (data.size() < bodyAt + bodyLength)
            return false;
        // Bytes after the declared length are dropped, as a connection carries one request.
        request.body = data.mid(bodyAt, bodyLength);
        return true;
    }
};

}  // namespace

// Expects the name in lower case, as parseHead() stores it. The first of several equal names wins;
// a missing header gives an empty value, the same as a header sent empty.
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
    // Only a numeric IPv4 address is accepted; a host name gives -1.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return -1;
    // Non-blocking, so that run() accepts until the backlog is empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // getsockname() overwrites addr with the address really bound, which is how the port chosen
    // for port 0 is learned.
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
    std::vector<Incoming> reading;
    std::vector<pollfd> polled;
    bool acceptPaused = false;
    while (!stopping_) {
        // The listening socket comes first, when there is room for more.
        const bool accepting = reading.size() < maxReading && !acceptPaused;
        // The pause lasts one round: the listening socket is left out of a single poll, then tried
        // again.
        acceptPaused = false;
        polled.clear();
        if (accepting)
            polled.push_back({listenFd_, POLLIN, 0});
        for (const Incoming& in : reading)
            polled.push_back({in.fd, POLLIN, 0});
        // A short poll lets stop() end the loop and time-outs be seen.
        const int ready = ::poll(polled.data(), polled.size(), 100);
        const auto now = Clock::now();
        if (ready > 0) {
            const size_t first = accepting ? 1 : 0;
            // polled[i] belongs to reading[i - first]: with the listening socket in front,
            // polled[3] is reading[2]. This holds because reading neither grows nor shrinks until
            // this loop is over.
            for (size_t i = first; i < polled.size(); ++i) {
                // Hang-ups and errors count as well as data; recv() then reports them and the
                // socket is closed.
                if (polled[i].revents == 0)
                    continue;
                Incoming& in = reading[i - first];
                char buffer[16 * 1024];
                // One read per round keeps a fast sender from holding up the others; poll()
                // reports whatever is left next time.
                const ssize_t n = ::recv(in.fd, buffer, sizeof buffer, 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
                if (n <= 0) {
                    // Gone before its request was whole: nothing to answer.
                    ::close(in.fd);
                    in.fd = -1;
                    continue;
                }
                in.data.append(buffer, n);
                std::optional<HttpResponse> refusal;
                if (!in.whole(refusal))
                    continue;
                // From here the worker owns the descriptor and closes it. If the queue refuses the
                // job, nobody else would, so it is closed here; either way -1 keeps the later
                // steps from closing it again.
                if (!hand(Job{in.fd, std::move(in.request), std::move(refusal)}))
                    ::close(in.fd);
                in.fd = -1;
            }
            if (accepting && (polled[0].revents & POLLIN)) {
                while (reading.size() < maxReading) {
                    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (fd < 0) {
                        // Out of descriptors: wait for some to close instead of spinning.
                        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                            acceptPaused = true;
                        break;
                    }
                    const int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    Incoming in;
                    in.fd = fd;
                    // Set once on accept and not extended by arriving bytes.
                    in.deadline = now + requestTime;
                    reading.push_back(std::move(in));
                }
            }
        }
        // A client that trickles its bytes gets no more than its time.
        for (Incoming& in : reading)
            if (in.fd >= 0 && now >= in.deadline) {
                ::close(in.fd);
                in.fd = -1;
            }
        // Removal waits until here so that the indexes used above stay valid.
        std::erase_if(reading, [](const Incoming& in) { return in.fd < 0; });
    }
    // Requests still incomplete at the stop get no reply; whole ones are in the queue, which the
    // workers empty before they are joined.
    for (const Incoming& in : reading)
        ::close(in.fd);
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ready_.notify_all();
    }
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

bool HttpServer::hand(Job job)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (pending_.size() >= maxPending)
        return false;
    pending_.push_back(std::move(job));
    ready_.notify_one();
    return true;
}

void HttpServer::stop()
{
    // The flag is set before the lock is taken: a worker that saw it unset is then already waiting
    // and gets the notification, so no wake-up is lost.
    stopping_ = true;
    const std::lock_guard<std::mutex> guard(lock_);
    ready_.notify_all();
}

void HttpServer::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ready_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            // An empty queue here means the server is stopping. With jobs left, the worker goes on
            // until none remain.
            if (pending_.empty())
                return;
            job = std::move(pending_.front());
            pending_.pop_front();
        }
        // Runs outside the lock, so handlers run in parallel and must allow for it.
        serve(job);
        ::close(job.fd);
    }
}

void HttpServer::serve(const Job& job)
{
    // The reply is written blocking, but a client that stops reading does
    // not hold a thread for long.
    const int fd = job.fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Ten seconds for each send(); after that it fails and sendAll() gives up.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (job.refusal)
        return respond(fd, *job.refusal);

    HttpResponse res;
    // An exception leaving a worker thread would end the process, so whatever the handler throws
    // becomes a 500.
    try {
        res = handler_(job.request);
    } catch (...) {
        res = plain(500, "internal error");
    }
    respond(fd, res);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace quorrin
