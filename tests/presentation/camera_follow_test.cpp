// The camera director: where it flies in each state and at what rate, how it climbs with the
// crowd, the elimination shot's slow motion and zoom, and that a state change ends a shot cleanly.

#include "crowd/agent.h"
#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "presentation/camera_follow.h"

#include <functional>
#include <gtest/gtest.h>

namespace throng {

using State = CameraFollow::stat;

struct FollowCase {
    const char* name;
    int crowd;
    bool matchRunning;
    State state;
    glm::vec3 target; // where the camera heads
    // The share of the remaining distance covered in one frame is rate / 60 at normal speed, so 5
    // moves the camera by one twelfth.
    float rate;       // of the blend per second of game time
};
void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr glm::vec3 kCameraStart{0, 20, 0};
constexpr glm::vec3 kLeaderAt{10, 0, 20};
constexpr glm::vec3 kPreviewAt{-30, 0, 40};

class CameraFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        auto load = world.loading();
        SceneObject* cameraObject = world.createObject("Camera");
        cameraObject->tag = "MainCamera";
        cameraObject->localPosition = kCameraStart;
        // Pitch 10 differs from the 36 the director forces, while yaw 20 must survive, so one
        // frame shows both.
        cameraObject->localRotation = math::fromEulerDegrees({10, 20, 0});
        lens = cameraObject->add<Camera>();
        director = cameraObject->add<CameraFollow>();

        // Only the fields the director reads: the leader's own behaviour stays off.
        leader = world.createObject("Leader");
        leader->localPosition = kLeaderAt;
        crowd = leader->add<Agent>();
        crowd->setEnabled(false);
        director->player = leader;
        director->playerAgent = crowd;

        preview = world.createObject("Preview");
        preview->localPosition = kPreviewAt;
        director->character = preview;

        SceneObject* managerObject = world.createObject("GameManagers");
        manager = managerObject->add<GameManagers>();
        manager->setEnabled(false);
        world.setSingleInstance(GameManagers::GM, manager);
    }

    // Steps until done() holds; -1 when it never does within the limit.
    int framesUntil(const std::function<bool()>& done, int limit = 600) {
        // The check runs once after each step and not before the first, so a result is at least 1
        // and the callers' lambdas can hold expectations that apply to each frame. The default
        // limit of 600 frames is ten seconds of real time.
        for (int frames = 1; frames <= limit; ++frames) {
            world.step(kFrame);
            if (done()) return frames;
        }
        return -1;
    }

    World world;
    Camera* lens = nullptr;
    CameraFollow* director = nullptr;
    SceneObject* leader = nullptr;
    Agent* crowd = nullptr;
    SceneObject* preview = nullptr;
    GameManagers* manager = nullptr;
};

class CameraFollowTargets : public CameraFollowTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(CameraFollowTargets, BlendsTowardsItsTargetAtTheRateInEffectWithThePitchLocked) {
    const FollowCase& c = GetParam();
    crowd->amount = c.crowd;
    manager->gameisStarted = c.matchRunning;
    director->setState(c.state);

    world.step(kFrame);

    // One frame of a linear blend. For the first case the way to the target is (10, -14, 25) and
    // the share 5/60, so the camera should stand near (0.83, 18.83, 2.08).
    const glm::vec3 expected = kCameraStart + (c.target - kCameraStart) * float(kFrame * c.rate);
    EXPECT_LT(glm::length(director->object().position() - expected), 1e-4f);
    // speed2 holds the rate before the character view doubles it: the case with rate 10 still
    // expects 5 here, and the one with 0.8 expects 0.4.
    EXPECT_FLOAT_EQ(director->speed2, c.matchRunning ? director->speed : 0.4f);
    const glm::vec3 euler = math::toEulerDegrees(director->object().rotation());
    EXPECT_NEAR(euler.x, 36, 1e-3f) << "pitch forced to rotX";
    EXPECT_NEAR(euler.y, 20, 1e-3f) << "yaw kept";
}

