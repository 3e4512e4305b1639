// The running animation follows the navigation agent: any motion at or above a squared speed of
// 1e-10 runs, standing still does not.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"
#include "platform/view/renderer.h"
#include "presentation/animation_controller.h"

#include <gtest/gtest.h>

namespace throng {

struct VelocityCase {
    const char* name;
    glm::vec3 velocity;
    bool running;
};
void PrintTo(const VelocityCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

class RunningThreshold : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(RunningThreshold, CountsAsRunningFromASquaredSpeedOf1eMinus10) {
    EXPECT_EQ(AnimationController::isRunning(GetParam().velocity), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunningThreshold,
    ::testing::Values(VelocityCase{"StandingStill", {0, 0, 0}, false},
                      VelocityCase{"JustBelow", {0.99e-5f, 0, 0}, false},
                      VelocityCase{"JustAbove", {1.01e-5f, 0, 0}, true},
                      VelocityCase{"JustAboveSpreadOverAxes", {0, 0.6e-5f, -0.81e-5f}, true},
                      VelocityCase{"JustBelowSpreadOverAxes", {0, 0.6e-5f, -0.79e-5f}, false},
                      VelocityCase{"Walking", {0, 0, -3.5f}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// A walker with its agent, animator and controller on open ground.
class AnimationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        NavGeometry ground;
        addGroundRectangle(ground, {0, 0}, {60, 60});
        const NavBuildReport report = world.service<Navigation>().build(ground);
        ASSERT_TRUE(report.ok) << report.error;
        auto load = world.loading();
        walker = world.createObject("Walker");
        walker->localPosition = {5, 0, 5};
        walker->add<NavAgent>();
        walker->add<Animator>();
        walker->add<AnimationController>();
    }

    World world;
    SceneObject* walker = nullptr;
};

TEST_F(AnimationControllerTest, RunsWhileTheAgentWalksAndStopsWhenItArrives) {
    auto* controller = walker->get<AnimationController>();
    auto* animator = walker->get<Animator>();
    EXPECT_EQ(controller->anim.get(), controller) << "drives the animator of its own object";

    for (int i = 0; i < 30; ++i)
        world.step(1.0 / 60);
    EXPECT_FALSE(animator->getBool("isRunning"));

    ASSERT_TRUE(walker->get<NavAgent>()->setDestination({20, 0, 5}));
    for (int i = 0; i < 60; ++i)
        world.step(1.0 / 60);
    EXPECT_TRUE(animator->getBool("isRunning"));

    for (int i = 0; i < 10 * 60 && AnimationController::isRunning(walker->get<NavAgent>()->velocity()); ++i)
        world.step(1.0 / 60);
    world.step(1.0 / 60);
    EXPECT_NEAR(walker->position().x, 20, 0.5f);
    EXPECT_FALSE(animator->getBool("isRunning"));
}

// The controller keeps the components it found and the value it set last, and must still drive
// what a look-up would find as they are taken off, added, or its handle is pointed elsewhere, and
// set its value again after anybody else's set.
TEST_F(AnimationControllerTest, DrivesTheComponentsALookUpFindsAsTheyChange) {
    SceneObject* other = world.createObject("Other");
    other->add<Animator>();
    auto* controller = walker->get<AnimationController>();
    world.step(1.0 / 60);
    ASSERT_TRUE(walker->get<NavAgent>()->setDestination({55, 0, 5}));
    for (int i = 0; i < 30; ++i)
        world.step(1.0 / 60);
    ASSERT_TRUE(walker->get<Animator>()->getBool("isRunning"));

    // Another behaviour's set in between: the next tick sets the agent's state again.
    walker->get<Animator>()->setBool("isRunning", false);
    world.step(1.0 / 60);
    EXPECT_TRUE(walker->get<Animator>()->getBool("isRunning"));

    // Pointed at another object's component: that object's animator runs, its own is left.
    walker->get<Animator>()->setBool("isRunning", false);
    controller->anim = other->add<Renderer>();
    world.step(1.0 / 60);
    EXPECT_FALSE(walker->get<Animator>()->getBool("isRunning"));
    EXPECT_TRUE(other->get<Animator>()->getBool("isRunning"));

    // That animator taken off and another put on in the same frame: the new one runs.
    other->remove(other->get<Animator>());
    auto* second = other->add<Animator>();
    second->setBool("Idle", false); // its set count reaches the count the first one had
    world.step(1.0 / 60);
    ASSERT_EQ(other->get<Animator>(), second);
    EXPECT_TRUE(second->getBool("isRunning"));

    // The agent taken off, another added: the new agent stands, so the animation stops.
    NavAgent* oldAgent = walker->get<NavAgent>();
    walker->remove(oldAgent);
    auto* standing = walker->add<NavAgent>();
    world.step(1.0 / 60);
    ASSERT_EQ(walker->get<NavAgent>(), standing);
    EXPECT_FALSE(second->getBool("isRunning"));

    // No agent at all: nothing drives the animator.
    second->setBool("isRunning", true);
    walker->remove(standing);
    world.step(1.0 / 60);
    EXPECT_TRUE(second->getBool("isRunning"));
}

} // namespace
} // namespace throng
