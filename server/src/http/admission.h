#pragma once

#include "webserver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorrin {

class Connection;

// What the server lets in and keeps, for every I/O loop at once: the open
// connections against the budget and the caps per client address, the
// connections that wait for a request and those whose request is not yet
// whole (a list of each per loop, longest waiting first, the longest of all
// closed first when room or memory runs short), and the bytes those hold.
class Admission final {
public:
    Admission(ConnectionLimits l, size_t loops);

    const ConnectionLimits limits;
    // Set as the server drains: no connection is kept for another request.
    std::atomic<bool> draining{false};
    std::mutex drainLock;
    std::condition_variable allClosed;  // while draining, under drainLock
    // Every connection counts, from every loop: counted without a lock, so
    // that the loops do not queue for one.
    std::atomic<int> open{0};
    // Of those, the ones already told to close for room or memory: they still
    // count as open until their loop has closed them, but make room already.
    std::atomic<int> closing{0};
    std::mutex crowdLock;
    std::atomic<int> crowd{0};    // the most connections at once since memory was last given back
    std::atomic<int> trimAt{-1};  // give memory back once no more than this many are open; -1: no crowd
    // Per client address (by its limitKey, so an IPv6 client by its /64),
    // only where a cap applies: open connections, and those kept alive that
    // wait for a request.
    std::mutex addressLock;
    std::map<std::string, int> perAddress;
    std::map<std::string, int> keptPerAddress;
    struct Waiting {
        // Whole while it stands in its list: a connection that goes takes
        // itself out of it first, under the list's lock.
        Connection* connection;
        std::weak_ptr<Connection> alive;
        bool keptCounted;  // kept alive after a reply, and counted in keptPerAddress
        std::chrono::steady_clock::time_point since;
    };
    // The connections that wait for a request, a list per loop, each
    // longest waiting first: a loop mostly takes its own list's lock only.
    struct WaitingList {
        std::mutex lock;
        std::list<Waiting> list;
    };
    std::vector<std::unique_ptr<WaitingList>> waitingLists;  // one per loop
    // The connections whose request has begun and is not yet whole, listed
    // the same way from when they first waited for more of it, and the
    // bytes they hold, in all.
    std::vector<std::unique_ptr<WaitingList>> unfinishedLists;  // one per loop
    std::atomic<std::int64_t> heldBytes{0};

    // Whether the caps per address apply to a client: not to a trusted proxy.
    bool capped(const std::string& address) const { return !(limits.uncapped && limits.uncapped(address)); }
    // Counts a new connection; *crowded tells how many waiting ones to close
    // to keep room for the next.
    bool admit(const std::string& address, bool capped, int* crowded);
    void release(const std::string& address, bool capped, bool closedForRoom);
    // Whether a connection that has been answered may wait for another request.
    bool mayKeep(const std::string& address, bool capped);
    // Waits until no connection is open (while draining), or the time is up.
    void waitAllClosed(std::chrono::milliseconds timeout);
    static constexpr int kTrimAfter = 1024;

    // The waiting connections: each a list of its loop's, the longest
    // waiting closed first for room; and the unfinished requests' bytes.
    bool startWaiting(const std::shared_ptr<Connection>& c, bool kept);
    void stopWaiting(Connection& c);
    void uncountKept(const std::string& address);
    static WaitingList* longestWaiting(const std::vector<std::unique_ptr<WaitingList>>& lists);
    void closeLongestWaiting(size_t count);
    void hold(const std::shared_ptr<Connection>& c, size_t bytes, bool first);
    void stopHolding(Connection& c);
    void closeLongestUnfinished();

private:
    void countClosed();
    void closeForRoom(std::shared_ptr<Connection> c, std::vector<std::shared_ptr<Connection>>& closingNow);
};

}  // namespace quorrin
