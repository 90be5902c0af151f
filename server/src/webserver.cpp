/*
 * Serves HTTP with Asio and Beast: bind opens the port, run blocks in the event loops until stop
 * ends them, and the handler turns requests into replies. Each loop has one thread and, for each
 * bound port, its own acceptor; a connection that admit lets in becomes a Session, which stays on
 * that loop. A Session goes from head to body to handler to write, then to the next request or to
 * close. Pending operations and the respond callback own the session, so its count is released
 * when the last of them is gone.
 */
#include "webserver.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quorrin {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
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
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

HttpResponse plain(int status, const QByteArray& body)
{
    return HttpResponse{status, "text/plain; charset=utf-8", body, {}, {}};
}

QByteArray bytes(beast::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A folded header line (CRLF then a blank) in a head: Beast would join it to
// the line before, as old servers did; we refuse it, so that no proxy in
// front can read the fields differently.
bool hasFoldedLine(std::string_view head)
{
    // The caller passes the head without its closing blank line. In "A: 1\r\n B: 2" the blank
    // after the CRLF is what gives the folded line away.
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2))
        if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t'))
            return true;
    return false;
}

}  // namespace

// The name must be given in lower case, since onRequest stores names that way. The first of
// repeated fields wins, and a missing field looks the same as an empty one.
QByteArray HttpRequest::header(const QByteArray& lowerName) const
{
    for (const auto& h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

// Shared by all I/O threads: countLock guards the two counts, stopping is atomic, and the
// listeners are filled by bind before run starts the threads.
struct WebServer::Impl {
    Impl(Handler h, ConnectionLimits l) : handler(std::move(h)), limits(l) {}

    Handler handler;
    ConnectionLimits limits;
    std::atomic<bool> stopping{false};
    // Open connections, in all and per client address.
    std::mutex countLock;
    int open = 0;
    std::map<std::string, int> perAddress;
    // One event loop per I/O thread, each connection on one of them, so that
    // the threads share no queue. Last, so that the sessions they still hold
    // go before the counts.
    std::vector<std::unique_ptr<net::io_context>> loops = makeLoops(limits.ioThreads);
    // Without these guards a loop would return from run() as soon as it had nothing pending. They
    // are built from loops, so they must be declared after it, and they are destroyed before it.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning = guards(loops);
    // Every loop accepts on its own copy of the listening socket, so that
    // accepting is spread over the threads too.
    struct Listener {
        tcp::acceptor acceptor;
        net::steady_timer pause;
    };
    // Held by pointer so that a listener keeps its address while the vector grows; the accept
    // handlers refer to it.
    std::vector<std::unique_ptr<Listener>> listeners;

    static std::vector<std::unique_ptr<net::io_context>> makeLoops(int count)
    {
        std::vector<std::unique_ptr<net::io_context>> out;
        // Half the hardware threads, within 2 to 8: 12 threads give 6 loops, and an unknown count,
        // reported as 0, gives 2.
        if (count <= 0)
            count = std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 2, 8);
        for (int i = 0; i < count; ++i)
            out.push_back(std::make_unique<net::io_context>(1));
        return out;
    }
    static std::vector<net::executor_work_guard<net::io_context::executor_type>> guards(
        const std::vector<std::unique_ptr<net::io_context>>& loops)
    {
        std::vector<net::executor_work_guard<net::io_context::executor_type>> out;
        for (const auto& loop : loops)
            out.push_back(net::make_work_guard(*loop));
        return out;
    }

    // Counts a new connection, or returns false and counts nothing. Each true must be matched by
    // one release, which the Session's destructor makes. A per-address cap of 0 or less means no
    // such cap, and uncappedAddress is exempt from it but still counts towards the total. With a
    // cap of 3, the fourth connection from an address finds mine at 3 and is turned away.
    bool admit(const std::string& address)
    {
        const std::lock_guard<std::mutex> guard(countLock);
        if (open >= limits.connections)
            return false;
        int& mine = perAddress[address];
        if (limits.connectionsPerAddress > 0 && mine >= limits.connectionsPerAddress &&
            address != limits.uncappedAddress) {
            if (mine == 0)
                perAddress.erase(address);
            return false;
        }
        ++mine;
        ++open;
        return true;
    }
    void release(const std::string& address)
    {
        const std::lock_guard<std::mutex> guard(countLock);
        --open;
        // Dropping an address at zero keeps the map no larger than the set of connected clients.
        if (const auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }

    void accept(Listener& listener);
};

namespace {

// One client connection: reads a request, hands it on, writes the reply,
// and waits for the next one while the client keeps the connection. It
// lives on one single-threaded loop, so its handlers never run at once.
class Session final : public std::enable_shared_from_this<Session> {
public:
    // The buffer's maximum covers a whole head and body plus one 4096-byte read; prepare throws
    // when asked to go beyond it.
    Session(tcp::socket socket, std::string peer, WebServer::Impl& server)
        : stream_(std::move(socket)),
          peer_(std::move(peer)),
          server_(server),
          buffer_(server.limits.headBytes + server.limits.bodyBytes + 4096)
    {}
    ~Session() { server_.release(peer_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // session.
    void start()
    {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->nextRequest(); });
    }

private:
    beast::tcp_stream stream_;
    std::string peer_;
    WebServer::Impl& server_;
    // May hold bytes past the current request, which then begin the next one.
    beast::flat_buffer buffer_;
    // A Beast parser serves one message, so each request gets a new one.
    std::optional<http::request_parser<http::string_body>> parser_;
    // A member because async_write reads from it until the write completes.
    http::response<http::string_body> reply_;
    Clock::time_point headDeadline_;
    Clock::time_point requestDeadline_;
    size_t searched_ = 0;  // how much of the buffer is known to hold no end of head
    bool first_ = true;
    bool head_ = false;  // the request's method was HEAD

    const ConnectionLimits& limits() const { return server_.limits; }

    void nextRequest()
    {
        searched_ = 0;
        parser_.reset();
        // A client may send its next request before the reply to the last one. Those bytes are
        // already in the buffer, so waiting for a read first could stall a complete request. A new
        // connection also skips the idle wait and has the head time to send its first head.
        if (first_ || buffer_.size() > 0) {
            startClocks();
            return readHead();
        }
        // Kept alive: the next request's first bytes must come within the idle time.
        stream_.expires_after(limits().idleTime);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec)
                return self->drop();
            self->buffer_.commit(n);
            self->startClocks();
            self->readHead();
        });
    }

    void startClocks()
    {
        // Both deadlines are fixed points counted from the same moment, so a client that sends a
        // byte at a time gains nothing, and the request time includes the time spent on the head.
        const auto now = Clock::now();
        headDeadline_ = now + limits().headTime;
        requestDeadline_ = now + limits().requestTime;
    }

    // Reads until the buffer holds a whole head, searching only the new bytes.
    void readHead()
    {
        const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        // The four-byte end may be split between reads. If 100 bytes were searched and the last
        // three are "\r\n\r", a "\n" arriving at index 100 is matched by starting again at 97.
        const size_t from = searched_ >= 3 ? searched_ - 3 : 0;
        const size_t end = data.find("\r\n\r\n", from);
        if (end != std::string_view::npos) {
            if (end + 4 > limits().headBytes)
                return refuse(plain(431, "request head too large"));
            if (hasFoldedLine(data.substr(0, end)))
                return refuse(plain(400, "malformed request: folded header line"));
            return parseHead();
        }
        // A line must end in CRLF: a bare LF would never end the head.
        for (size_t i = std::max<size_t>(searched_, 1); i < data.size(); ++i)
            if (data[i] == '\n' && data[i - 1] != '\r')
                return refuse(plain(400, "malformed request: bare LF"));
        if (!data.empty() && data[0] == '\n')
            return refuse(plain(400, "malformed request: bare LF"));
        searched_ = data.size();
        if (data.size() >= limits().headBytes)
            return refuse(plain(431, "request head too large"));
        stream_.expires_at(headDeadline_);
        // The size is below headBytes here, so there is room for at least 5 bytes. With a limit of
        // 8192 and 8000 bytes held, the read takes at most 196.
        const size_t room = std::min<size_t>(4096, limits().headBytes + 4 - data.size());
        stream_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec)
                return self->drop();
            self->buffer_.commit(n);
            self->readHead();
        });
    }

    void parseHead()
    {
        parser_.emplace();
        // The parser's own limit is slightly higher, so the size check in readHead decides first.
        // The buffer already holds the whole head when parsing begins.
        parser_->header_limit(static_cast<std::uint32_t>(limits().headBytes + 4));
        stream_.expires_at(headDeadline_);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec)
    {
        if (ec == http::error::header_limit)
            return refuse(plain(431, "request head too large"));
        // The client is gone or too slow, so the connection closes without a reply.
        if (ec == beast::error::timeout || ec == net::error::eof || ec == net::error::connection_reset)
            return drop();
        if (ec)
            return refuse(plain(400, "malformed request"));
        const auto& header = parser_->get();
        // Set before the refusals below, because write leaves out the body for HEAD.
        head_ = header.method() == http::verb::head;
        const bool post = header.method() == http::verb::post;
        if (!head_ && !post && header.method() != http::verb::get) {
            HttpResponse res = plain(405, "method not allowed");
            res.allow = "GET, HEAD, POST";
            return refuse(res);
        }
        if (header.target().empty() || header.target().front() != '/')
            return refuse(plain(400, "malformed request target"));
        // Only a POST may carry a body. A GET that declares 5 bytes exceeds the limit of 0 and
        // gets 413, and a chunked one is refused because it states no length. A chunked POST
        // passes this point and is stopped by body_limit while it is read.
        const std::uint64_t bodyLimit = post ? limits().bodyBytes : 0;
        const auto length = parser_->content_length();
        if ((length && *length > bodyLimit) || (!post && parser_->chunked()))
            return refuse(plain(413, "body too large"));
        parser_->body_limit(bodyLimit);
        if (parser_->is_done())
            return onRequest();
        // Replaces the head deadline; the time still runs from startClocks, not from here.
        stream_.expires_at(requestDeadline_);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code e, size_t) {
            if (e == http::error::body_limit)
                return self->refuse(plain(413, "body too large"));
            if (e == beast::error::timeout || e == net::error::eof || e == net::error::connection_reset)
                return self->drop();
            if (e)
                return self->refuse(plain(400, "malformed body"));
            self->onRequest();
        });
    }

    void onRequest()
    {
        http::request<http::string_body>& message = parser_->get();
        HttpRequest req;
        req.method = bytes(message.method_string());
        req.target = bytes(message.target());
        // Cuts "/a?b=1" to the path "/a"; target keeps the query, and neither is unescaped.
        const qsizetype q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        for (const auto& field : message)
            req.headers.append({bytes(field.name_string()).toLower(), bytes(field.value())});
        req.body = QByteArray::fromStdString(message.body());
        req.peer = peer_;
        // Read before the parser is reset, because message refers into it.
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        parser_.reset();
        // No deadline runs while the handler works, and no read is pending, so a client that
        // leaves meanwhile is noticed only when the reply is written.
        stream_.expires_never();
        // May be called from any thread: the post brings the reply back to the session's loop, and
        // stopping is read there, so a stop in the meantime ends the connection after this reply.
        // It must be called no more than once, since a second call would overwrite reply_ during
        // the first write. If it is dropped uncalled, the session ends without a reply.
        auto respond = [self = shared_from_this(), keepAlive, version](HttpResponse res) {
            net::post(self->stream_.get_executor(), [self, res = std::move(res), keepAlive, version]() mutable {
                self->write(res, keepAlive && !self->server_.stopping, version);
            });
        };
        try {
            // An exception that got past the catch would leave the loop's run() and take its other
            // connections with it.
            server_.handler(std::move(req), std::move(respond));
        } catch (...) {
            write(plain(500, "internal error"), false, version);
        }
    }

    // A request that cannot be served: answered, then the connection closes.
    void refuse(const HttpResponse& res) { write(res, false, 11); }

    void write(const HttpResponse& res, bool keepAlive, unsigned version)
    {
        // Clears the fields of the previous reply, such as a Location that this one lacks.
        reply_ = {};
        reply_.version(version == 10 ? 10 : 11);
        reply_.result(static_cast<unsigned>(res.status));
        reply_.reason(reason(res.status));
        reply_.set(http::field::content_type,
                   beast::string_view(res.contentType.constData(), static_cast<size_t>(res.contentType.size())));
        if (!res.location.isEmpty())
            reply_.set(http::field::location,
                       beast::string_view(res.location.constData(), static_cast<size_t>(res.location.size())));
        if (!res.allow.isEmpty())
            reply_.set(http::field::allow,
                       beast::string_view(res.allow.constData(), static_cast<size_t>(res.allow.size())));
        if (res.status == 503 || res.status == 429)
            reply_.set(http::field::retry_after, "1");
        // HEAD: the length the body would have, and no body.
        reply_.content_length(static_cast<std::uint64_t>(res.body.size()));
        if (!head_)
            reply_.body() = res.body.toStdString();
        // Needs the version set above, because HTTP/1.0 and 1.1 have opposite defaults and Beast
        // writes the Connection field to suit.
        reply_.keep_alive(keepAlive);
        const bool refused = res.status >= 400 && !keepAlive;
        // The write gets a time of its own, as onRequest switched the request's deadline off.
        stream_.expires_after(limits().requestTime);
        http::async_write(stream_, reply_,
                          [self = shared_from_this(), keepAlive, refused](beast::error_code ec, size_t) {
                              if (ec)
                                  return self->drop();
                              if (keepAlive) {
                                  self->first_ = false;
                                  return self->nextRequest();
                              }
                              self->close(refused);
                          });
    }

    // Closes our side. After a refusal the client may still be sending the
    // rest of its request: reading it for a moment lets the reply arrive
    // instead of being lost to a reset.
    void close(bool linger)
    {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (!linger)
            return drop();
        buffer_.clear();
        // Set once for all the reads in discard, so the client cannot prolong the wait by sending
        // more.
        stream_.expires_after(std::chrono::seconds(2));
        discard(256 * 1024);
    }

    void discard(size_t left)
    {
        if (left == 0)
            return drop();
        // The reads end after 256 KiB in all, at an error, or at the deadline set in close.
        stream_.async_read_some(buffer_.prepare(std::min<size_t>(left, 16 * 1024)),
                                [self = shared_from_this(), left](beast::error_code ec, size_t n) {
                                    self->buffer_.clear();
                                    if (ec)
                                        return self->drop();
                                    self->discard(left - std::min(left, n));
                                });
    }

    void drop()
    {
        // Taking the error code keeps close from throwing. No new operation is started, so the
        // session goes once its last holder lets go.
        beast::error_code ec;
        stream_.socket().close(ec);
    }
};

}  // namespace

