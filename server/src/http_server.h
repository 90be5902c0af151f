#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorrin {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                                 // exactly as it came on the request line
    QByteArray path;                                   // the target up to its first "?"
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QByteArray location;  // for a redirect
};

// A small HTTP/1.1 server: one request per connection, answered and closed.
// One thread accepts and reads every request as it arrives, on non-blocking
// sockets, so a client that trickles its bytes holds no more than a buffer;
// a fixed pool of threads answers the requests once they are whole. The
// request target reaches the handler byte for
// byte: the client's raw query values may hold a second "?" and any byte
// above 0x7F, which general-purpose servers refuse or rewrite.
class HttpServer final {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler, int threads = 16);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on an IPv4 address; port 0 takes a free one. Gives the
    // port, or -1.
    int bind(const std::string& host, int port);
    // Accepts until stop(); call after bind().
    void run();
    // Safe from any thread, also before run() has started.
    void stop();

private:
    // A whole request for a worker, or the refusal to send instead.
    struct Job {
        int fd = -1;
        HttpRequest request;
        std::optional<HttpResponse> refusal;
    };

    // Gives a job to the workers; false when too many are waiting already.
    bool hand(Job job);
    void work();
    void serve(const Job& job);

    Handler handler_;
    int threadCount_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Job> pending_;
    std::vector<std::thread> workers_;
};

}  // namespace quorrin
