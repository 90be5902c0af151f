#include "ratelimit.h"

#include "store.h"

#include <algorithm>

namespace quorrin {

RateLimit::RateLimit(double burst, double perMinute, std::size_t maxKeys)
    : burst_(burst), perSecond_(perMinute / 60.0), maxKeys_(maxKeys)
{}

bool RateLimit::take(const std::string& key)
{
    const auto now = Clock::now();
    const auto refilled = [&](const Bucket& b) {
        return std::min(burst_, b.tokens + std::chrono::duration<double>(now - b.at).count() * perSecond_);
    };
    const std::lock_guard<std::mutex> guard(lock_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) {
            std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second) >= burst_; });
            if (buckets_.size() >= maxKeys_)
                buckets_.clear();
        }
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = refilled(b);
    b.at = now;
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

LoginLimits::LoginLimits(Store& store, int perAddress, int perName)
    : store_(store),
      perAddress_(perAddress),
      perName_(perName),
      addresses_(perAddress, perAddress),
      names_(perName, perName)
{}

bool LoginLimits::isShared() const
{
    return store_.isShared();
}

bool LoginLimits::take(const std::string& address, const std::string& name)
{
    if (isShared())
        return store_.takeAttempt({{"address " + address, perAddress_}, {"name " + name, perName_}});
    return addresses_.take(address) && names_.take(name);
}

}  // namespace quorrin
