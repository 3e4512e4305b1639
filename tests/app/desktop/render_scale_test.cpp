// The render scale follows the frame times: down when frames run long, back up when there is room,
// settling on the largest scale that fits instead of hopping between two, and staying up where a
// lower scale does not pay for its stretch.

#include "app/desktop/render_scale.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace throng {
namespace {

constexpr double kBudget = 1.0 / 60.0;

// A frame costs a fixed part, a part that grows with the pixels drawn (the scale squared) and,
// below scale 1, the stretch of the picture over the window.
struct Load {
    double fixedMs;
    double fullScaleMs; // the pixel part at scale 1
    double stretchMs = 0;
    double at(float scale) const {
        return (fixedMs + fullScaleMs * double(scale) * double(scale) + (scale < 1 ? stretchMs : 0)) * 1e-3;
    }
};

struct Played {
    float finalScale = 1;
    int changes = 0;
    int frames = 0;
    std::map<float, int> framesAt;
};

// Milliseconds a frame waits for a processor on a busy machine, by frame number: wall time that
// is not the frame's work.
using Waits = std::function<double(int frame)>;

Played play(RenderScaleGovernor& governor, const Load& load, double seconds, const Waits& waits = {}) {
    Played run;
    for (double t = 0; t < seconds;) {
        const double work = load.at(governor.scale());
        const double frame = work + (waits ? waits(run.frames) * 1e-3 : 0);
        t += frame;
        ++run.frames;
        ++run.framesAt[governor.scale()];
        if (governor.frame(frame, work)) ++run.changes;
    }
    run.finalScale = governor.scale();
    return run;
}

TEST(RenderScale, SettlesOnTheLargestScaleThatHoldsTheFrameRate) {
    struct Case {
        const char* name;
        Load load;
        float settles;
    } cases[] = {
        {"light: full resolution", {4, 8}, 1.0f},
        {"fits at 0.85 only", {6, 12}, 0.85f}, // 6 + 12 * 0.72 = 14.7 ms; at 1: 18 ms
        {"fits at 0.6 only", {8, 20}, 0.6f},   // 8 + 20 * 0.36 = 15.2 ms; at 0.7: 17.8 ms
        {"too heavy: the lowest", {20, 20}, RenderScaleGovernor::kSteps.back()},
        {"too heavy, every step a gain: the lowest", {12, 16, 1}, RenderScaleGovernor::kSteps.back()},
        {"too heavy, the stretch costs what a step saves: full", {20, 8, 5}, 1.0f},
    };
    for (const Case& c : cases) {
        RenderScaleGovernor governor(kBudget);
        const Played run = play(governor, c.load, 60);
        EXPECT_FLOAT_EQ(run.finalScale, c.settles) << c.name;
        // Tries of another step come ever more rarely: a few over a minute, each one window.
        EXPECT_LE(run.changes, 16) << c.name;
        const double framesAtTheEnd = run.framesAt.at(c.settles);
        EXPECT_GT(framesAtTheEnd, 0.8 * run.frames)
            << c.name << ": under 80 % of the frames at " << c.settles;
    }
}

TEST(RenderScale, ComesBackUpWhenTheLoadGoes) {
    RenderScaleGovernor governor(kBudget);
    play(governor, {20, 20}, 10);
    EXPECT_FLOAT_EQ(governor.scale(), RenderScaleGovernor::kSteps.back());
    play(governor, {3, 6}, 30);
    EXPECT_FLOAT_EQ(governor.scale(), 1.0f);
}

TEST(RenderScale, OneSlowFrameInAWindowChangesNothing) {
    RenderScaleGovernor governor(kBudget);
    for (int i = 0; i < 600; ++i)
        EXPECT_FALSE(governor.frame(i % 10 == 0 ? 0.1 : 0.010)) << "frame " << i;
    EXPECT_FLOAT_EQ(governor.scale(), 1.0f);
}

TEST(RenderScale, ABusyMachineStepsDownOnlyWhereALowerScaleLessensTheWork) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> spread(0, 1);
    struct Case {
        const char* name;
        Load load;
        Waits waits;
        float settles;
        double share; // of the frames at the scale it settles on, at least
    } cases[] = {
        // Another process takes the processor for 0 to 20 ms a frame; the stretch costs what a
        // lower scale saves, so no step below full resolution takes less work.
        {"random waits, no step a gain", {6, 4, 5}, [&](int) { return 20 * spread(random); }, 1.0f, 0.9},
        {"steady waits, no step a gain", {8, 6, 6}, [](int) { return 12.0; }, 1.0f, 0.9},
        // One window in two runs long: never two running, so nothing steps down.
        {"every other window long", {4, 8}, [](int frame) { return frame / 20 % 2 ? 0.0 : 20.0; }, 1.0f, 1.0},
        // Every step is a gain and the frames run long: down to the lowest, waits or not.
        {"random waits, every step a gain",
         {4, 30, 1},
         [&](int) { return 10 * spread(random); },
         RenderScaleGovernor::kSteps.back(),
         0.8},
    };
    for (const Case& c : cases) {
        RenderScaleGovernor governor(kBudget);
        const Played run = play(governor, c.load, 60, c.waits);
        EXPECT_FLOAT_EQ(run.finalScale, c.settles) << c.name;
        const auto at = run.framesAt.find(c.settles);
        EXPECT_GE(at == run.framesAt.end() ? 0 : at->second, c.share * run.frames)
            << c.name << ": too few frames at " << c.settles;
    }
}

TEST(RenderScale, FixedScaleIgnoresFrameTimes) {
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.72f, 0.72f}, {0.1f, 0.25f}, {3.0f, 1.0f}};
    for (auto [asked, kept] : cases) {
        RenderScaleGovernor governor(kBudget);
        governor.fix(asked);
        play(governor, {30, 30}, 3);
        EXPECT_FLOAT_EQ(governor.scale(), kept) << "asked for " << asked;
    }
}

} // namespace
} // namespace throng
