#pragma once
// The 3D view's render scale: the share of the window's pixels, each way, that the scene is drawn
// at before it is stretched over the window (the screen interface is always drawn at full
// resolution). The governor picks it from the frames' times: a step down once frames have run
// long for two windows running, a step up once they have run within the frame budget for a
// while. A step up that makes frames run long again soon after is taken back, and the next try
// waits twice as long, so a scale that just fits is not left and retaken every few frames.
// Stretching the picture has a cost of its own, so each step is judged by the work its frames
// took (the process's processor time, which a busy machine's waits do not lengthen): where a
// lower step did not lessen the work, the governor goes back above it and stays there.

#include <array>
#include <cstddef>
#include <optional>

namespace throng {

class RenderScaleGovernor {
public:
    // Full resolution first; the last is the lowest the view goes.
    static constexpr std::array<float, 5> kSteps{1.0f, 0.85f, 0.7f, 0.6f, 0.5f};
    static constexpr int kWindowFrames = 20;          // frames judged together, by their median
    static constexpr double kLongFrame = 1.05;        // a median above this share of the budget is long
    static constexpr double kFirstWaitSeconds = 2.0;  // within budget this long before a step up
    static constexpr double kLongestWaitSeconds = 32; // the wait doubles after a failed step up
    static constexpr double kStepUpHeldSeconds = 4.0; // a step up that held this long has fitted
    static constexpr int kLongWindows = 2;            // long windows running before a step down
    static constexpr double kWorthwhile = 0.95;       // a lower step must bring the work under this share
    static constexpr double kRememberSeconds = 32;    // how long a step's frame time is trusted
    static constexpr float kLowestFixed = 0.25f;      // the lowest scale fix() takes

    explicit RenderScaleGovernor(double frameBudgetSeconds = 1.0 / 60.0) : budget_(frameBudgetSeconds) {}

    float scale() const { return fixed_ ? fixedScale_ : kSteps[step_]; }
    // A scale chosen by hand (within kLowestFixed to 1); frame times then change nothing.
    void fix(float scale);
    bool fixed() const { return fixed_; }

    // One frame's wall time, from the start of its step to the start of the next frame's, and the
    // processor time the frame's work took (on every thread). True when the scale changed.
    bool frame(double seconds, double workSeconds);
    // A frame whose work took all of its time, as on an idle machine with one core.
    bool frame(double seconds) { return frame(seconds, seconds); }

private:
    struct Seen {
        double median = 0; // s of work a frame, of the last window at a step
        double age = 0;    // s of frames since
    };
    // The last median work seen at a step, unless it is too old to go by.
    std::optional<double> recent(std::size_t step) const;
    bool moveTo(std::size_t step);

    double budget_;
    std::size_t step_ = 0;
    bool fixed_ = false;
    float fixedScale_ = 1;
    std::array<double, kWindowFrames> window_{};
    std::array<double, kWindowFrames> work_{};
    int inWindow_ = 0;
    int longWindows_ = 0; // long windows running at this step
    std::array<std::optional<Seen>, kSteps.size()> seen_{};
    double withinBudgetFor_ = 0;        // s of frames within budget since the last change
    double wait_ = kFirstWaitSeconds;   // s within budget before the next step up
    std::optional<double> sinceStepUp_; // s since the last step up, until it has held
};

} // namespace throng
