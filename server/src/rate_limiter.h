#pragma once
// A token bucket per session: `rate` requests a second on average, `burst` at once.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace throng::server {

class RateLimiter {
public:
    using Time = std::chrono::system_clock::time_point;

    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}

    // 0 when the request may go ahead, otherwise the seconds to wait (at least 1).
    int admit(const std::string& key, Time now);

private:
    struct Bucket {
        double tokens;
        Time updated;
    };
    void forgetIdle(Time now);

    double rate_;
    double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    Time lastSweep_{};
};

} // namespace throng::server
