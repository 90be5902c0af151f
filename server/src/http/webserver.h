#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorrin {

struct HttpRequest {
    std::string method;
    std::string target;                                        // exactly as it came on the request line
    std::string path;                                          // the target up to its first "?"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string peer;  // the address of the socket's other end, IPv4 as such (also through a "[::]" listener)
    // Whether the client has closed its side since: it has given up on the
    // reply (as nginx does at its time-out). Callable from any thread until
    // the reply is given.
    std::function<bool()> abandoned;

    std::string header(std::string_view lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string location;  // for a redirect
    std::string allow;     // for 405
};

// What the server lets one connection and one client take.
struct ConnectionLimits {
    std::size_t headBytes = 16 * 1024;  // request line and header fields
    std::size_t bodyBytes = 32 * 1024;  // POST bodies; other methods take none
    std::chrono::milliseconds headTime{3000};
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds idleTime{5000};  // a kept-alive connection waiting for its next request
    int backlog = 4096;
    // The bytes held at once, in all, for requests not yet whole (their
    // buffers and bodies so far). Past it, those that have waited longest
    // are closed, so that clients that never finish their requests cannot
    // take the memory a new client needs.
    std::size_t requestMemory = 64 * 1024 * 1024;
    // At once, in all: below the descriptor limit. Near it (the last eighth),
    // the connections that have waited longest for a request are closed, so
    // that a new client always finds room.
    int connections = 50000;
    int connectionsPerAddress = 64;  // at once, from one address; 0: no cap
    int idlePerAddress = 8;          // kept alive waiting for a request, from one address; 0: no cap
    // The caps per address count an IPv6 client by this many leading bits
    // of its address, an IPv4 one by its address (limitKey).
    unsigned ipv6Prefix = 64;
    // A reverse proxy's addresses: it carries many clients, and no cap per
    // address applies to it.
    std::function<bool(const std::string& address)> uncapped;
    int ioThreads = 0;  // 0: half the processors, from 2 to 8
};

// An asynchronous HTTP/1.1 server on Boost.Beast: a few threads read and
// write every connection, so an idle or slow client costs a socket and a
// buffer, never a thread. Beast parses strictly (token field names, CRLF
// line ends); folded header lines are refused too, and so is a body framed
// in any way but one Content-Length of one value or chunked alone (400, or
// 501 for another coding before chunked). The request target reaches the
// handler byte for byte: the client's raw query values may hold a second
// "?" and any byte above 0x7F. Methods other than GET, HEAD and POST get
// 405; HEAD gets GET's headers without the body; a client that expects
// 100 Continue gets it before its body is read.
class WebServer final {
public:
    // Gives the reply; call it once, from any thread.
    using Respond = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest&& request, Respond respond)>;

    WebServer(Handler handler, ConnectionLimits limits);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and listens on an IPv4 or IPv6 address; port 0 takes a free one.
    // Gives the port, or -1 (also when another socket listens on it).
    // No other socket can share the port while the server listens on it.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind().
    void run();
    // Safe from any thread, also before run() has started.
    void stop();
    // Stops accepting, closes the connections that wait for a request, lets
    // the requests under way be answered, and stops once none is left or the
    // time is up. Call from another thread than run()'s; returns then.
    void drain(std::chrono::milliseconds timeout);

private:
    struct Impl;  // the loops and their listening sockets, in webserver.cpp
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorrin
