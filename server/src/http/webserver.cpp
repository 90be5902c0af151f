#include "webserver.h"

#include "addressranges.h"
#include "memory.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <list>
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
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

HttpResponse plain(int status, std::string body)
{
    return HttpResponse{status, "text/plain; charset=utf-8", std::move(body), {}, {}};
}

std::string bytes(beast::string_view s)
{
    return std::string(s.data(), s.size());
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A folded header line (CRLF then a blank) in a head: Beast would join it to
// the line before, as old servers did; we refuse it, so that no proxy in
// front can read the fields differently.
bool hasFoldedLine(std::string_view head)
{
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2))
        if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t'))
            return true;
    return false;
}

// Refuses a head whose body could be framed in more than one way: a body
// has one Content-Length of one value, or chunked as its one transfer
// coding. Beast takes "3, 3" and a repeated equal length, and reads an
// unknown coding, or one after chunked, as no body at all, so the bytes
// after the head would run as the next request.
std::optional<HttpResponse> framingRefusal(const http::request_header<>& head)
{
    int lengths = 0;
    int codings = 0;
    bool chunkedLast = false;
    for (const auto& field : head) {
        if (field.name() == http::field::content_length) {
            if (++lengths > 1 || field.value().find(',') != beast::string_view::npos)
                return plain(400, "malformed request: Content-Length");
        } else if (field.name() == http::field::transfer_encoding) {
            std::string_view list(field.value().data(), field.value().size());
            for (;;) {
                const size_t comma = list.find(',');
                std::string_view coding = list.substr(0, comma);
                const size_t first = coding.find_first_not_of(" \t");
                coding = first == std::string_view::npos
                             ? std::string_view()
                             : coding.substr(first, coding.find_last_not_of(" \t") - first + 1);
                ++codings;
                chunkedLast = beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked");
                if (comma == std::string_view::npos)
                    break;
                list.remove_prefix(comma + 1);
            }
        }
    }
    if (codings == 0)
        return std::nullopt;
    // Without chunked last, or on HTTP/1.0, where the coding is unknown,
    // the body's end cannot be told: refused, and the connection closed.
    if (!chunkedLast || head.version() < 11)
        return plain(400, "malformed request: Transfer-Encoding");
    if (codings > 1)
        return plain(501, "transfer coding not implemented");
    return std::nullopt;
}

}  // namespace

