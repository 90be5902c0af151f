/*
 * Answers HTTP requests on a loopback port, one connection at a time, from a single thread. The
 * constructor prepares the replies and the listener before it starts that thread, so run() finds
 * them complete. run() accepts each connection and passes it to serve(), which picks the reply;
 * clients arriving meanwhile wait in the listen backlog. The destructor sets a flag and joins the
 * thread.
 */
#include "bench/loopserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoopServer::LoopServer(std::string body, Trickle trickle, std::string lookupBody)
    : body_(std::move(body)), trickle_(trickle)
{
    const auto headOf = [](std::size_t size) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(size) +
               "\r\nConnection: close\r\n\r\n";
    };
    // Sized from body_, because the parameter was moved from above.
    head_ = headOf(body_.size());
    if (!lookupBody.empty())
        lookupReply_ = headOf(lookupBody.size()) + lookupBody;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and getsockname() reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 512) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

LoopServer::~LoopServer()
{
    stopping_ = true;
    // The listener is closed only after the join, as run() still polls it until then.
    thread_.join();
    ::close(listener_);
}

std::string LoopServer::root() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopServer::run()
{
    while (!stopping_) {
        // A short poll lets the destructor end the loop.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void LoopServer::serve(int fd)
{
    // Without Nagle's delay, small trickle pieces leave at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Read the request head; its content does not matter.
    std::string request;
    char buffer[4096];
    // The blank line may arrive split over two reads, so the whole text so far is searched.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (!lookupReply_.empty() && request.find("action=getshopinfo") != std::string::npos) {
        sendAll(fd, lookupReply_.data(), lookupReply_.size());
    } else if (trickle_.piece == 0) {
        const std::string reply = head_ + body_;
        sendAll(fd, reply.data(), reply.size());
    } else {
        if (!sendAll(fd, head_.data(), head_.size()))
            return;
        for (std::size_t at = 0; at < body_.size() && !stopping_; at += trickle_.piece) {
            std::this_thread::sleep_for(std::chrono::microseconds(trickle_.pauseMicros));  // the pace of the trickle
            // The last piece may be shorter: 2500 bytes in pieces of 1000 go out as 1000, 1000 and
            // 500.
            if (!sendAll(fd, body_.data() + at, std::min(trickle_.piece, body_.size() - at)))
                return;
        }
    }
    ::shutdown(fd, SHUT_WR);
    // Wait for the client's close, so the server's close never resets a
    // connection whose reply the client has not read yet.
    pollfd p{fd, POLLIN, 0};
    // Ends on the client's close, an error or five silent seconds.
    while (::poll(&p, 1, 5000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}
