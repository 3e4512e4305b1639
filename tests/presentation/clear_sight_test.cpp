// The camera's clear sight: which obstacles it fades, how often it looks, and that faded
// obstacles come back once they are out of the way.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/physics/colliders.h"
#include "platform/ui/auto_transparency.h"
#include "platform/view/renderer.h"
#include "presentation/clear_sight.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kObstacles = 8;
// A layer outside the camera's mask, for the cube that must be ignored.
constexpr int kPeople = 9;

int fadersOn(const SceneObject& object) {
    int count = 0;
    // Goes through the whole list instead of calling get, so a second fader on the same object
    // would be counted; components marked removed but still listed are left out.
    for (const auto& c : object.components())
        if (dynamic_cast<AutoTransparency*>(c.get()) && !c->removed()) ++count;
    return count;
}

class ClearSightTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // A camera at the origin looking along +z (turned by `yaw` degrees about the vertical).
    ClearSight* camera(float yaw = 0, float distanceToPlayer = 5) {
        SceneObject* o = world.createObject("Camera");
        o->localRotation = math::fromEulerDegrees({0, yaw, 0});
        auto* sight = o->add<ClearSight>();
        sight->layer = LayerMask::of(kObstacles);
        sight->DistanceToPlayer = distanceToPlayer;
        // Differs from the "brick" set on obstacles, so the renderer's material tells whether the
        // obstacle is faded.
        sight->TransparentMaterial = MaterialAsset{"glass"};
        return sight;
    }
    // A unit cube; buildings carry a renderer, some props do not.
    SceneObject* obstacle(const char* name, const glm::vec3& at, int layer = kObstacles,
                          bool withRenderer = true) {
        SceneObject* o = world.createObject(name);
        o->localPosition = at;
        o->layer = layer;
        o->add<BoxCollider>();
        if (withRenderer) o->add<Renderer>()->material = MaterialAsset{"brick"};
        return o;
    }
    void stepFrames(int frames) {
        for (int i = 0; i < frames; ++i)
            world.step(kFrame);
    }

    World world;
};

struct SightCase {
    const char* name;
    glm::vec3 cube; // centre of a unit cube
    // The defaults describe a cube that gets faded, so a row names only what differs; designated
    // initialisers must keep this member order.
    int layer = kObstacles;
    float cameraYaw = 0;
    float distanceToPlayer = 5;
    bool withRenderer = true;
    bool faded = true;
};
void PrintTo(const SightCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearSightReach : public ClearSightTest, public ::testing::WithParamInterface<SightCase> {};

// The search covers every point within 3 units of the segment from the camera to
// 2 + DistanceToPlayer units ahead; the cube's near surface is 0.5 from its centre.
TEST_P(ClearSightReach, FadesExactlyTheObstaclesWithinReachOfTheSightLine) {
    const SightCase& c = GetParam();
    SceneObject* cube;
    {
        auto load = world.loading();
        camera(c.cameraYaw, c.distanceToPlayer);
        cube = obstacle("Cube", c.cube, c.layer, c.withRenderer);
    }
    stepFrames(6); // the first look is due after 0.1 s
    EXPECT_EQ(fadersOn(*cube), c.faded ? 1 : 0);
    // A cube without a renderer must be skipped silently too. GoogleTest evaluates the streamed
    // message only when the check fails, so front() is not called on an empty log.
    EXPECT_TRUE(world.log.lines().empty()) << world.log.lines().front().text;
}

// Reach from the segment is 3 plus the cube's half width 0.5, so the limits are 3.5 to the side,
// -3.5 behind, and 2 + 5 + 3 + 0.5 = 10.5 ahead. With distanceToPlayer 10 the last becomes 15.5.
// The paired rows stand 0.1 either side of a limit. A yaw of 90 turns the view from +z to +x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearSightReach,
    ::testing::Values(
        SightCase{.name = "OnTheAxis", .cube = {0, 0, 5}},
        SightCase{.name = "BesideTheAxisJustWithin", .cube = {3.4f, 0, 5}},
        SightCase{.name = "BesideTheAxisJustBeyond", .cube = {3.6f, 0, 5}, .faded = false},
        SightCase{.name = "AtTheFarEnd", .cube = {0, 0, 7.4f}},
        SightCase{.name = "RoundTheFarEndJustWithin", .cube = {0, 0, 10.4f}},
        SightCase{.name = "RoundTheFarEndJustBeyond", .cube = {0, 0, 10.6f}, .faded = false},
        SightCase{.name = "JustBehindTheCamera", .cube = {0, 0, -3.4f}},
        SightCase{.name = "FurtherBehindTheCamera", .cube = {0, 0, -3.6f}, .faded = false},
        SightCase{.name = "OnALayerThatIsNoObstacle", .cube = {0, 0, 5}, .layer = kPeople, .faded = false},
        SightCase{
            .name = "WithoutARendererIsSkipped", .cube = {0, 0, 5}, .withRenderer = false, .faded = false},
        SightCase{.name = "LongerReachFindsFurther", .cube = {0, 0, 15.4f}, .distanceToPlayer = 10},
        SightCase{
            .name = "LongerReachStillEnds", .cube = {0, 0, 15.6f}, .distanceToPlayer = 10, .faded = false},
        SightCase{.name = "FollowsTheCamerasTurn", .cube = {5, 0, 0}, .cameraYaw = 90},
        SightCase{.name = "TurnedAwayMisses", .cube = {0, 0, 5}, .cameraYaw = 90, .faded = false}),
    [](const auto& row) { return std::string(row.param.name); });

