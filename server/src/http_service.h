#pragma once

#include "store.h"

#include <functional>
#include <memory>
#include <string>

namespace quorrin {

// The HTTP face of the service: the actions at /softconn.aspx, the purchase
// link redirect at /go and the web pages. Requests are served on a pool of
// threads; each writes one line to the log sink.
class HttpService final {
public:
    using LogSink = std::function<void(const std::string& line)>;

    HttpService(Store& store, LogSink log);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds and listens on an IPv4 address; port 0 takes a free port. Gives
    // the port, or -1.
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