// Keeps one accept pending for each listener; the handler asks for the next connection after
// dealing with this one.
void WebServer::Impl::accept(Listener& listener)
{
    listener.acceptor.async_accept([this, &listener](beast::error_code ec, tcp::socket socket) {
        if (stopping)
            return;
        if (ec) {
            // Out of descriptors or memory: wait for some to close instead of spinning.
            listener.pause.expires_after(std::chrono::milliseconds(50));
            listener.pause.async_wait([this, &listener](beast::error_code) {
                if (!stopping)
                    accept(listener);
            });
            return;
        }
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        // A client that has already gone has no address to read; such connections are counted
        // together under an empty one.
        std::string address = peerError ? std::string() : peer.address().to_string();
        if (admit(address)) {
            // Sends small replies at once instead of holding them back for an acknowledgement; a
            // failure to set this is ignored.
            socket.set_option(tcp::no_delay(true), peerError);
            std::make_shared<Session>(std::move(socket), std::move(address), *this)->start();
        }
        // A connection beyond the caps is closed at once with the socket.
        accept(listener);
    });
}

WebServer::WebServer(Handler handler, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits))
{}

// run must have returned before this, since its threads use impl_ and stop does not wait for them.
WebServer::~WebServer()
{
    stop();
}

// Returns the port in use, which for port 0 is the one the system chose, or -1 on failure. The
// host must be a numeric address, as no name is looked up. Call it before run, which starts only
// the listeners that exist by then.
int WebServer::bind(const std::string& host, int port)
{
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535)
        return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor acceptor(*impl_->loops.front());
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec keeps the first error.
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(impl_->limits.backlog, ec);
    if (ec)
        return -1;
    const int bound = acceptor.local_endpoint().port();
    for (size_t i = 1; i < impl_->loops.size(); ++i) {
        // The copies refer to one listening socket with one queue, so the system gives each
        // connection to a single loop. The new acceptor owns its copy and closes it. The original
        // goes to the first loop afterwards, because its handle is needed here.
        const int copy = ::dup(acceptor.native_handle());
        if (copy < 0)
            return -1;
        net::io_context& loop = *impl_->loops[i];
        impl_->listeners.push_back(std::make_unique<Impl::Listener>(
            Impl::Listener{tcp::acceptor(loop, endpoint.protocol(), copy), net::steady_timer(loop)}));
    }
    net::io_context& first = *impl_->loops.front();
    impl_->listeners.push_back(
        std::make_unique<Impl::Listener>(Impl::Listener{std::move(acceptor), net::steady_timer(first)}));
    return bound;
}

void WebServer::run()
{
    if (impl_->stopping)
        return;
    // The first accepts are set up before any thread runs a loop, so no handler can touch a
    // listener at the same time.
    for (const auto& listener : impl_->listeners)
        impl_->accept(*listener);
    std::vector<std::thread> threads;
    // The calling thread runs the first loop itself, so 4 loops need 3 new threads.
    for (size_t i = 1; i < impl_->loops.size(); ++i)
        threads.emplace_back([loop = impl_->loops[i].get()] { loop->run(); });
    impl_->loops.front()->run();
    for (std::thread& t : threads)
        t.join();
}

void WebServer::stop()
{
    // Set before the loops are stopped, so that a handler running at this moment does not start
    // another accept. Unfinished requests and replies are abandoned, not completed.
    impl_->stopping = true;
    for (const auto& loop : impl_->loops)
        loop->stop();
}

}  // namespace quorrin
