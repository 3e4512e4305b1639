#pragma once
// The local clock: current local time in 100-nanosecond ticks counted from the start of year 1.
// A fixed clock (tests, headless runs) starts at a given tick and advances a small step on every
// read, as a real clock read a moment later would, and by the frame time each frame; so runs
// repeat exactly and objects created in one frame still draw different numbers.

#include <cstdint>
#include <optional>

namespace throng {

class LocalClock {
public:
    static constexpr std::int64_t ticksPerSecond = 10'000'000;
    // 2026-01-01 00:00 local, a plausible start for fixed runs.
    static constexpr std::int64_t defaultFixedStart = 638'712'864'000'000'000;

    void useRealTime() { fixed_.reset(); }
    void fix(std::int64_t startTicks = defaultFixedStart, std::int64_t stepPerRead = 10) {
        fixed_ = startTicks, stepPerRead_ = stepPerRead;
    }
    bool isFixed() const { return fixed_.has_value(); }

    std::int64_t nowTicks();
    void advanceFrame(std::int64_t frameNanoseconds) {
        if (fixed_) *fixed_ += frameNanoseconds / 100;
    }

private:
    std::optional<std::int64_t> fixed_;
    std::int64_t stepPerRead_ = 10;
};

} // namespace throng
