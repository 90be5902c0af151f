#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorrin {

class Store;

// A token bucket per key (a client address, a user name): a burst of
// `burst` requests, then `perMinute` a minute. The number of keys kept is
// bounded; when it is reached, the keys back at a full bucket are forgotten,
// and if that frees nothing, all are.
class RateLimit final {
public:
    RateLimit(double burst, double perMinute, std::size_t maxKeys = 100'000);

    // Takes one request's token; false when the key has none left.
    bool take(const std::string& key);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };

    double burst_;
    double perSecond_;
    std::size_t maxKeys_;
    std::mutex lock_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The login and registration limits: attempts a minute per client address
// and per user name. On a database that several
// instances share (PostgreSQL) they are counted in it, so that the limits
// hold for the instances together; otherwise in memory. Safe from any thread;
// on a shared store take() is a database call.
class LoginLimits final {
public:
    LoginLimits(Store& store, int perAddress, int perName);

    // Takes one attempt; false when the address or the name has none left.
    bool take(const std::string& address, const std::string& name);
    // Whether take() asks the database.
    bool isShared() const;

private:
    Store& store_;
    int perAddress_;
    int perName_;
    RateLimit addresses_;
    RateLimit names_;
};

}  // namespace quorrin
