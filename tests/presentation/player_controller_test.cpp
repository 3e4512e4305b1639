// The stand-alone character controller: turns towards where the keys steer relative to the
// camera, walks forwards on the ground and falls under gravity in the air.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/physics/character_mover.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "presentation/player_controller.h"

#include <gtest/gtest.h>
#include <vector>

namespace throng {

struct TurnCase {
    const char* name;
    std::vector<Key> keys;
    float cameraYaw;        // degrees; the camera also looks down 20 degrees
    float firstFrameTurn;   // degrees of yaw in the first frame
    float settledYaw;       // degrees, 0..360
    float cameraPitch = 20; // degrees down
    bool withCamera = true; // without a main camera the world's axes steer
};
void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr double kFrame = 1.0 / 60.0;

class PlayerControllerTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // A figure standing on the ground (its 2-unit capsule reaches down to y = 0), and the main camera.
    PlayerController* setUp(float cameraYaw = 0, float figureHeight = 1, float cameraPitch = 20,
                            bool withCamera = true) {
        auto load = world.loading();
        if (withCamera) {
            SceneObject* camera = world.createObject("Camera");
            camera->tag = "MainCamera";
            camera->localPosition = {0, 5, -10};
            camera->localRotation = math::fromEulerDegrees({cameraPitch, cameraYaw, 0});
            camera->add<Camera>();
        }
        figure = world.createObject("Figure");
        figure->localPosition = {0, figureHeight, 0};
        figure->add<CharacterMover>();
        figure->add<Animator>();
        return figure->add<PlayerController>();
    }
    void hold(const std::vector<Key>& keys) {
        for (Key k : keys)
            world.input.keyDown(k);
    }
    void release(const std::vector<Key>& keys) {
        for (Key k : keys)
            world.input.keyUp(k);
    }
    void stepFrames(int frames) {
        for (int i = 0; i < frames; ++i)
            world.step(kFrame);
    }
    float yaw() const { return math::toEulerDegrees(figure->rotation()).y; }

    World world;
    SceneObject* figure = nullptr;
};

class PlayerControllerTurns : public PlayerControllerTest, public ::testing::WithParamInterface<TurnCase> {};

// The turn per frame is the angle still to go, in radians, times RotationSpeed and the frame time,
// taken as degrees: a quarter turn to go gives pi/2 x 240 / 60 = 6.28 degrees.
TEST_P(PlayerControllerTurns, TurnsTowardsTheSteeringRelativeToTheCamera) {
    const TurnCase& c = GetParam();
    setUp(c.cameraYaw, 1, c.cameraPitch, c.withCamera);
    hold(c.keys);
    stepFrames(1);
    const float turned = yaw() > 180 ? yaw() - 360 : yaw();
    EXPECT_NEAR(turned, c.firstFrameTurn, 1e-3f);
    stepFrames(5 * 60);
    const float off = std::fmod(yaw() - c.settledYaw + 540.0f, 360.0f) - 180.0f;
    EXPECT_NEAR(off, 0, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerControllerTurns,
    ::testing::Values(TurnCase{"RightTurnsToTheRight", {Key::D}, 0, 6.2832f, 90},
                      TurnCase{"LeftTurnsToTheLeft", {Key::A}, 0, -6.2832f, 270},
                      TurnCase{"DiagonalTurnsHalfAsFar", {Key::W, Key::D}, 0, 3.1416f, 45},
                      TurnCase{"AheadKeepsItsHeading", {Key::W}, 0, 0, 0},
                      TurnCase{"AheadOfATurnedCameraTurnsWithIt", {Key::Up}, 90, 6.2832f, 90},
                      TurnCase{"LeftOfATurnedCameraIsAheadOfTheFigure", {Key::Left}, 90, 0, 0},
                      // Straight down the camera's ground forward vanishes; its screen up leads.
                      TurnCase{"CameraLookingStraightDownSteersByItsScreenUp", {Key::W}, 90, 6.2832f, 90, 90},
                      TurnCase{"WithoutACameraTheWorldAxesSteer", {Key::D}, 0, 6.2832f, 90, 20, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlayerControllerTest, WalksForwardAtSpeedOnTheGroundAndRunsOnlyWhileSteered) {
    PlayerController* controller = setUp();
    Animator* animator = figure->get<Animator>();
    hold({Key::W});
    stepFrames(61); // the first frame finds its feet, then one second of walking
    EXPECT_NEAR(figure->position().z, 5.0f, 1e-3f);
    EXPECT_NEAR(figure->position().y, 1.0f, 1e-4f) << "stays on the ground";
    EXPECT_TRUE(animator->getBool("run"));
    EXPECT_TRUE(controller->isGrounded());

    release({Key::W});
    stepFrames(1);
    const glm::vec3 stopped = figure->position();
    stepFrames(30);
    EXPECT_FALSE(animator->getBool("run"));
    EXPECT_LT(glm::length(figure->position() - stopped), 1e-4f);
}

TEST_F(PlayerControllerTest, FallsUnderGravityKeepingItsSpeedAcrossAndLands) {
    PlayerController* controller = setUp(0, 10);
    controller->moveDir = {2, 0, 0};
    hold({Key::W}); // steering does not change the speed in the air
    stepFrames(30);
    EXPECT_FALSE(controller->isGrounded());
    EXPECT_NEAR(controller->moveDir.y, -10.0f, 1e-3f); // Gravity 20 for half a second
    EXPECT_NEAR(controller->moveDir.x, 2.0f, 1e-5f);
    // Each frame falls by the speed reached in it: 20 x (1 + 2 + ... + 30) / 60^2.
    EXPECT_NEAR(figure->position().y, 10.0f - 20.0f * 465.0f / 3600.0f, 1e-3f);
    EXPECT_NEAR(figure->position().x, 1.0f, 1e-4f);

    stepFrames(60);
    EXPECT_TRUE(controller->isGrounded());
    EXPECT_NEAR(figure->position().y, 1.0f, 1e-4f) << "lands on the ground, not through it";
    EXPECT_NEAR(controller->moveDir.y, -20.0f / 60.0f, 1e-4f) << "only this frame's pull on the ground";
}

} // namespace
} // namespace throng
