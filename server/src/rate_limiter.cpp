/*
 * Limits requests per key with token buckets: admit drops idle buckets, refills the key's own for
 * the time passed, then takes a token or returns the wait.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace throng::server {

int RateLimiter::admit(const std::string& key, Time now) {
    // A rate of zero or less turns the limit off and keeps the divisions by rate_ below from
    // meeting zero.
    if (rate_ <= 0) return 0;
    std::lock_guard lock(mutex_);
    forgetIdle(now);
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
    Bucket& bucket = it->second;
    if (!fresh) {
        double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        // The system clock may step back; negative time must not take tokens away.
        bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, elapsed) * rate_);
        bucket.updated = now;
    }
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return 0;
    }
    // With 0.25 tokens at a rate of 0.5, 0.75 / 0.5 = 1.5 rounds up to 2 seconds.
    return std::max(1, static_cast<int>(std::ceil((1 - bucket.tokens) / rate_)));
}

// A bucket that has refilled completely says nothing a fresh one would not.
void RateLimiter::forgetIdle(Time now) {
    auto full = std::chrono::duration<double>(burst_ / rate_);
    if (now - lastSweep_ < full) return;
    lastSweep_ = now;
    std::erase_if(buckets_, [&](const auto& entry) { return now - entry.second.updated >= full; });
}

} // namespace throng::server
