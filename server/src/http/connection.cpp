#include "connection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>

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

Connection::Connection(tcp::socket socket, std::string peer, std::string limitKey, bool capped,
                       Admission::WaitingList& waitingList, Admission::WaitingList& unfinishedList,
                       Admission& admission, const WebServer::Handler& handler)
    : waitingList(waitingList),
      unfinishedList(unfinishedList),
      stream_(std::move(socket)),
      peer_(std::move(peer)),
      limitKey_(std::move(limitKey)),
      capped_(capped),
      admission_(admission),
      handler_(handler),
      buffer_(admission.limits.headBytes + admission.limits.bodyBytes + 4096)
{}

Connection::~Connection()
{
    admission_.stopWaiting(*this);
    if (unfinished_)
        admission_.stopHolding(*this);
    releaseCount();
}

void Connection::releaseCount()
{
    if (released_)
        return;
    released_ = true;
    admission_.release(limitKey_, capped_, closedForRoom.exchange(false));
}

void Connection::start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->nextRequest(); });
}

void Connection::closeWaiting()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
        if (self->waiting_)
            self->drop();
        else
            self->keptAfterAll();
    });
}

void Connection::closeUnfinished()
{
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->unfinished_)
            self->drop();
        else
            self->keptAfterAll();
    });
}

void Connection::keptAfterAll()
{
    // Its request came (or became whole) before the close: it stays, and
    // makes no room.
    if (closedForRoom.exchange(false))
        admission_.closing.fetch_sub(1);
}

void Connection::nextRequest()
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
    if (!admission_.startWaiting(shared_from_this(), !first_))
        return drop();
    waiting_ = true;
    // A new connection's head must be whole within the head time; a kept
    // one's next request must begin within the idle time.
    if (first_)
        startClocks();
    stream_.expires_at(first_ ? headDeadline_ : Clock::now() + limits().idleTime);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
        self->waiting_ = false;
        self->admission_.stopWaiting(*self);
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

void Connection::startClocks()
{
    const auto now = Clock::now();
    headDeadline_ = now + limits().headTime;
    requestDeadline_ = now + limits().requestTime;
}

// Reads until the buffer holds a whole head, searching only the new bytes.
void Connection::readHead()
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
void Connection::parseHead()
{
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().headBytes + 4));
    beast::error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (!ec && !parser_->is_header_done())
        ec = http::error::partial_message;
    onHead(ec);
}

void Connection::onHead(beast::error_code ec)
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
    // A body of a known length is read straight into the request's body, in
    // as few reads as its bytes come in; a chunked one through the parser,
    // as far as the bytes go each time.
    directBody_ = length.has_value();
    bodyRead_ = 0;
    if (directBody_)
        parser_->get().body().resize(static_cast<size_t>(*length));
    parser_->eager(true);
    // A client that waits for leave to send its body (curl does, for a
    // second) is given it, unless its body has begun already.
    if (buffer_.size() == 0 && header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue"))
        return sendContinue();
    readBody();
}

void Connection::sendContinue()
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
void Connection::readBody()
{
    if (directBody_)
        return readBodyDirect();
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

void Connection::readBodyDirect()
{
    std::string& body = parser_->get().body();
    if (buffer_.size() > 0 && bodyRead_ < body.size()) {
        const size_t n = std::min(buffer_.size(), body.size() - bodyRead_);
        std::memcpy(body.data() + bodyRead_, buffer_.data().data(), n);
        buffer_.consume(n);
        bodyRead_ += n;
    }
    if (bodyRead_ == body.size())
        return onRequest();
    stream_.expires_at(requestDeadline_);
    holdBytes();
    stream_.async_read_some(net::buffer(body.data() + bodyRead_, body.size() - bodyRead_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                                if (ec)
                                    return self->drop();
                                self->bodyRead_ += n;
                                self->readBodyDirect();
                            });
}

// Counts what the connection holds for its request not yet whole
// (its buffer and the body so far, as allocated) in the server's budget.
void Connection::holdBytes()
{
    const size_t bytes = buffer_.capacity() + (parser_ ? parser_->get().body().capacity() : 0);
    admission_.hold(shared_from_this(), bytes, !unfinished_);
    unfinished_ = true;
}

void Connection::stopHoldingBytes()
{
    if (!unfinished_)
        return;
    unfinished_ = false;
    admission_.stopHolding(*this);
}

void Connection::onRequest()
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
            self->write(std::move(res), keepAlive && self->admission_.mayKeep(self->limitKey_, self->capped_), version);
        });
    };
    try {
        handler_(std::move(req), std::move(respond));
    } catch (...) {
        write(plain(500, "internal error"), false, version);
    }
}

// A request that cannot be served: answered, then the connection closes.
void Connection::refuse(HttpResponse res)
{
    stopHoldingBytes();
    write(std::move(res), false, 11);
}

void Connection::write(HttpResponse res, bool keepAlive, unsigned version)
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

void Connection::written(bool keepAlive, bool refused)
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
void Connection::close(bool linger)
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

void Connection::discard(size_t left)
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

void Connection::drop()
{
    beast::error_code ec;
    stream_.socket().close(ec);
    // Its descriptor is free now, though its last handler may run later:
    // the caps count it no more.
    releaseCount();
}

}  // namespace quorrin
