// The reference service while many addresses each hold as many kept-alive
// connections as they may, each sending a cheap request every 4 s to stay
// under the idle limit and connecting again whenever the service closes one;
// meanwhile a probe from a fresh address asks for a withdrawal list every
// 20 ms. All on 127.x.y.z loopback addresses.
// Figures: the probe's median time and failures; the service's resident
// memory idle before, at its peak, and a few seconds after the hold ends.
// With --body N, each connection instead sends a feedback post of N + 1
// bytes but its last byte, and waits (sending it again on a new connection
// whenever the service closes one): the figures are then the probe's and
// the service's resident peak against the 300 MB target.
// The hold is spread over child processes, a few thousand connections each,
// so that no process needs more descriptors than its limit allows.
// Usage: bench_service_hold PORT PID [--addresses N] [--per-address N] [--seconds S] [--body N]
#include "bench/figures.h"
#include "bench/loadclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int port = 0;

in_addr_t loopback(int a, int b, int c)
{
    return htonl((127u << 24) | (static_cast<unsigned>(a) << 16) | (static_cast<unsigned>(b) << 8) |
                 static_cast<unsigned>(c));
}

int connectFrom(in_addr_t from, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = from;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Held {
    int fd = -1;
    in_addr_t from = 0;
    bool waiting = false;  // for a reply
    size_t sentBytes = 0;  // of the unfinished post
    Clock::time_point sent;
    std::string reply;
};

struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0}, answered{0};
};