// Targets while following come from the leader's position: y is 1 + offsetY + crowd / 40 and z is
// 20 - offsetZ - crowd / 40. A crowd of 400 gives 1 + 5 + 10 = 16 and 20 + 5 - 10 = 15; a crowd of
// 20 adds 0.5, which an integer division would lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFollowTargets,
    ::testing::Values(
        // Leader at (10, 0, 20); defaults offsetY 5, offsetZ -5, speed 5.
        FollowCase{"NoCrowdSixAboveAndFiveTowardsPlusZ", 0, true, State::FOLLOW, {10, 6, 25}, 5},
        FollowCase{"CrowdOf400TenHigherAndTenFurtherBack", 400, true, State::FOLLOW, {10, 16, 15}, 5},
        FollowCase{"CrowdOf20RisesByHalfAUnitNotByWholeSteps", 20, true, State::FOLLOW, {10, 6.5f, 24.5f}, 5},
        FollowCase{"BeforeTheMatchItOnlyDrifts", 0, false, State::FOLLOW, {10, 6, 25}, 0.4f},
        FollowCase{"TheShotKeepsFollowingTheCrowd", 400, true, State::KILL, {10, 16, 15}, 5},
        FollowCase{"TheShotBeforeTheMatchDriftsToo", 0, false, State::KILL, {10, 6, 25}, 0.4f},
        // Preview at (-30, 0, 40): 6 above and 8 towards -z, at twice the rate.
        FollowCase{"CharacterViewFramesThePreview", 400, true, State::CHARACTER_VIEW, {-30, 6, 32}, 10},
        FollowCase{"CharacterViewOnTheMainScreen", 0, false, State::CHARACTER_VIEW, {-30, 6, 32}, 0.8f}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraFollowTest, SceneOffsetsShiftTheFollowPosition) {
    director->offsetY = 8;
    director->offsetZ = 3;
    director->speed = 60; // one frame lands on the target
    manager->gameisStarted = true;
    crowd->amount = 40;
    world.step(kFrame);
    // Height is 1 + 8 + 40/40 = 10 and z is 20 - 3 - 40/40 = 16, so a larger offsetZ moves the
    // camera towards -z.
    EXPECT_LT(glm::length(director->object().position() - glm::vec3(10, 10, 16)), 1e-4f);
}

TEST_F(CameraFollowTest, WithoutAPlayerTheCameraHoldsItsPlace) {
    world.destroy(leader);
    world.step(kFrame); // the leader goes at the end of this frame
    // Read only after the frame in which the leader goes, since the camera may still move during
    // that frame.
    const glm::vec3 heldAt = director->object().position();
    world.step(kFrame);
    world.step(kFrame);
    EXPECT_EQ(director->object().position(), heldAt);
}

TEST_F(CameraFollowTest, TheShotZoomsInToThirtyAtHalfSpeedThenOutToSixtyAndBackToFollow) {
    director->setState(State::KILL);

    float lastFov = lens->fieldOfView;
    const int zoomIn = framesUntil([&] {
        EXPECT_FLOAT_EQ(world.time.timeScale, 0.5f);
        EXPECT_LT(lens->fieldOfView, lastFov) << "zooming in";
        lastFov = lens->fieldOfView;
        return director->stateplayed;
    });
    ASSERT_GT(zoomIn, 0);
    EXPECT_LT(lens->fieldOfView, 31);
    // Scaled time: the first frame ran at full speed, the rest at half.
    EXPECT_NEAR(kFrame + (zoomIn - 1) * kFrame / 2, 1.1, 0.1) << "60 to 31 degrees at rate 3";

    const int zoomOut = framesUntil([&] {
        EXPECT_GT(lens->fieldOfView, lastFov) << "zooming out";
        lastFov = lens->fieldOfView;
        // The frame that ends the shot also restores the time scale, so half speed is expected
        // only while the state is still KILL.
        if (director->state == State::KILL) {
            EXPECT_FLOAT_EQ(world.time.timeScale, 0.5f);
        }
        return director->state != State::KILL;
    });
    ASSERT_GT(zoomOut, 0);
    // All these frames began at half speed, unlike the zoom-in with its full-speed first frame.
    // The gap to 60 shrinks from 29 to 0.5 degrees in about ln 58 / 6 = 0.68 s.
    EXPECT_NEAR(zoomOut * kFrame / 2, 0.7, 0.1) << "31 to 59.5 degrees at rate 6";
    EXPECT_EQ(director->state, State::FOLLOW);
    EXPECT_EQ(lens->fieldOfView, 60) << "exactly 60 on the frame the shot ends";
    EXPECT_EQ(world.time.timeScale, 1);
    EXPECT_TRUE(director->stateplayed) << "stays set until the next shot or state change";
}