struct IntervalCase {
    const char* name;
    float timeScale;
    // This is 0.1 s of game time in frames, 0.1 * 60 / timeScale: 6 at full speed and 12 at half.
    int framesPerLook; // at 60 frames a second of real time
};
void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearSightInterval : public ClearSightTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(ClearSightInterval, LooksEveryTenthOfASecondOfGameTime) {
    const IntervalCase& c = GetParam();
    world.time.timeScale = c.timeScale;
    ClearSight* sight;
    SceneObject* cube;
    {
        auto load = world.loading();
        sight = camera();
        cube = obstacle("Cube", {0, 0, 5});
    }
    std::vector<int> lookFrames;
    int firstFaded = 0;
    // Covers four intervals, so a timer that fires once but does not start again would fail.
    for (int frame = 1; frame <= 4 * c.framesPerLook; ++frame) {
        world.step(kFrame);
        // After a step the timer stands at zero only if that frame looked, which makes it the sign
        // of a look.
        if (sight->timeescaped == 0) lookFrames.push_back(frame);
        // Frames count from 1, so 0 can stand for not faded yet.
        if (!firstFaded && fadersOn(*cube)) firstFaded = frame;
    }
    const int n = c.framesPerLook;
    EXPECT_EQ(lookFrames, (std::vector<int>{n, 2 * n, 3 * n, 4 * n}));
    EXPECT_EQ(firstFaded, n) << "the obstacle is found by the first look, not before";
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearSightInterval,
                         ::testing::Values(IntervalCase{"FullSpeed", 1.0f, 6},
                                           IntervalCase{"SlowMotion", 0.5f, 12}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ClearSightTest, AddsOneFaderOnTheFirstHitAndKeepsTheObstacleFadedWhileItStaysInSight) {
    ClearSight* sight;
    SceneObject* cube;
    {
        auto load = world.loading();
        sight = camera();
        // Three different numbers, so that one copied into the wrong field of the fader would show
        // below.
        sight->FadeInTimeout = 0.4f;
        sight->FadeOutTimeout = 0.3f;
        sight->TargetTransparency = 0.25f;
        cube = obstacle("Cube", {0, 0, 5});
    }
    stepFrames(6);
    // Fetched after the sixth frame, when the first look is due at 6 / 60 = 0.1 s.
    AutoTransparency* fader = cube->get<AutoTransparency>();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->transparentMaterial, MaterialAsset{"glass"});
    EXPECT_FLOAT_EQ(fader->fadeInTime, 0.4f);
    EXPECT_FLOAT_EQ(fader->fadeOutTime, 0.3f);
    EXPECT_FLOAT_EQ(fader->targetTransparency, 0.25f);

    // 120 frames are 2 s, well past the 0.4 s fade-in, so the opacity must have settled at its
    // target by the checks below.
    stepFrames(120); // twenty more looks
    EXPECT_EQ(fadersOn(*cube), 1);
    // Comparing pointers catches a fader that was replaced by another, which the count of one
    // would not.
    EXPECT_EQ(cube->get<AutoTransparency>(), fader) << "later looks reuse the fader";
    const Renderer* renderer = cube->get<Renderer>();
    EXPECT_EQ(renderer->material, MaterialAsset{"glass"});
    EXPECT_FLOAT_EQ(renderer->opacity, 0.25f);
}

TEST_F(ClearSightTest, ObstacleThatLeavesTheSightFadesBackAndIsFadedAfreshWhenItReturns) {
    SceneObject* cube;
    {
        auto load = world.loading();
        camera();
        cube = obstacle("Cube", {0, 0, 5});
    }
    stepFrames(60);
    ASSERT_EQ(fadersOn(*cube), 1);

    // 20 units to the side is far beyond the 3.5 limit, so later looks miss the cube.
    cube->localPosition = {20, 0, 5};
    // One second leaves time to notice the loss, fade back and drop the fader; only then are the
    // original material and full opacity required.
    stepFrames(60);
    EXPECT_EQ(fadersOn(*cube), 0);
    const Renderer* renderer = cube->get<Renderer>();
    EXPECT_EQ(renderer->material, MaterialAsset{"brick"});
    EXPECT_FLOAT_EQ(renderer->opacity, 1.0f);

    cube->localPosition = {0, 0, 5};
    stepFrames(60);
    // The count was 0 above, so this fader was added by a new look.
    EXPECT_EQ(fadersOn(*cube), 1);
    EXPECT_EQ(renderer->material, MaterialAsset{"glass"});
}

} // namespace
} // namespace throng