std::string HttpRequest::header(std::string_view lowerName) const
{
    for (const auto& h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

namespace {
class Connection;
}  // namespace

struct WebServer::Impl {
    Impl(Handler h, ConnectionLimits l) : handler(std::move(h)), limits(std::move(l))
    {
        for (size_t i = 0; i < loops.size(); ++i) {
            waitingLists.push_back(std::make_unique<WaitingList>());
            unfinishedLists.push_back(std::make_unique<WaitingList>());
        }
    }

    Handler handler;
    ConnectionLimits limits;
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false};
    std::mutex drainLock;
    std::condition_variable allClosed;  // while draining, under drainLock
    // Every connection counts, from every loop: counted without a lock, so
    // that the loops do not queue for one.
    std::atomic<int> open{0};
    std::mutex crowdLock;
    std::atomic<int> crowd{0};    // the most connections at once since memory was last given back
    std::atomic<int> trimAt{-1};  // give memory back once no more than this many are open; -1: no crowd
    // Per client address (by its limitKey, so an IPv6 client by its /64),
    // only where a cap applies: open connections, and those kept alive that
    // wait for a request.
    std::mutex addressLock;
    std::map<std::string, int> perAddress;
    std::map<std::string, int> keptPerAddress;
    struct Waiting {
        // Whole while it stands in its list: a connection that goes takes
        // itself out of it first, under the list's lock.
        Connection* connection;
        std::weak_ptr<Connection> alive;
        bool keptCounted;  // kept alive after a reply, and counted in keptPerAddress
        Clock::time_point since;
    };
    // The connections that wait for a request, a list per loop, each
    // longest waiting first: a loop mostly takes its own list's lock only.
    struct WaitingList {
        std::mutex lock;
        std::list<Waiting> list;
    };
    std::vector<std::unique_ptr<WaitingList>> waitingLists;  // one per loop
    // The connections whose request has begun and is not yet whole, listed
    // the same way from when they first waited for more of it, and the
    // bytes they hold, in all.
    std::vector<std::unique_ptr<WaitingList>> unfinishedLists;  // one per loop
    std::atomic<std::int64_t> heldBytes{0};
    // One event loop per I/O thread, each connection on one of them, so that
    // the threads share no queue. Last, so that the sessions they still hold
    // go before the counts.
    std::vector<std::unique_ptr<net::io_context>> loops = makeLoops(limits.ioThreads);
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning = guards(loops);
    // Every loop accepts on a listening descriptor of its own, so that
    // accepting is spread over the threads too.
    struct Listener {
        tcp::acceptor acceptor;
        net::steady_timer pause;
        WaitingList* waiting;     // of its loop
        WaitingList* unfinished;  // of its loop
        tcp::endpoint peer;       // of the connection being accepted, as accept() gives it
    };
    std::vector<std::unique_ptr<Listener>> listeners;

    static std::vector<std::unique_ptr<net::io_context>> makeLoops(int count)
    {
        std::vector<std::unique_ptr<net::io_context>> out;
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

    // Whether the caps per address apply to a client: not to a trusted proxy.
    bool capped(const std::string& address) const { return !(limits.uncapped && limits.uncapped(address)); }

    // Counts a new connection; *crowded tells how many waiting ones to close
    // to keep room for the next.
    bool admit(const std::string& address, bool capped, int* crowded)
    {
        const int now = open.fetch_add(1) + 1;
        if (now > limits.connections) {
            countClosed();
            return false;
        }
        if (capped && limits.connectionsPerAddress > 0) {
            const std::lock_guard<std::mutex> guard(addressLock);
            int& mine = perAddress[address];
            if (mine >= limits.connectionsPerAddress) {
                if (mine == 0)
                    perAddress.erase(address);
                countClosed();
                return false;
            }
            ++mine;
        }
        if (now > crowd.load(std::memory_order_relaxed)) {
            const std::lock_guard<std::mutex> guard(crowdLock);
            if (now > crowd) {
                crowd = now;
                if (now >= kTrimAfter)
                    trimAt = now / 4;
            }
        }
        const int roomFrom = limits.connections - std::max(1, limits.connections / 8);
        *crowded = std::min(now - roomFrom, 64);
        return true;
    }
    void release(const std::string& address, bool capped)
    {
        if (capped && limits.connectionsPerAddress > 0) {
            const std::lock_guard<std::mutex> guard(addressLock);
            if (const auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0)
                perAddress.erase(it);
        }
        countClosed();
    }
    void countClosed()
    {
        const int now = open.fetch_sub(1) - 1;
        // As a crowd goes, its buffers go back to the system (at a quarter
        // of it, a quarter of that, ..., none): the allocator would keep
        // them for the next one.
        if (now <= trimAt.load(std::memory_order_relaxed)) {
            bool trim = false;
            {
                const std::lock_guard<std::mutex> guard(crowdLock);
                if (trimAt >= 0 && now <= trimAt) {
                    trim = true;
                    trimAt = now > 0 ? now / 4 : -1;
                    crowd = now;
                }
            }
            if (trim)
                giveMemoryBack();
        }
        if (now == 0 && draining) {
            const std::lock_guard<std::mutex> guard(drainLock);
            allClosed.notify_all();
        }
    }
    // Whether a connection that has been answered may wait for another request.
    bool mayKeep(const std::string& address, bool capped)
    {
        if (draining)
            return false;
        if (limits.idlePerAddress <= 0 || !capped)
            return true;
        const std::lock_guard<std::mutex> guard(addressLock);
        const auto it = keptPerAddress.find(address);
        return it == keptPerAddress.end() || it->second < limits.idlePerAddress;
    }
    static constexpr int kTrimAfter = 1024;

    // Below, where a connection is known.
    bool startWaiting(const std::shared_ptr<Connection>& c, bool kept);
    void stopWaiting(Connection& c);
    void uncountKept(const std::string& address);
    static WaitingList* longestWaiting(const std::vector<std::unique_ptr<WaitingList>>& lists);
    void closeLongestWaiting(size_t count);
    void hold(const std::shared_ptr<Connection>& c, size_t bytes, bool first);
    void stopHolding(Connection& c);
    void closeLongestUnfinished();
    void accept(Listener& listener);
};

namespace {

// One client connection: reads a request, hands it on, writes the reply,
// and waits for the next one while the client keeps the connection. It
// lives on one single-threaded loop, so its handlers never run at once.
class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::string peer, std::string limitKey, bool capped,
               WebServer::Impl::WaitingList& waitingList, WebServer::Impl::WaitingList& unfinishedList,
               WebServer::Impl& server)
        : waitingList(waitingList),
          unfinishedList(unfinishedList),
          stream_(std::move(socket)),
          peer_(std::move(peer)),
          limitKey_(std::move(limitKey)),
          capped_(capped),
          server_(server),
          buffer_(server.limits.headBytes + server.limits.bodyBytes + 4096)
    {}
    ~Connection()
    {
        server_.stopWaiting(*this);
        if (unfinished_)
            server_.stopHolding(*this);
        server_.release(limitKey_, capped_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start()
    {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->nextRequest(); });
    }
    // Closes the connection if it still waits for a request: the budget
    // needs its room, or the server drains.
    void closeWaiting()
    {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->waiting_)
                self->drop();
        });
    }

    // Closes the connection if its request is still not whole: the memory
    // budget needs its bytes.
    void closeUnfinished()
    {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->unfinished_)
                self->drop();
        });
    }

    // The client as the caps per address count it.
    const std::string& limitKey() const { return limitKey_; }
    bool capped() const { return capped_; }

    // Its loop's list of waiting connections, and where it stands in it;
    // under that list's lock.
    WebServer::Impl::WaitingList& waitingList;
    // The same for the connections with a request under way, and the bytes
    // it holds for that request as counted in the server's budget.
    WebServer::Impl::WaitingList& unfinishedList;
    std::optional<std::list<WebServer::Impl::Waiting>::iterator> unfinishedAt;
    std::atomic<size_t> heldBytes{0};
    std::optional<std::list<WebServer::Impl::Waiting>::iterator> waitingAt;

