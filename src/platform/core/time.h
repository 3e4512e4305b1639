#pragma once
// Game time, kept in integer nanoseconds so that timed calls fall on the frame a person would
// count to (0.3 s at 1/60 s per frame is due after exactly 18 frames).

#include <cstdint>

namespace throng {

class Time {
public:
    // Scales game time; 0.5 is slow motion, 0 stops it. Unscaled time always advances.
    float timeScale = 1.0f;
    // A long stall (a debugger, a slow load) counts as at most this much time.
    float maxDeltaTime = 1.0f / 3.0f;

    float deltaTime() const { return deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double time() const { return double(now_) * 1e-9; }
    double unscaledTime() const { return double(unscaledNow_) * 1e-9; }
    std::int64_t nowNanoseconds() const { return now_; }
    std::int64_t frameCount() const { return frameCount_; }

    static std::int64_t toNanoseconds(double seconds) {
        return std::int64_t(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5));
    }
    // Rounded frame times add up a few nanoseconds short of a whole time; anything within this
    // counts as reached.
    static constexpr std::int64_t tolerance = 1000;
    bool reached(std::int64_t due) const { return now_ >= due - tolerance; }

private:
    friend class World;
    // Advances by one frame of the given real duration; returns the scaled step.
    std::int64_t advance(double frameSeconds);

    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    std::int64_t now_ = 0;
    std::int64_t unscaledNow_ = 0;
    std::int64_t frameCount_ = 0;
};

} // namespace throng