// Holds perAddress connections from each of count addresses, from the
// first'th on, until told to stop; with body > 0, each holding a post not
// yet whole.
void holdAddresses(int first, int count, int perAddress, int body, Shared& shared)
{
    std::atomic<bool>& stop = shared.stop;
    std::atomic<long>& opened = shared.opened;
    std::atomic<long>& answered = shared.answered;
    std::vector<Held> held(static_cast<size_t>(count * perAddress));
    for (size_t i = 0; i < held.size(); ++i) {
        const int a = first + static_cast<int>(i) / perAddress;
        held[i].from = loopback(1 + a / 250, a % 250, 1);
    }
    const int poller = ::epoll_create1(0);
    const std::string request =
        body > 0 ? "POST /ly.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: " +
                       std::to_string(body + 1) + "\r\n\r\n" + std::string(static_cast<size_t>(body), 'x')
                 : "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto open = [&](size_t i) {
        Held& h = held[i];
        h.fd = connectFrom(h.from, false);
        h.reply.clear();
        h.waiting = false;
        h.sentBytes = 0;
        h.sent = Clock::now() - std::chrono::seconds(4);
        if (h.fd < 0)
            return;
        ++opened;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, h.fd, &e);
    };
    auto closeHeld = [&](Held& h) {
        ::close(h.fd);
        h.fd = -1;
    };
    std::vector<epoll_event> events(4096);
    auto lastRound = Clock::now() - std::chrono::seconds(1);
    while (!stop) {
        const auto now = Clock::now();
        if (now - lastRound >= std::chrono::milliseconds(100)) {
            lastRound = now;
            for (size_t i = 0; i < held.size(); ++i) {
                Held& h = held[i];
                if (h.fd < 0)
                    open(i);
                if (body > 0) {
                    // What the socket takes now, until the post but its last byte is out.
                    if (h.fd >= 0 && h.sentBytes < request.size()) {
                        const ssize_t n = ::send(h.fd, request.data() + h.sentBytes, request.size() - h.sentBytes,
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n > 0)
                            h.sentBytes += static_cast<size_t>(n);
                        else if (errno != EAGAIN && errno != ENOTCONN)
                            closeHeld(h);
                    }
                    continue;
                }
                if (h.fd >= 0 && !h.waiting && now - h.sent >= std::chrono::seconds(4)) {
                    h.waiting = ::send(h.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(request.size());
                    h.sent = now;
                    if (!h.waiting && errno != EAGAIN && errno != ENOTCONN)
                        closeHeld(h);
                }
            }
        }
        const int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 50);
        for (int k = 0; k < n; ++k) {
            Held& h = held[events[static_cast<size_t>(k)].data.u64];
            if (h.fd < 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(h.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                h.reply.append(buffer, static_cast<size_t>(got));
                if (replyWhole(h.reply)) {
                    ++answered;
                    h.waiting = false;
                    h.reply.clear();
                }
                continue;
            }
            if (got < 0 && errno == EAGAIN)
                continue;
            closeHeld(h);  // closed by the service: open again at the next round
        }
    }
    for (Held& h : held)
        if (h.fd >= 0)
            ::close(h.fd);
    ::close(poller);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_service_hold PORT PID [--addresses N] [--per-address N] [--seconds S]\n");
        return 2;
    }
    port = std::atoi(argv[1]);
    const long pid = std::atol(argv[2]);
    int addresses = 320;
    int perAddress = 64;
    int seconds = 10;
    int body = 0;
    readIntOptions(
        argc, argv, 3,
        {{"--addresses", &addresses}, {"--per-address", &perAddress}, {"--seconds", &seconds}, {"--body", &body}});
    // The holder needs a descriptor a connection, beyond the service's budget.
    raiseFileLimit();
    const long idleKiB = statusKiB(pid, "VmRSS");

    // Shared with the children, which hold the connections.
    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) Shared;
    constexpr int kPerChild = 4000;
    const int addressesPerChild = std::max(1, kPerChild / std::max(1, perAddress));
    std::vector<pid_t> children;
    for (int first = 0; first < addresses; first += addressesPerChild) {
        const pid_t child = ::fork();
        if (child == 0) {
            holdAddresses(first, std::min(addressesPerChild, addresses - first), perAddress, body, *shared);
            std::_Exit(0);
        }
        children.push_back(child);
    }

    // Let the hold build up, then probe from a fresh address each time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<double> probes;
    int failed = 0;
    long peakHeld = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const std::string probe =
        "GET /softconn.aspx?action=gettxlist&code=482913650271 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
        "close\r\n\r\n";
    for (int p = 0; Clock::now() < end; ++p) {
        const auto start = Clock::now();
        const int fd = connectFrom(loopback(200 + p / 62500, (p / 250) % 250, 1 + p % 250), true);
        bool ok = false;
        if (fd >= 0) {
            timeval timeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string reply;
            if (::send(fd, probe.data(), probe.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(probe.size())) {
                char buffer[4096];
                ssize_t n = 0;
                while (!replyWhole(reply) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    reply.append(buffer, static_cast<size_t>(n));
            }
            ok = reply.rfind("HTTP/1.1 200", 0) == 0 && replyWhole(reply);
            ::close(fd);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ok)
            probes.push_back(ms);
        else
            ++failed;
        peakHeld = std::max(peakHeld, statusKiB(pid, "VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    shared->stop = true;
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    const long opened = shared->opened, answered = shared->answered;
    const double med = median(probes);
    if (body > 0) {
        // The service is one of its own for this hold: its peak is the hold's.
        const long peakKiB = statusKiB(pid, "VmHWM");
        std::printf(
            "hold: %d addresses x %d connections each holding %d of %d body bytes (%ld opened in all); %zu probes; "
            "resident %ld MiB idle, %ld MiB at most while held (sampled), VmHWM %ld MiB\n",
            addresses, perAddress, body, body + 1, opened, probes.size() + static_cast<size_t>(failed), idleKiB / 1024,
            peakHeld / 1024, peakKiB / 1024);
        const std::string load = std::to_string(addresses * perAddress) + " connections each holding " +
                                 std::to_string(body) + " of " + std::to_string(body + 1) + " body bytes";
        printFigure("service probe median from a fresh address, " + load, formatMs(med), "50 ms", med / 50.0, "<= 1",
                    med <= 50 && !probes.empty());
        printFigure("service probes failed, " + load, std::to_string(failed), "0", failed, "0", failed == 0);
        const double peakMB = static_cast<double>(peakKiB) * 1024 / 1e6;
        printFigure("service resident peak, " + load, std::to_string(static_cast<long>(peakMB)) + " MB", "300 MB",
                    peakMB / 300, "<= 1", peakMB <= 300);
        return 0;
    }
    // The service closes what is left within its idle time, then gives the
    // memory back.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const long afterKiB = statusKiB(pid, "VmRSS");

    std::printf(
        "hold: %d addresses x %d kept-alive connections (%ld opened in all, %ld requests answered); %zu probes; "
        "resident %ld MiB idle, %ld MiB at most while held, %ld MiB 7 s after\n",
        addresses, perAddress, opened, answered, probes.size() + static_cast<size_t>(failed), idleKiB / 1024,
        peakHeld / 1024, afterKiB / 1024);
    const std::string load = std::to_string(addresses) + " addresses x " + std::to_string(perAddress) + " held";
    printFigure("service probe median from a fresh address, " + load, formatMs(med), "50 ms", med / 50.0, "<= 1",
                med <= 50 && !probes.empty());
    printFigure("service probes failed, " + load, std::to_string(failed), "0", failed, "0", failed == 0);
    const double grown = static_cast<double>(afterKiB - idleKiB) / 1024;
    printFigure("service resident growth 7 s after the hold, " + load,
                std::to_string(static_cast<long>(grown)) + " MiB", "idle " + std::to_string(idleKiB / 1024) + " MiB",
                grown / 20, "<= 20 MiB", grown <= 20);
    return 0;
}