private:
    beast::tcp_stream stream_;
    const std::string peer_;
    const std::string limitKey_;
    const bool capped_;  // by the caps per address
    WebServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> reply_;
    std::optional<http::response_serializer<http::string_body>> serializer_;  // of reply_
    Clock::time_point headDeadline_;
    Clock::time_point requestDeadline_;
    size_t searched_ = 0;  // how much of the buffer is known to hold no end of head
    bool first_ = true;
    bool head_ = false;        // the request's method was HEAD
    bool waiting_ = false;     // for a request's first bytes
    bool unfinished_ = false;  // its request's bytes are counted in the memory budget

    const ConnectionLimits& limits() const { return server_.limits; }
    static constexpr size_t kBodyPiece = 4096;

    void nextRequest()
    {
        // Until a head is read, a reply (a refusal) has its body.
        head_ = false;
        searched_ = 0;
        parser_.reset();
        if (buffer_.size() > 0) {
            startClocks();
            return readHead();
        }
        // A new connection's request has mostly come with it: read what is
        // there, with no wait and no timer to arm.
        if (first_) {
            beast::error_code ec;
            const size_t n = stream_.socket().read_some(buffer_.prepare(4096), ec);
            if (!ec) {
                buffer_.commit(n);
                startClocks();
                return readHead();
            }
            if (ec != net::error::would_block && ec != net::error::try_again)
                return drop();
        }
        // Until its first bytes come, a connection may be closed to make room.
        if (!server_.startWaiting(shared_from_this(), !first_))
            return drop();
        waiting_ = true;
        // A new connection's head must be whole within the head time; a kept
        // one's next request must begin within the idle time.
        if (first_)
            startClocks();
        stream_.expires_at(first_ ? headDeadline_ : Clock::now() + limits().idleTime);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->waiting_ = false;
            self->server_.stopWaiting(*self);
            // closeWaiting() may have run between the read and this handler:
            // its bytes were taken, but the socket is closed, and a request
            // carried out now could never be answered.
            if (ec || !self->stream_.socket().is_open())
                return self->drop();
            self->buffer_.commit(n);
            if (!self->first_)
                self->startClocks();
            self->readHead();
        });
    }

    void startClocks()
    {
        const auto now = Clock::now();
        headDeadline_ = now + limits().headTime;
        requestDeadline_ = now + limits().requestTime;
    }

    // Reads until the buffer holds a whole head, searching only the new bytes.
    void readHead()
    {
        const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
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
        const size_t room = std::min<size_t>(4096, limits().headBytes + 4 - data.size());
        const auto space = buffer_.prepare(room);
        holdBytes();
        stream_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec)
                return self->drop();
            self->buffer_.commit(n);
            self->readHead();
        });
    }

    // The buffer holds the whole head: parsed here, with nothing to read.
    void parseHead()
    {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headBytes + 4));
        beast::error_code ec;
        buffer_.consume(parser_->put(buffer_.data(), ec));
        if (!ec && !parser_->is_header_done())
            ec = http::error::partial_message;
        onHead(ec);
    }

    void onHead(beast::error_code ec)
    {
        if (ec == http::error::header_limit)
            return refuse(plain(431, "request head too large"));
        if (ec == beast::error::timeout || ec == net::error::eof || ec == net::error::connection_reset)
            return drop();
        if (ec)
            return refuse(plain(400, "malformed request"));
        const auto& header = parser_->get();
        head_ = header.method() == http::verb::head;
        const bool post = header.method() == http::verb::post;
        if (!head_ && !post && header.method() != http::verb::get) {
            HttpResponse res = plain(405, "method not allowed");
            res.allow = "GET, HEAD, POST";
            return refuse(std::move(res));
        }
        if (header.target().empty() || header.target().front() != '/')
            return refuse(plain(400, "malformed request target"));
        if (std::optional<HttpResponse> refusal = framingRefusal(header))
            return refuse(std::move(*refusal));
        const std::uint64_t bodyLimit = post ? limits().bodyBytes : 0;
        const auto length = parser_->content_length();
        if ((length && *length > bodyLimit) || (!post && parser_->chunked()))
            return refuse(plain(413, "body too large"));
        parser_->body_limit(bodyLimit);
        if (parser_->is_done())
            return onRequest();
        // The body, parsed as far as the bytes go each time.
        parser_->eager(true);
        // A client that waits for leave to send its body (curl does, for a
        // second) is given it, unless its body has begun already.
        if (buffer_.size() == 0 && header.version() >= 11 &&
            beast::iequals(header[http::field::expect], "100-continue"))
            return sendContinue();
        readBody();
    }

    void sendContinue()
    {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_at(requestDeadline_);
        net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec)
                                 return self->drop();
                             self->readBody();
                         });
    }

    // Reads the body a piece at a time into the parser, which moves it to
    // the request's body: a connection holds its body and one piece.
    void readBody()
    {
        if (buffer_.size() > 0) {
            beast::error_code ec;
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (ec == http::error::body_limit)
                return refuse(plain(413, "body too large"));
            if (ec && ec != http::error::need_more)
                return refuse(plain(400, "malformed body"));
            if (parser_->is_done())
                return onRequest();
        }
        stream_.expires_at(requestDeadline_);
        const auto space = buffer_.prepare(kBodyPiece);
        holdBytes();
        stream_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, size_t n) {
            // Timed out, or the client closed or reset the connection.
            if (ec)
                return self->drop();
            self->buffer_.commit(n);
            self->readBody();
        });
    }

    // Counts what the connection holds for its request not yet whole
    // (its buffer and the body so far, as allocated) in the server's budget.
    void holdBytes()
    {
        const size_t bytes = buffer_.capacity() + (parser_ ? parser_->get().body().capacity() : 0);
        server_.hold(shared_from_this(), bytes, !unfinished_);
        unfinished_ = true;
    }
    void stopHoldingBytes()
    {
        if (!unfinished_)
            return;
        unfinished_ = false;
        server_.stopHolding(*this);
    }

    void onRequest()
    {
        stopHoldingBytes();
        http::request<http::string_body>& message = parser_->get();
        HttpRequest req;
        req.method = bytes(message.method_string());
        req.target = bytes(message.target());
        req.path = req.target.substr(0, req.target.find('?'));
        for (const auto& field : message)
            req.headers.emplace_back(lowerCase(bytes(field.name_string())), bytes(field.value()));
        req.body = std::move(message.body());
        req.peer = peer_;
        // The socket stays open until the reply is written: the connection
        // lives as long as its respond callback.
        req.abandoned = [fd = stream_.socket().native_handle()] {
            pollfd p{fd, POLLRDHUP, 0};
            return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        };
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        parser_.reset();
        // A large request's buffer is not kept for the next.
        if (buffer_.capacity() > 2 * kBodyPiece)
            buffer_.shrink_to_fit();
        stream_.expires_never();
        // Given on this connection's own thread (work done at once), the
        // reply is written at once.
        auto respond = [self = shared_from_this(), keepAlive, version](HttpResponse res) {
            net::dispatch(self->stream_.get_executor(), [self, res = std::move(res), keepAlive, version]() mutable {
                self->write(std::move(res), keepAlive && self->server_.mayKeep(self->limitKey_, self->capped_),
                            version);
            });
        };
        try {
            server_.handler(std::move(req), std::move(respond));
        } catch (...) {
            write(plain(500, "internal error"), false, version);
        }
    }

    // A request that cannot be served: answered, then the connection closes.
    void refuse(HttpResponse res)
    {
        stopHoldingBytes();
        write(std::move(res), false, 11);
    }

    void write(HttpResponse res, bool keepAlive, unsigned version)
    {
        serializer_.reset();
        reply_ = {};
        reply_.version(version == 10 ? 10 : 11);
        reply_.result(static_cast<unsigned>(res.status));
        reply_.reason(reason(res.status));
        reply_.set(http::field::content_type, res.contentType);
        if (!res.location.empty())
            reply_.set(http::field::location, res.location);
        if (!res.allow.empty())
            reply_.set(http::field::allow, res.allow);
        if (res.status == 503 || res.status == 429)
            reply_.set(http::field::retry_after, "1");
        // HEAD: the length the body would have, and no body.
        reply_.content_length(static_cast<std::uint64_t>(res.body.size()));
        if (!head_)
            reply_.body() = std::move(res.body);
        reply_.keep_alive(keepAlive);
        const bool refused = res.status >= 400 && !keepAlive;
        serializer_.emplace(reply_);
        // A reply that fits the socket's buffer goes out now, with no timer
        // to arm and cancel; what does not fit is written as the client
        // reads, within the request time.
        beast::error_code ec;
        http::write(stream_.socket(), *serializer_, ec);
        if (!ec)
            return written(keepAlive, refused);
        if (ec != net::error::would_block && ec != net::error::try_again)
            return drop();
        stream_.expires_after(limits().requestTime);
        http::async_write(stream_, *serializer_,
                          [self = shared_from_this(), keepAlive, refused](beast::error_code e, size_t) {
                              if (e)
                                  return self->drop();
                              self->written(keepAlive, refused);
                          });
    }

    void written(bool keepAlive, bool refused)
    {
        if (keepAlive) {
            first_ = false;
            return nextRequest();
        }
        close(refused);
    }

    // Closes our side. After a refusal the client may still be sending the
    // rest of its request: reading it for a moment lets the reply arrive
    // instead of being lost to a reset.
    void close(bool linger)
    {
        // Closing sends the end at once: a shutdown first would only add a
        // call, as nothing is read afterwards.
        if (!linger)
            return drop();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        buffer_.clear();
        stream_.expires_after(std::chrono::seconds(2));
        discard(256 * 1024);
    }

    void discard(size_t left)
    {
        if (left == 0)
            return drop();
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
        beast::error_code ec;
        stream_.socket().close(ec);
    }
};

}  // namespace

