#pragma once

#include "adaptivemutex.h"

#include "database.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorrin {

// How a store keeps its connections.
struct PoolOptions {
    int poolSize = 8;                        // connections open at most at once
    std::chrono::milliseconds idle{60'000};  // an unused connection is closed after this
    std::chrono::milliseconds wait{10'000};  // a call waits this long for a free connection
    // A server reached before that cannot be reached now is waited for this
    // long (it may be restarting) before the call fails.
    std::chrono::milliseconds reconnect{5'000};
};

// A small pool of database connections shared by threads: a call leases one
// for its duration. Idle connections close after a while; one whose server
// dropped it is closed instead of given back.
class ConnectionPool final {
public:
    using Opener = std::function<std::unique_ptr<DbConnection>()>;
    // A server may restart: when it was reached once, opening is retried for
    // a while (retryOpen); a server never reached is said to be so at once.
    ConnectionPool(PoolOptions options, Opener open, bool retryOpen);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection taken from the pool for one call.
    class Lease final {
    public:
        explicit Lease(ConnectionPool& pool);
        // Takes a connection only if one is idle or may be opened now:
        // never waits for one in use. held() tells.
        Lease(ConnectionPool& pool, std::try_to_lock_t);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        DbConnection& operator*() const { return *c_; }
        bool held() const { return c_ != nullptr; }
        // Closes the connection when the lease ends, instead of giving it back.
        void drop() { keep_ = false; }

    private:
        // An idle connection, or a new one while the pool has room; false
        // when neither. May unlock the guard while it opens one.
        bool take(std::unique_lock<AdaptiveMutex>& guard);

        ConnectionPool& pool_;
        std::unique_ptr<DbConnection> c_;
        bool keep_ = true;
    };

    // Closes the idle connections: those unused for the idle time, or all.
    void closeIdle(bool all);
    // Connections open now, in use or idle.
    int openConnections();

private:
    std::unique_ptr<DbConnection> open();
    void giveBack(std::unique_ptr<DbConnection> c, bool keep);

    PoolOptions options_;
    Opener opener_;
    bool retryOpen_;
    std::atomic<bool> reached_{false};  // a connection was opened once

    AdaptiveMutex lock_;
    std::condition_variable_any changed_;              // a connection was given back or closed
    std::condition_variable_any closerWake_;           // the pool is closing
    std::vector<std::unique_ptr<DbConnection>> idle_;  // the last given back at the end
    int open_ = 0;                                     // idle or leased
    bool closing_ = false;
    std::thread idleCloser_;
};

}  // namespace quorrin
