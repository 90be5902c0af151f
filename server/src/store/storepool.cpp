#include "storepool.h"

#include <algorithm>
#include <iterator>

namespace quorrin {

ConnectionPool::ConnectionPool(PoolOptions options, Opener open, bool retryOpen)
    : options_(options), opener_(std::move(open)), retryOpen_(retryOpen)
{
    options_.poolSize = std::max(1, options_.poolSize);
    if (options_.idle.count() > 0)
        idleCloser_ = std::thread([this] {
            std::unique_lock<AdaptiveMutex> guard(lock_);
            while (!closing_) {
                closerWake_.wait_for(guard, std::clamp(options_.idle / 4, std::chrono::milliseconds(10),
                                                       std::chrono::milliseconds(5000)));
                if (closing_)
                    break;
                guard.unlock();
                closeIdle(false);
                guard.lock();
            }
        });
}

ConnectionPool::~ConnectionPool()
{
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        closing_ = true;
    }
    closerWake_.notify_all();
    if (idleCloser_.joinable())
        idleCloser_.join();
    closeIdle(true);
}

int ConnectionPool::openConnections()
{
    const std::lock_guard<AdaptiveMutex> guard(lock_);
    return open_;
}

std::unique_ptr<DbConnection> ConnectionPool::open()
{
    const auto deadline = std::chrono::steady_clock::now() + options_.reconnect;
    for (;;) {
        try {
            std::unique_ptr<DbConnection> c = opener_();
            reached_ = true;
            return c;
        } catch (const StoreError&) {
            if (!reached_ || !retryOpen_ || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ConnectionPool::giveBack(std::unique_ptr<DbConnection> c, bool keep)
{
    if (keep)
        c->lastUsed = std::chrono::steady_clock::now();
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        if (keep)
            idle_.push_back(std::move(c));
        else
            --open_;
    }
    changed_.notify_one();
    // A dropped connection closes here, outside the lock.
}

void ConnectionPool::closeIdle(bool all)
{
    std::vector<std::unique_ptr<DbConnection>> closing;
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        const auto before = std::chrono::steady_clock::now() - options_.idle;
        // The least recently used are at the front.
        auto keepFrom = idle_.begin();
        while (keepFrom != idle_.end() && (all || (*keepFrom)->lastUsed <= before))
            ++keepFrom;
        std::move(idle_.begin(), keepFrom, std::back_inserter(closing));
        idle_.erase(idle_.begin(), keepFrom);
        open_ -= static_cast<int>(closing.size());
    }
    if (!closing.empty())
        changed_.notify_all();
}

bool ConnectionPool::Lease::take(std::unique_lock<AdaptiveMutex>& guard)
{
    if (!pool_.idle_.empty()) {
        c_ = std::move(pool_.idle_.back());
        pool_.idle_.pop_back();
    } else if (pool_.open_ < pool_.options_.poolSize) {
        ++pool_.open_;
        guard.unlock();
        try {
            c_ = pool_.open();
        } catch (...) {
            guard.lock();
            --pool_.open_;
            pool_.changed_.notify_one();
            throw;
        }
    } else {
        return false;
    }
    c_->committing = false;
    return true;
}

ConnectionPool::Lease::Lease(ConnectionPool& pool) : pool_(pool)
{
    std::unique_lock<AdaptiveMutex> guard(pool_.lock_);
    const auto deadline = std::chrono::steady_clock::now() + pool_.options_.wait;
    while (!take(guard))
        if (pool_.changed_.wait_until(guard, deadline) == std::cv_status::timeout && pool_.idle_.empty() &&
            pool_.open_ >= pool_.options_.poolSize)
            throw StoreError("wait for a database connection: all are in use");
}

ConnectionPool::Lease::Lease(ConnectionPool& pool, std::try_to_lock_t) : pool_(pool)
{
    std::unique_lock<AdaptiveMutex> guard(pool_.lock_);
    take(guard);
}

ConnectionPool::Lease::~Lease()
{
    if (c_)
        pool_.giveBack(std::move(c_), keep_);
}

}  // namespace quorrin