bool WebServer::Impl::startWaiting(const std::shared_ptr<Connection>& c, bool kept)
{
    // Replies racing each other may all have been told they may keep their
    // connection: the cap holds here.
    const bool counted = kept && limits.idlePerAddress > 0 && c->capped();
    if (counted) {
        const std::lock_guard<std::mutex> guard(addressLock);
        int& mine = keptPerAddress[c->limitKey()];
        if (mine >= limits.idlePerAddress)
            return false;
        ++mine;
    }
    {
        // A drain that has begun sweeps the lists after setting its flag:
        // one added now is either swept or sees the flag.
        const std::lock_guard<std::mutex> guard(c->waitingList.lock);
        if (!draining) {
            c->waitingAt =
                c->waitingList.list.insert(c->waitingList.list.end(), Waiting{c.get(), c, counted, Clock::now()});
            return true;
        }
    }
    if (counted)
        uncountKept(c->limitKey());
    return false;
}

void WebServer::Impl::uncountKept(const std::string& address)
{
    const std::lock_guard<std::mutex> guard(addressLock);
    if (const auto it = keptPerAddress.find(address); it != keptPerAddress.end() && --it->second <= 0)
        keptPerAddress.erase(it);
}

void WebServer::Impl::stopWaiting(Connection& c)
{
    bool counted = false;
    {
        const std::lock_guard<std::mutex> guard(c.waitingList.lock);
        if (!c.waitingAt)
            return;
        counted = (*c.waitingAt)->keptCounted;
        c.waitingList.list.erase(*c.waitingAt);
        c.waitingAt.reset();
    }
    if (counted)
        uncountKept(c.limitKey());
}