TEST_F(CameraFollowTest, AShotFromThirtyAlreadySkipsTheZoomIn) {
    lens->fieldOfView = 30.4f; // rounds to 30
    director->setState(State::KILL);
    // One frame is enough: a widening lens shows that the shot went straight to its second half,
    // without narrowing towards 30 first.
    world.step(kFrame);
    EXPECT_GT(lens->fieldOfView, 30.4f);
}

TEST_F(CameraFollowTest, ASecondEliminationDuringTheZoomOutZoomsInAgainFromWhereItIs) {
    director->setState(State::KILL);
    // Both conditions are needed, because the lens is also above 45 early in the zoom-in, before
    // stateplayed is set.
    ASSERT_GT(framesUntil([&] { return director->stateplayed && lens->fieldOfView > 45; }), 0);
    const float fovAtSecondKill = lens->fieldOfView;

    // The state is KILL already, yet the call must clear stateplayed and restart the zoom-in,
    // keeping the current lens and half speed.
    director->setState(State::KILL);
    world.step(kFrame);
    EXPECT_LT(lens->fieldOfView, fovAtSecondKill);
    EXPECT_FALSE(director->stateplayed);
    EXPECT_FLOAT_EQ(world.time.timeScale, 0.5f);

    // It still runs to its end.
    ASSERT_GT(framesUntil([&] { return director->state == State::FOLLOW; }), 0);
    EXPECT_EQ(lens->fieldOfView, 60);
    EXPECT_EQ(world.time.timeScale, 1);
}

TEST_F(CameraFollowTest, AShotWhoseLeaderIsGoneStandsStillButStillEnds) {
    director->setState(State::KILL);
    world.step(kFrame);
    world.destroy(leader);
    world.step(kFrame);
    const glm::vec3 heldAt = director->object().position();

    ASSERT_GT(framesUntil([&] { return director->state == State::FOLLOW; }), 0);
    EXPECT_EQ(director->object().position(), heldAt);
    EXPECT_EQ(lens->fieldOfView, 60);
    EXPECT_EQ(world.time.timeScale, 1);
}

TEST_F(CameraFollowTest, LeavingAShotThroughSetStateRestoresNormalSpeedAndLens) {
    director->setState(State::KILL);
    ASSERT_GT(framesUntil([&] { return lens->fieldOfView < 45; }), 0);
    ASSERT_EQ(world.time.timeScale, 0.5f);

    director->setState(State::CHARACTER_VIEW); // the character panel opened mid-shot
    // No step lies between the call and these checks: setState itself must restore time and lens,
    // or the game would stay slowed with a narrow view.
    EXPECT_EQ(world.time.timeScale, 1);
    EXPECT_EQ(lens->fieldOfView, 60);
    EXPECT_EQ(director->state, State::CHARACTER_VIEW);
    EXPECT_FALSE(director->stateplayed);
}

TEST_F(CameraFollowTest, SetStateOutsideAShotLeavesTheScenesLensAlone) {
    // 45 rather than 60, so that a reset to the lens a shot ends with would show.
    lens->fieldOfView = 45;
    director->setState(State::CHARACTER_VIEW);
    director->setState(State::FOLLOW);
    EXPECT_EQ(lens->fieldOfView, 45);
    EXPECT_EQ(world.time.timeScale, 1);
}

} // namespace
} // namespace throng
