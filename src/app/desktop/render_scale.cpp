#include "app/desktop/render_scale.h"

#include <algorithm>
#include <numeric>

namespace throng {

void RenderScaleGovernor::fix(float scale) {
    fixed_ = true;
    fixedScale_ = std::clamp(scale, kLowestFixed, 1.0f);
}

std::optional<double> RenderScaleGovernor::recent(std::size_t step) const {
    if (step >= seen_.size() || !seen_[step] || seen_[step]->age > kRememberSeconds) return std::nullopt;
    return seen_[step]->median;
}

bool RenderScaleGovernor::moveTo(std::size_t step) {
    withinBudgetFor_ = 0;
    longWindows_ = 0;
    sinceStepUp_ = step < step_ ? std::optional<double>(0) : std::nullopt;
    step_ = step;
    return true;
}

namespace {

// The median, so one frame held up by something else on the machine moves nothing.
template <std::size_t N>
double medianOf(std::array<double, N> values) {
    std::nth_element(values.begin(), values.begin() + N / 2, values.end());
    return values[N / 2];
}

} // namespace

bool RenderScaleGovernor::frame(double seconds, double workSeconds) {
    if (fixed_ || !(seconds >= 0) || !(workSeconds >= 0)) return false;
    window_[std::size_t(inWindow_)] = seconds;
    work_[std::size_t(inWindow_++)] = workSeconds;
    if (inWindow_ < kWindowFrames) return false;
    inWindow_ = 0;
    const double windowSeconds = std::accumulate(window_.begin(), window_.end(), 0.0);
    const double median = medianOf(window_), work = medianOf(work_);
    for (auto& s : seen_)
        if (s) s->age += windowSeconds;
    seen_[step_] = Seen{work, 0};

    // The step above took no more work: this one only blurs the view, long frames or not.
    if (const auto above = step_ > 0 ? recent(step_ - 1) : std::nullopt;
        above && work >= *above * kWorthwhile)
        return moveTo(step_ - 1);
    if (median > budget_ * kLongFrame) {
        // Soon after a step up: that step did not fit, so the next try waits longer.
        if (sinceStepUp_) wait_ = std::min(wait_ * 2, kLongestWaitSeconds);
        sinceStepUp_.reset();
        withinBudgetFor_ = 0;
        // One long window may be the machine busy for a moment.
        if (++longWindows_ < kLongWindows) return false;
        longWindows_ = 0;
        // The step below did not take less work when last tried.
        if (const auto below = recent(step_ + 1); below && *below >= work * kWorthwhile) return false;
        return step_ + 1 < kSteps.size() && moveTo(step_ + 1);
    }
    longWindows_ = 0;
    if (sinceStepUp_ && (*sinceStepUp_ += windowSeconds) >= kStepUpHeldSeconds) {
        sinceStepUp_.reset();
        wait_ = kFirstWaitSeconds;
    }
    withinBudgetFor_ += windowSeconds;
    if (step_ == 0 || withinBudgetFor_ < wait_) return false;
    return moveTo(step_ - 1);
}

} // namespace throng