WebServer::Impl::WaitingList* WebServer::Impl::longestWaiting(const std::vector<std::unique_ptr<WaitingList>>& lists)
{
    // The longest waiting of all is at the front of one of the lists.
    WaitingList* oldest = nullptr;
    for (const auto& w : lists)
        if (!w->list.empty() && (!oldest || w->list.front().since < oldest->list.front().since))
            oldest = w.get();
    return oldest;
}

void WebServer::Impl::closeLongestWaiting(size_t count)
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        // Always taken in the same order, and by nobody else more than one;
        // the address lock only ever after a list's.
        std::vector<std::unique_lock<std::mutex>> guards;
        for (const auto& w : waitingLists)
            guards.emplace_back(w->lock);
        while (count-- > 0) {
            WaitingList* oldest = longestWaiting(waitingLists);
            if (!oldest)
                break;
            Waiting& w = oldest->list.front();
            w.connection->waitingAt.reset();
            if (w.keptCounted)
                uncountKept(w.connection->limitKey());
            // One that is going already closes by itself.
            if (std::shared_ptr<Connection> c = w.alive.lock())
                closing.push_back(std::move(c));
            oldest->list.pop_front();
        }
    }
    for (const auto& c : closing)
        c->closeWaiting();
}

void WebServer::Impl::hold(const std::shared_ptr<Connection>& c, size_t bytes, bool first)
{
    if (first) {
        const std::lock_guard<std::mutex> guard(c->unfinishedList.lock);
        c->unfinishedAt =
            c->unfinishedList.list.insert(c->unfinishedList.list.end(), Waiting{c.get(), c, false, Clock::now()});
    }
    const auto more = static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(c->heldBytes.exchange(bytes));
    if (heldBytes.fetch_add(more) + more > static_cast<std::int64_t>(limits.requestMemory) && more > 0)
        closeLongestUnfinished();
}

