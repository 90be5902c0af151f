#include "webserver.h"

#include "addressranges.h"
#include "admission.h"
#include "connection.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace quorrin {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

}  // namespace

// Listening: the I/O loops, each accepting on a listening descriptor of its
// own, and the connections they admit.
struct WebServer::Impl {
    Impl(Handler h, const ConnectionLimits& l)
        : handler(std::move(h)), admission(l, loopCount(l.ioThreads)), loops(makeLoops(loopCount(l.ioThreads)))
    {}

    Handler handler;
    std::atomic<bool> stopping{false};
    Admission admission;
    // One event loop per I/O thread, each connection on one of them, so that
    // the threads share no queue. After the admission, so that the
    // connections they still hold go before its counts.
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning = guards(loops);
    // Every loop accepts on a listening descriptor of its own, so that
    // accepting is spread over the threads too.
    struct Listener {
        tcp::acceptor acceptor;
        net::steady_timer pause;
        Admission::WaitingList* waiting;     // of its loop
        Admission::WaitingList* unfinished;  // of its loop
        tcp::endpoint peer;                  // of the connection being accepted, as accept() gives it
    };
    std::vector<std::unique_ptr<Listener>> listeners;

    static size_t loopCount(int ioThreads)
    {
        return static_cast<size_t>(
            ioThreads > 0 ? ioThreads : std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 2, 8));
    }
    static std::vector<std::unique_ptr<net::io_context>> makeLoops(size_t count)
    {
        std::vector<std::unique_ptr<net::io_context>> out;
        for (size_t i = 0; i < count; ++i)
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

    void accept(Listener& listener);
};

void WebServer::Impl::accept(Listener& listener)
{
    listener.acceptor.async_accept(listener.peer, [this, &listener](beast::error_code ec, tcp::socket socket) {
        if (stopping || admission.draining)
            return;
        if (ec) {
            // Out of descriptors or memory: wait for some to close instead of spinning.
            listener.pause.expires_after(std::chrono::milliseconds(50));
            listener.pause.async_wait([this, &listener](beast::error_code) {
                if (!stopping && !admission.draining)
                    accept(listener);
            });
            return;
        }
        const net::ip::address peer = normalAddress(listener.peer.address());
        std::string address = peer.to_string();
        const bool isCapped = admission.capped(address);
        std::string key = isCapped ? limitKey(peer, admission.limits.ipv6Prefix) : std::string();
        int crowded = 0;
        if (admission.admit(key, isCapped, &crowded)) {
            beast::error_code optionError;
            // Writes made at once (Connection::write) must not block the loop.
            socket.non_blocking(true, optionError);
            std::make_shared<Connection>(std::move(socket), std::move(address), std::move(key), isCapped,
                                         *listener.waiting, *listener.unfinished, admission, handler)
                ->start();
            if (crowded > 0)
                admission.closeLongestWaiting(static_cast<size_t>(crowded));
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

int WebServer::bind(const std::string& host, int port)
{
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535)
        return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // One listening socket without SO_REUSEPORT, so that no other socket can
    // join the port or take a part of it (a bind to one of its addresses
    // included) while it listens; bind and listen both fail on a port that
    // another socket listens on, so of two services started at once only
    // one listens. Every loop accepts on a descriptor of its own for that
    // one socket. (A socket per loop sharing the port with SO_REUSEPORT,
    // which wakes one loop a connection instead of each idle one, was
    // measured in turns with it and gave no more throughput.)
    tcp::acceptor first(*impl_->loops.front());
    first.open(endpoint.protocol(), ec);
    // A port whose connections of an earlier run linger (TIME_WAIT) is still
    // free; a port another socket listens on is not.
    if (!ec)
        first.set_option(net::socket_base::reuse_address(true), ec);
    // Accepted connections take it from the listening socket.
    if (!ec)
        first.set_option(tcp::no_delay(true), ec);
    if (!ec)
        first.bind(endpoint, ec);
    if (!ec)
        first.listen(impl_->admission.limits.backlog, ec);
    if (ec)
        return -1;
    std::vector<tcp::acceptor> acceptors;
    for (size_t i = 1; i < impl_->loops.size(); ++i) {
        const int copy = ::fcntl(first.native_handle(), F_DUPFD_CLOEXEC, 0);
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
    acceptors.insert(acceptors.begin(), std::move(first));
    const unsigned short bound = acceptors.front().local_endpoint(ec).port();
    if (ec)
        return -1;
    for (size_t i = 0; i < acceptors.size(); ++i)
        impl_->listeners.push_back(
            std::make_unique<Impl::Listener>(Impl::Listener{std::move(acceptors[i]),
                                                            net::steady_timer(*impl_->loops[i]),
                                                            impl_->admission.waitingLists[i].get(),
                                                            impl_->admission.unfinishedLists[i].get(),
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
    impl_->admission.draining = true;
    for (const auto& listener : impl_->listeners)
        net::post(listener->acceptor.get_executor(), [l = listener.get()] {
            beast::error_code ec;
            l->acceptor.close(ec);
            l->pause.cancel();
        });
    impl_->admission.closeLongestWaiting(std::numeric_limits<size_t>::max());
    impl_->admission.waitAllClosed(timeout);
    stop();
}

void WebServer::stop()
{
    impl_->stopping = true;
    for (const auto& loop : impl_->loops)
        loop->stop();
}

}  // namespace quorrin
