// The orbiting follow camera: keeps its starting offset, swings it round with "Mouse X", eases
// towards its place along an arc about the world origin and looks at the followed object.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "presentation/player_follow.h"

#include <gtest/gtest.h>

namespace throng {

// Builds a tiny scene with a figure and a following camera, steps the world frame by frame and
// compares the camera's offset, position and view direction with values worked out by hand. Orbit
// cases run with a smoothing factor of 1, so one frame reaches the target and the swing can be
// checked by itself; a factor of 0.5 then exposes the easing. The pointer has to move before the
// step that is meant to see it. Further tests cover a camera with nothing to follow and the arc
// blend called directly on points.
struct OrbitCase {
    const char* name;
    float pointerDx; // pixels the pointer moves in the frame ("Mouse X" = dx x 0.1)
    float rotationsSpeed;
    bool rotateAround;
    float expectedDegrees; // turn of the offset about the vertical
};
void PrintTo(const OrbitCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr double kFrame = 1.0 / 60.0;

class PlayerFollowTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // The camera starts 5 above and 10 behind the figure: (10, 5, 0) - (10, 0, 10) = (0, 5, -10).
    // Moving either object here changes the offset the tests expect.
    PlayerFollow* setUp(float smoothFactor) {
        // The loading guard lives until the return, so PlayerTransform is already set when the
        // starting offset is taken. Callers read that offset before their first step.
        auto load = world.loading();
        figure = world.createObject("Figure");
        figure->localPosition = {10, 0, 10};
        SceneObject* camera = world.createObject("Camera");
        camera->localPosition = {10, 5, 0};
        auto* follow = camera->add<PlayerFollow>();
        follow->PlayerTransform = figure;
        follow->SmoothFactor = smoothFactor;
        return follow;
    }

    World world;
    SceneObject* figure = nullptr;
};

class PlayerFollowOrbits : public PlayerFollowTest, public ::testing::WithParamInterface<OrbitCase> {};

TEST_P(PlayerFollowOrbits, SwingsTheOffsetRoundTheFollowedObjectWithTheMouse) {
    const OrbitCase& c = GetParam();
    PlayerFollow* follow = setUp(1);
    follow->RotationsSpeed = c.rotationsSpeed;
    follow->RotateAroundPlayer = c.rotateAround;
    // Kept for the case with the orbit switched off, where the rotation must come out exactly
    // equal.
    const glm::quat rotationBefore = follow->object().rotation();
    EXPECT_EQ(follow->cameraOffset, glm::vec3(0, 5, -10)) << "taken from the layout at creation";

    world.input.pointerMove({c.pointerDx, 0});
    world.step(kFrame);

    // Turning about the vertical leaves the height of 5 alone and swings just the horizontal 10
    // units round the figure.
    const glm::vec3 expectedOffset = math::rotationAbout(math::kUp, c.expectedDegrees) * glm::vec3(0, 5, -10);
    EXPECT_LT(glm::length(follow->cameraOffset - expectedOffset), 1e-4f);
    const SceneObject& camera = follow->object();
    EXPECT_LT(glm::length(camera.position() - (figure->position() + expectedOffset)), 1e-3f);
    // Besides swinging the offset, RotateAroundPlayer makes the camera face the figure, so
    // switching it off changes both expectations.
    if (c.rotateAround)
        EXPECT_LT(math::angleBetween(camera.forward(), figure->position() - camera.position()), 0.01f);
    else
        EXPECT_EQ(camera.rotation(), rotationBefore) << "without LookAtPlayer it keeps its rotation";
}

// The turn is pointer pixels x 0.1 x RotationsSpeed, with no frame time in it: 18 x 0.1 x 5 = 9
// degrees, and -36 x 0.1 x 5 = -18.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerFollowOrbits,
                         ::testing::Values(OrbitCase{"PointerRightSwingsClockwiseSeenFromAbove", 18, 5, true,
                                                     9},
                                           OrbitCase{"PointerLeftSwingsBack", -36, 5, true, -18},
                                           OrbitCase{"FasterRotationSpeed", 18, 10, true, 18},
                                           OrbitCase{"NoOrbitWhenSwitchedOff", 18, 5, false, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlayerFollowTest, EasesAlongAnArcAboutTheOriginAndSettlesBehindTheMovedObject) {
    PlayerFollow* follow = setUp(0.5f);
    // The camera already stands at its place, so this frame moves it nowhere and gives a settled
    // starting point.
    world.step(kFrame);
    SceneObject& camera = follow->object();
    const glm::vec3 before = camera.position();
    figure->localPosition = {10, 0, 20};
    const glm::vec3 target = figure->position() + glm::vec3(0, 5, -10);

    world.step(kFrame);
    const glm::vec3 after = camera.position();
    // From (10, 5, 0) to (10, 5, 10) the distance from the origin goes from 11.18 to 15, so
    // halfway is 13.09. A straight-line blend would give (10, 5, 5), only 12.25 from the origin,
    // and fail here.
    EXPECT_NEAR(glm::length(after), 0.5f * (glm::length(before) + glm::length(target)), 1e-3f);
    EXPECT_NEAR(math::angleBetween(before, after), 0.5f * math::angleBetween(before, target), 1e-2f);
    EXPECT_NEAR(math::angleBetween(after, target), 0.5f * math::angleBetween(before, target), 1e-2f);

    // Half of the remaining way goes in each frame, so after 60 frames what is left is far below
    // the tolerance.
    for (int i = 0; i < 60; ++i)
        world.step(kFrame);
    EXPECT_LT(glm::length(camera.position() - target), 1e-3f);
    EXPECT_LT(math::angleBetween(camera.forward(), figure->position() - camera.position()), 0.01f);
}

TEST_F(PlayerFollowTest, WithNothingToFollowItSaysSoAndStaysPut) {
    SceneObject* camera;
    {
        auto load = world.loading();
        camera = world.createObject("Camera");
        camera->localPosition = {1, 2, 3};
        camera->add<PlayerFollow>();
    }
    // A pointer movement that would swing a working camera, so staying put is not just a lack of
    // input.
    world.input.pointerMove({50, 0});
    world.step(kFrame);
    EXPECT_TRUE(world.log.contains(
        "PlayerFollow /Camera: PlayerTransform is not set, so there is nothing to follow"));
    EXPECT_EQ(camera->position(), glm::vec3(1, 2, 3));
}

// Opposite points have no single plane to turn in, so just the length, halfway between 4 and 8,
// and the quarter turn are checked, not which way the arc goes. A point at the origin has no
// direction at all; there the result must still be the plain midpoint and not NaN.
TEST(PlayerFollowSlerp, BlendsDirectionAndLengthEvenForOppositePoints) {
    const glm::vec3 halfway = PlayerFollow::slerpPoints({4, 0, 0}, {-8, 0, 0}, 0.5f);
    EXPECT_NEAR(glm::length(halfway), 6.0f, 1e-4f);
    EXPECT_NEAR(halfway.x, 0.0f, 1e-4f) << "a quarter turn from both ends";
    EXPECT_EQ(PlayerFollow::slerpPoints({0, 0, 0}, {2, 0, 0}, 0.5f), glm::vec3(1, 0, 0));
    EXPECT_EQ(PlayerFollow::slerpPoints({1, 2, 3}, {4, 5, 6}, 2.0f), glm::vec3(4, 5, 6)) << "t is held to 1";
}

} // namespace
} // namespace throng
