// The render scale follows the frame times: down when frames run long, back up when there is room,
// settling on the largest scale that fits instead of hopping between two, and staying up where a
// lower scale does not pay for its stretch.

#include "app/desktop/render_scale.h"

#include <gtest/gtest.h>
#include <map>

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

Played play(RenderScaleGovernor& governor, const Load& load, double seconds) {
    Played run;
    for (double t = 0; t < seconds;) {
        const double frame = load.at(governor.scale());
        t += frame;
        ++run.frames;
        ++run.framesAt[governor.scale()];
        if (governor.frame(frame)) ++run.changes;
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
    play(governor, {20, 20}, 5);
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
