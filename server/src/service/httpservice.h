#pragma once

#include "addressranges.h"
#include "store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorrin {

struct ServiceOptions {
    // The per-client limits of a public deployment: connections and request
    // rates per address, logins per user name. Off only for benchmarks.
    bool limits = true;
    // Reverse proxies' addresses: requests from them name their client in
    // X-Forwarded-For. Empty: the socket's address is the client's.
    AddressRanges trustProxy;
    // The per-address limits count an IPv6 client by this many leading bits
    // of its address (limitKey), an IPv4 one by its address.
    unsigned ipv6Prefix = kDefaultIpv6Prefix;
    // Threads for database work: one per connection of the store's pool.
    int databaseThreads = 8;
    // Connections at once, below the descriptor limit (0: the server's
    // default), and those kept alive idle per client address.
    int connections = 0;
    int idlePerAddress = 8;
    // The bytes held at once for requests not yet whole, in all; past it the
    // longest unfinished are closed. The default leaves a 1 GB machine room
    // for the rest of the service and for the database.
    std::size_t requestMemory = 64 * 1024 * 1024;
    // Work that waited in a lane longer is not started (503): its client
    // (or the proxy in front) has likely given up, and must not find it done.
    std::chrono::milliseconds laneDeadline{5000};
};

// The HTTP face of the service: the actions at /softconn.aspx, the purchase
// link redirect at /go and the web pages. Database work runs in one lane of
// worker threads, password hashing (login, registration) in another, each
// with a short queue: a full lane answers 503 at once. Each request writes
// one line to the log sink, without credentials; refusals (429, 503) of one
// client are logged once a second, with how many there were.
class HttpService final {
public:
    using LogSink = std::function<void(const std::string& line)>;

    HttpService(Store& store, LogSink log, ServiceOptions options = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds and listens; port 0 takes a free port. Gives the port, or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind().
    void run();
    // Safe from any thread.
    void stop();
    // Stops taking connections, answers the requests under way (within the
    // time-out), then stops; from another thread than run()'s.
    void drain(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorrin
