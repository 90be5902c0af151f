// The reference service under a flood, with its per-client limits off so
// that its lanes alone must hold: connections that send nothing (opened again
// as the service closes them) and logins kept in flight at once, while a
// probe asks for a purchase list every 20 ms on a connection of its own.
// Figures: the probe's median time and failures, and the service's resident
// peak (VmHWM) over its whole run.
// Usage: bench_service_flood PORT PID [--idle N] [--logins N] [--seconds S]
#include "bench/figures.h"
#include "bench/loadclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int port = 0;

int connectTo(bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One kept connection: idle ones never send; login ones send their request
// once writable and read until the service closes or the reply is whole.
struct Slot {
    int fd = -1;
    bool login = false;
    bool sent = false;
    std::string reply;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_service_flood PORT PID [--idle N] [--logins N] [--seconds S]\n");
        return 2;
    }
    port = std::atoi(argv[1]);
    const long pid = std::atol(argv[2]);
    int idle = 1000;
    int logins = 1000;
    int seconds = 10;
    readIntOptions(argc, argv, 3, {{"--idle", &idle}, {"--logins", &logins}, {"--seconds", &seconds}});
    raiseFileLimit();

    std::atomic<bool> stop{false};
    std::atomic<long> hashed{0}, refused{0}, loginFailed{0}, reconnects{0};
    std::thread flood([&] {
        std::vector<Slot> slots(static_cast<size_t>(idle + logins));
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i].login = static_cast<int>(i) >= idle;
        const std::string request =
            "GET /softconn.aspx?action=login&code=1&username=nobody&password=guess HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
        std::vector<pollfd> polled(slots.size());
        while (!stop) {
            for (size_t i = 0; i < slots.size(); ++i) {
                Slot& s = slots[i];
                if (s.fd < 0) {
                    s.fd = connectTo(false);
                    s.sent = false;
                    s.reply.clear();
                    ++reconnects;
                }
                polled[i] = {s.fd, static_cast<short>(POLLIN | (s.login && !s.sent ? POLLOUT : 0)), 0};
            }
            if (::poll(polled.data(), polled.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < slots.size(); ++i) {
                Slot& s = slots[i];
                if (polled[i].revents == 0 || s.fd < 0)
                    continue;
                if (s.login && !s.sent && (polled[i].revents & POLLOUT)) {
                    s.sent = ::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(request.size());
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    s.reply.append(buffer, static_cast<size_t>(n));
                if (n > 0 && !(s.login && replyWhole(s.reply)))
                    continue;
                if (s.login) {
                    if (s.reply.rfind("HTTP/1.1 200", 0) == 0)
                        ++hashed;
                    else if (s.reply.rfind("HTTP/1.1 503", 0) == 0)
                        ++refused;
                    else
                        ++loginFailed;
                }
                ::close(s.fd);
                s.fd = -1;
            }
        }
        for (Slot& s : slots)
            if (s.fd >= 0)
                ::close(s.fd);
    });

    // Let the flood build up, then probe.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> probes;
    int failed = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const std::string probe =
        "GET /softconn.aspx?action=getlist&code=482913650271&page=1 HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const int fd = connectTo(true);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    flood.join();

    const double med = median(probes);
    const long peak = statusKiB(pid, "VmHWM");
    std::printf(
        "flood: %d idle connections (%ld opened in all), %d logins in flight: %ld hashed, %ld refused "
        "at once (503), %ld otherwise failed; %zu probes\n",
        idle, reconnects.load(), logins, hashed.load(), refused.load(), loginFailed.load(),
        probes.size() + static_cast<size_t>(failed));
    const std::string load = std::to_string(idle) + " idle + " + std::to_string(logins) + " logins, limits off";
    printFigure("service getlist probe median, " + load, formatMs(med), "50 ms", med / 50.0, "<= 1", med <= 50);
    printFigure("service getlist probes failed, " + load, std::to_string(failed), "0", failed, "0", failed == 0);
    printFigure("service resident peak, " + load, std::to_string(peak / 1024) + " MiB", "300 MiB",
                static_cast<double>(peak) / (300 * 1024), "<= 1", peak > 0 && peak <= 300 * 1024);
    return 0;
}