void WebServer::Impl::stopHolding(Connection& c)
{
    {
        const std::lock_guard<std::mutex> guard(c.unfinishedList.lock);
        if (c.unfinishedAt) {
            c.unfinishedList.list.erase(*c.unfinishedAt);
            c.unfinishedAt.reset();
        }
    }
    heldBytes.fetch_sub(static_cast<std::int64_t>(c.heldBytes.exchange(0)));
}

void WebServer::Impl::closeLongestUnfinished()
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        // In the same order as everywhere, as for the waiting lists.
        std::vector<std::unique_lock<std::mutex>> guards;
        for (const auto& w : unfinishedLists)
            guards.emplace_back(w->lock);
        while (heldBytes > static_cast<std::int64_t>(limits.requestMemory)) {
            WaitingList* oldest = longestWaiting(unfinishedLists);
            if (!oldest)
                break;
            Waiting& w = oldest->list.front();
            w.connection->unfinishedAt.reset();
            // Its bytes are as good as freed: it closes next on its loop.
            heldBytes.fetch_sub(static_cast<std::int64_t>(w.connection->heldBytes.exchange(0)));
            if (std::shared_ptr<Connection> c = w.alive.lock())
                closing.push_back(std::move(c));
            oldest->list.pop_front();
        }
    }
    for (const auto& c : closing)
        c->closeUnfinished();
}

