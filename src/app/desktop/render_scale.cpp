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
    sinceStepUp_ = step < step_ ? std::optional<double>(0) : std::nullopt;
    step_ = step;
    return true;
}

bool RenderScaleGovernor::frame(double seconds) {
    if (fixed_ || !(seconds >= 0)) return false;
    window_[std::size_t(inWindow_++)] = seconds;
    if (inWindow_ < kWindowFrames) return false;
    inWindow_ = 0;
    const double windowSeconds = std::accumulate(window_.begin(), window_.end(), 0.0);
    // The median, so one frame held up by something else on the machine moves nothing.
    std::nth_element(window_.begin(), window_.begin() + kWindowFrames / 2, window_.end());
    const double median = window_[kWindowFrames / 2];
    for (auto& s : seen_)
        if (s) s->age += windowSeconds;
    seen_[step_] = Seen{median, 0};

    if (median > budget_ * kLongFrame) {
        // Soon after a step up: that step did not fit, so the next try waits longer.
        if (sinceStepUp_) wait_ = std::min(wait_ * 2, kLongestWaitSeconds);
        sinceStepUp_.reset();
        withinBudgetFor_ = 0;
        // The step above ran no slower: this one only blurs the view.
        if (const auto above = step_ > 0 ? recent(step_ - 1) : std::nullopt;
            above && median >= *above * kWorthwhile)
            return moveTo(step_ - 1);
        // The step below did not run faster when last tried.
        if (const auto below = recent(step_ + 1); below && *below >= median * kWorthwhile) return false;
        return step_ + 1 < kSteps.size() && moveTo(step_ + 1);
    }
    if (sinceStepUp_ && (*sinceStepUp_ += windowSeconds) >= kStepUpHeldSeconds) {
        sinceStepUp_.reset();
        wait_ = kFirstWaitSeconds;
    }
    withinBudgetFor_ += windowSeconds;
    if (step_ == 0 || withinBudgetFor_ < wait_) return false;
    return moveTo(step_ - 1);
}

} // namespace throng
