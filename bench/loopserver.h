#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// A fixed-reply HTTP peer on 127.0.0.1 in a thread of its own, so that a
// blocking client (libcurl) and the channel's event loop meet the same server
// doing the same work. Each connection gets one reply, then the server closes
// it. With a trickle, the body goes out in pieces with a pause between them.
// A lookup body, when given, answers the requests for getshopinfo instead.
class LoopServer final {
public:
    struct Trickle {
        std::size_t piece;  // bytes per piece; 0 sends the body at once
        int pauseMicros;
    };

    explicit LoopServer(std::string body, Trickle trickle = Trickle{0, 0}, std::string lookupBody = {});
    ~LoopServer();
    LoopServer(const LoopServer&) = delete;
    LoopServer& operator=(const LoopServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string root() const;
    const std::string& body() const { return body_; }

private:
    void run();
    void serve(int fd);

    std::string head_;
    std::string body_;
    std::string lookupReply_;  // head and body; empty for none
    Trickle trickle_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};
