/*
 * Limits requests with token buckets that are refilled by arithmetic when looked at, so no timer
 * runs. LoginLimits puts its login rules on top, counting in the store when that is shared and in
 * three buckets otherwise. A login calls takeLogin() before the password is checked and failed()
 * after a wrong one; only failed() adds to the failure counts.
 */
#include "ratelimit.h"

#include "store.h"

#include <algorithm>

namespace quorrin {

RateLimit::RateLimit(double burst, double perMinute, std::size_t maxKeys)
    : burst_(burst), perSecond_(perMinute / 60.0), maxKeys_(maxKeys)
{}

double RateLimit::refilled(const Bucket& b, Clock::time_point now) const
{
    // At 20 a minute, a bucket left with 5 tokens holds 15 after 30 seconds, and 20 after 60,
    // capped at the burst.
    return std::min(burst_, b.tokens + std::chrono::duration<double>(now - b.at).count() * perSecond_);
}

bool RateLimit::take(const std::string& key)
{
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> guard(lock_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) {
            // A full bucket behaves like a new one, so dropping it loses nothing; clearing all
            // gives every key a fresh burst.
            std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second, now) >= burst_; });
            if (buckets_.size() >= maxKeys_)
                buckets_.clear();
        }
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = refilled(b, now);
    b.at = now;
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimit::has(const std::string& key)
{
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = buckets_.find(key);
    // An unknown key has its whole burst, and asking adds no bucket.
    return it == buckets_.end() || refilled(it->second, now) >= 1.0;
}

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kQuarterHourMs = 15 * kMinuteMs;

}  // namespace

LoginLimits::LoginLimits(Store& store) : store_(store) {}

bool LoginLimits::isShared() const
{
    return store_.isShared();
}

bool LoginLimits::takeLogin(const std::string& address, const std::string& name)
{
    if (isShared()) {
        // Both counts must be reached to refuse, so the address is looked up only once the name
        // has had its failures.
        if (store_.recentAttempts("failed name " + name, kMinuteMs) >= kFailuresPerName &&
            store_.recentAttempts("failed address " + address, kQuarterHourMs) >= kFailuresPerAddress)
            return false;
        return store_.takeAttempt({{"address " + address, kAttemptsPerAddress}});
    }
    // has() spends nothing, and a login refused here costs the address no attempt.
    if (!nameFailures_.has(name) && !addressFailures_.has(address))
        return false;
    return attempts_.take(address);
}

bool LoginLimits::takeRegistration(const std::string& address)
{
    if (isShared())
        return store_.takeAttempt({{"address " + address, kAttemptsPerAddress}});
    return attempts_.take(address);
}

void LoginLimits::failed(const std::string& address, const std::string& name)
{
    if (isShared())
        return store_.addAttempts({"failed name " + name, "failed address " + address});
    // The results are ignored: an empty bucket just stays empty, which is what takeLogin() looks
    // for.
    nameFailures_.take(name);
    addressFailures_.take(address);
}

}  // namespace quorrin