void WebServer::Impl::accept(Listener& listener)
{
    listener.acceptor.async_accept(listener.peer, [this, &listener](beast::error_code ec, tcp::socket socket) {
        if (stopping || draining)
            return;
        if (ec) {
            // Out of descriptors or memory: wait for some to close instead of spinning.
            listener.pause.expires_after(std::chrono::milliseconds(50));
            listener.pause.async_wait([this, &listener](beast::error_code) {
                if (!stopping && !draining)
                    accept(listener);
            });
            return;
        }
        const net::ip::address peer = normalAddress(listener.peer.address());
        std::string address = peer.to_string();
        const bool isCapped = capped(address);
        std::string key = isCapped ? limitKey(peer, limits.ipv6Prefix) : std::string();
        int crowded = 0;
        if (admit(key, isCapped, &crowded)) {
            beast::error_code optionError;
            // Writes made at once (Connection::write) must not block the loop.
            socket.non_blocking(true, optionError);
            std::make_shared<Connection>(std::move(socket), std::move(address), std::move(key), isCapped,
                                         *listener.waiting, *listener.unfinished, *this)
                ->start();
            if (crowded > 0)
                closeLongestWaiting(static_cast<size_t>(crowded));
        }
        // A connection beyond the caps is closed at once with the socket.
        accept(listener);
    });
}

WebServer::WebServer(Handler handler, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits))
{}

WebServer::~WebServer()
{
    stop();
}

