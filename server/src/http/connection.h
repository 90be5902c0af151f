#pragma once

#include "admission.h"
#include "webserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace quorrin {

// One client connection: reads a request, hands it on, writes the reply,
// and waits for the next one while the client keeps the connection. It
// lives on one single-threaded loop, so its handlers never run at once.
class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::ip::tcp::socket socket, std::string peer, std::string limitKey, bool capped,
               Admission::WaitingList& waitingList, Admission::WaitingList& unfinishedList, Admission& admission,
               const WebServer::Handler& handler);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Closes the connection if it still waits for a request: the budget
    // needs its room, or the server drains.
    void closeWaiting();
    // Closes the connection if its request is still not whole: the memory
    // budget needs its bytes.
    void closeUnfinished();

    // The client as the caps per address count it.
    const std::string& limitKey() const { return limitKey_; }
    bool capped() const { return capped_; }

    // Its loop's list of waiting connections, and where it stands in it;
    // under that list's lock.
    Admission::WaitingList& waitingList;
    // The same for the connections with a request under way, and the bytes
    // it holds for that request as counted in the server's budget.
    Admission::WaitingList& unfinishedList;
    std::optional<std::list<Admission::Waiting>::iterator> unfinishedAt;
    std::atomic<size_t> heldBytes{0};
    std::optional<std::list<Admission::Waiting>::iterator> waitingAt;
    // Closed for room or memory, and counted in Admission::closing until it
    // is gone.
    std::atomic<bool> closedForRoom{false};

private:
    void keptAfterAll();
    void releaseCount();

    boost::beast::tcp_stream stream_;
    const std::string peer_;
    const std::string limitKey_;
    const bool capped_;  // by the caps per address
    Admission& admission_;
    const WebServer::Handler& handler_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> reply_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> serializer_;  // of reply_
    std::chrono::steady_clock::time_point headDeadline_;
    std::chrono::steady_clock::time_point requestDeadline_;
    size_t searched_ = 0;  // how much of the buffer is known to hold no end of head
    bool first_ = true;
    bool head_ = false;        // the request's method was HEAD
    bool released_ = false;    // no longer counted in the caps
    bool waiting_ = false;     // for a request's first bytes
    bool unfinished_ = false;  // its request's bytes are counted in the memory budget
    bool directBody_ = false;  // the body, of a known length, is read straight into the request
    size_t bodyRead_ = 0;      // of such a body

    const ConnectionLimits& limits() const { return admission_.limits; }
    static constexpr size_t kBodyPiece = 4096;

    void nextRequest();
    void startClocks();
    void readHead();
    void parseHead();
    void onHead(boost::beast::error_code ec);
    void sendContinue();
    void readBody();
    void readBodyDirect();
    void holdBytes();
    void stopHoldingBytes();
    void onRequest();
    void refuse(HttpResponse res);
    void write(HttpResponse res, bool keepAlive, unsigned version);
    void written(bool keepAlive, bool refused);
    void close(bool linger);
    void discard(size_t left);
    void drop();
};

}  // namespace quorrin
