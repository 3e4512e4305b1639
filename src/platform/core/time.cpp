/*
 * Advances game time by one clamped frame, taking deltaTime_ from the same rounded nanoseconds
 * that are added to now_.
 */
#include "platform/core/time.h"

#include <algorithm>

namespace throng {

std::int64_t Time::advance(double frameSeconds) {
    const double unscaled = std::clamp(frameSeconds, 0.0, double(maxDeltaTime));
    // A negative timeScale counts as 0, so game time never runs backwards.
    const std::int64_t scaled = toNanoseconds(unscaled * double(std::max(timeScale, 0.0f)));
    unscaledDeltaTime_ = float(unscaled);
    deltaTime_ = float(double(scaled) * 1e-9);
    now_ += scaled;
    unscaledNow_ += toNanoseconds(unscaled);
    ++frameCount_;
    return scaled;
}

} // namespace throng
