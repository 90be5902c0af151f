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
    // Whether the key has a token now; takes none.
    bool has(const std::string& key);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    double refilled(const Bucket& b, Clock::time_point now) const;

    double burst_;
    double perSecond_;
    std::size_t maxKeys_;
    std::mutex lock_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The login and registration limits. Guessing is bounded, yet nobody can
// lock a user out by guessing at their name: a failed login counts against
// the name and the address it came from, and a name that has had its
// failures a minute is closed only to the addresses that have been guessing
// (their failures in a quarter of an hour); an address that has not been
// guessing may try it, and the right password gets in. Every attempt counts
// against its address. On a database that several instances share
// (PostgreSQL) they are counted in it, so that the limits hold for the
// instances together; otherwise in memory. Safe from any thread; on a shared
// store each call is a database call.
class LoginLimits final {
public:
    // A client address stays far below these; guessing does not.
    static constexpr int kAttemptsPerAddress = 20;  // a minute, logins and registrations
    static constexpr int kFailuresPerName = 10;     // a minute, before the name closes to guessing addresses
    static constexpr int kFailuresPerAddress = 2;   // in a quarter of an hour, and the address is guessing

    explicit LoginLimits(Store& store);

    // Takes one login attempt; false when the address has none left, or the
    // name has had its failures and the address has been guessing.
    bool takeLogin(const std::string& address, const std::string& name);
    // Takes one registration attempt; false when the address has none left.
    bool takeRegistration(const std::string& address);
    // A login that failed (no such name, or the wrong password).
    void failed(const std::string& address, const std::string& name);
    // Whether the calls ask the database.
    bool isShared() const;

private:
    Store& store_;
    RateLimit attempts_{kAttemptsPerAddress, kAttemptsPerAddress};  // per address
    RateLimit nameFailures_{kFailuresPerName, kFailuresPerName};
    RateLimit addressFailures_{kFailuresPerAddress, kFailuresPerAddress / 15.0};
};

}  // namespace quorrin