int WebServer::bind(const std::string& host, int port, PortSharing sharing)
{
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535)
        return -1;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    const auto listening = [&](net::io_context& loop, bool reusePort) -> std::optional<tcp::acceptor> {
        tcp::acceptor acceptor(loop);
        acceptor.open(endpoint.protocol(), ec);
        // A port whose connections of an earlier run linger (TIME_WAIT) is
        // still free; a port another socket listens on is not.
        if (!ec)
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        const int yes = 1;
        if (!ec && reusePort && ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0)
            return std::nullopt;
        // Accepted connections take it from the listening socket.
        if (!ec)
            acceptor.set_option(tcp::no_delay(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(impl_->limits.backlog, ec);
        if (ec)
            return std::nullopt;
        return acceptor;
    };
    std::vector<tcp::acceptor> acceptors;
    if (sharing == PortSharing::Exclusive) {
        // One listening socket without SO_REUSEPORT, so that no other
        // socket can join the port or take a part of it (a bind to one of
        // its addresses included) while it listens; bind and listen both
        // fail on a port that another socket listens on, so of two services
        // started at once only one listens. Every loop accepts on a
        // descriptor of its own for that one socket.
        std::optional<tcp::acceptor> first = listening(*impl_->loops.front(), false);
        if (!first)
            return -1;
        for (size_t i = 1; i < impl_->loops.size(); ++i) {
            const int copy = ::fcntl(first->native_handle(), F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                return -1;
            tcp::acceptor acceptor(*impl_->loops[i]);
            acceptor.assign(endpoint.protocol(), copy, ec);
            if (ec) {
                ::close(copy);
                return -1;
            }
            acceptors.push_back(std::move(acceptor));
        }
        acceptors.insert(acceptors.begin(), std::move(*first));
    } else {
        // A listening socket per loop, sharing the port (SO_REUSEPORT): the
        // kernel hands every new connection to one of them, where a shared
        // socket wakes every loop asleep. Any process of the same user may
        // then join the port too. First a socket that shares nothing must
        // be able to take the port (or a free one, for port 0).
        {
            tcp::acceptor probe(*impl_->loops.front());
            probe.open(endpoint.protocol(), ec);
            if (!ec)
                probe.set_option(net::socket_base::reuse_address(true), ec);
            if (!ec)
                probe.bind(endpoint, ec);
            if (ec)
                return -1;
            endpoint.port(probe.local_endpoint().port());
        }
        for (const auto& loop : impl_->loops) {
            std::optional<tcp::acceptor> acceptor = listening(*loop, true);
            if (!acceptor)
                return -1;
            acceptors.push_back(std::move(*acceptor));
        }
    }
    const unsigned short bound = acceptors.front().local_endpoint(ec).port();
    if (ec)
        return -1;
    for (size_t i = 0; i < acceptors.size(); ++i)
        impl_->listeners.push_back(std::make_unique<Impl::Listener>(Impl::Listener{std::move(acceptors[i]),
                                                                                   net::steady_timer(*impl_->loops[i]),
                                                                                   impl_->waitingLists[i].get(),
                                                                                   impl_->unfinishedLists[i].get(),
                                                                                   {}}));
    return bound;
}

void WebServer::run()
{
    if (impl_->stopping)
        return;
    for (const auto& listener : impl_->listeners)
        impl_->accept(*listener);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < impl_->loops.size(); ++i)
        threads.emplace_back([loop = impl_->loops[i].get()] { loop->run(); });
    impl_->loops.front()->run();
    for (std::thread& t : threads)
        t.join();
}

void WebServer::drain(std::chrono::milliseconds timeout)
{
    impl_->draining = true;
    for (const auto& listener : impl_->listeners)
        net::post(listener->acceptor.get_executor(), [l = listener.get()] {
            beast::error_code ec;
            l->acceptor.close(ec);
            l->pause.cancel();
        });
    impl_->closeLongestWaiting(std::numeric_limits<size_t>::max());
    {
        std::unique_lock<std::mutex> guard(impl_->drainLock);
        impl_->allClosed.wait_for(guard, timeout, [this] { return impl_->open == 0; });
    }
    stop();
}

void WebServer::stop()
{
    impl_->stopping = true;
    for (const auto& loop : impl_->loops)
        loop->stop();
}

}  // namespace quorrin
