#pragma once

#include "store.h"

#include <functional>
#include <memory>
#include <string>

namespace quorrin {

struct ServiceOptions {
    // The per-client limits of a public deployment: connections and request
    // rates per address, logins per user name. Off only for benchmarks.
    bool limits = true;
    // A reverse proxy's address: requests from it name their client in
    // X-Forwarded-For. Empty: the socket's address is the client's.
    std::string trustProxy;
    // Threads for database work: one per connection of the store's pool.
    int databaseThreads = 8;
};

// The HTTP face of the service: the actions at /softconn.aspx, the purchase
// link redirect at /go and the web pages. Database work runs in one lane of
// worker threads, password hashing (login, registration) in another, each
// with a short queue: a full lane answers 503 at once. Each request writes
// one line to the log sink, without credentials.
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorrin
