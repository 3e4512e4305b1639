/*
 * Reads either the fixed clock or the system time shifted to local time.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

namespace throng {

namespace {
// 100-ns ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t unixEpochTicks = 621'355'968'000'000'000;
} // namespace

std::int64_t LocalClock::nowTicks() {
    if (fixed_) {
        // The first read gives the start itself: from 100 with step 10, reads give 100, then 110.
        const std::int64_t now = *fixed_;
        *fixed_ += stepPerRead_;
        return now;
    }
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    std::time_t seconds = std::time_t(ns / 1'000'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is in seconds: UTC+1 adds 3600 * 10,000,000 ticks.
    return unixEpochTicks + ns / 100 + std::int64_t(local.tm_gmtoff) * ticksPerSecond;
}

} // namespace throng
