// Spinning about the object's own vertical axis, in game time.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "presentation/auto_rotate.h"

#include <gtest/gtest.h>

namespace throng {

struct SpinCase {
    const char* name;
    // Scales real time into game time, so expectedDegrees is 90 times this value: 0.5 gives 45.
    float timeScale;
    glm::vec3 tilt;        // starting rotation, Euler degrees
    float expectedDegrees; // after one second of real time at 90 degrees/s
};
void PrintTo(const SpinCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

class AutoRotateTurns : public ::testing::TestWithParam<SpinCase> {};

TEST_P(AutoRotateTurns, TurnsAboutItsOwnUpBySpeedTimesGameTime) {
    const SpinCase& c = GetParam();
    registerAllKinds();
    World world;
    world.time.timeScale = c.timeScale;
    SceneObject* spinner;
    {
        // The guard lives only inside this block, so it is gone before the directions are read and
        // the first frame is stepped.
        auto load = world.loading();
        spinner = world.createObject("Crown");
        spinner->localPosition = {3, 2, 1};
        spinner->localRotation = math::fromEulerDegrees(c.tilt);
        spinner->add<AutoRotate>()->speed = 90;
    }
    // Taken from the object rather than assumed to be +y, because the tilted case starts with its
    // up axis leaning.
    const glm::vec3 upBefore = spinner->up();
    const glm::vec3 forwardBefore = spinner->forward();
    // Sixty frames of 1/60 s make one second of real time; at a time scale of 0.5 that is half a
    // second of game time, so 45 degrees.
    for (int i = 0; i < 60; ++i)
        world.step(1.0 / 60);

    EXPECT_LT(glm::length(spinner->up() - upBefore), 1e-4f) << "the axis is the object's own up";
    // The size of the angle does not tell the direction of the turn, so the cross product below
    // checks that: +z cross +x gives +y.
    EXPECT_NEAR(math::angleBetween(forwardBefore, spinner->forward()), c.expectedDegrees, 0.01f);
    // Turning towards its right: +x from +z when upright.
    EXPECT_GT(glm::dot(glm::cross(forwardBefore, spinner->forward()), upBefore), 0);
    EXPECT_EQ(spinner->position(), glm::vec3(3, 2, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoRotateTurns,
                         ::testing::Values(SpinCase{"FullSpeed", 1.0f, {0, 0, 0}, 90},
                                           SpinCase{"SlowMotionTurnsHalfAsFar", 0.5f, {0, 0, 0}, 45},
                                           SpinCase{"TiltedTurnsAboutItsTiltedUp", 0.5f, {30, 20, 40}, 45}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace throng
