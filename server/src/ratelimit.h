#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorrin {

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

}  // namespace quorrin
