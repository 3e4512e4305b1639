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

TEST(AnimationControllerTest, RunsWhileTheAgentWalksAndStopsWhenItArrives) {
    registerAllKinds();
    World world;
    NavGeometry ground;
    addGroundRectangle(ground, {0, 0}, {30, 30});
    const NavBuildReport report = world.service<Navigation>().build(ground);
    ASSERT_TRUE(report.ok) << report.error;

    SceneObject* walker;
    {
        auto load = world.loading();
        walker = world.createObject("Walker");
        walker->localPosition = {5, 0, 5};
        walker->add<NavAgent>();
        walker->add<Animator>();
        walker->add<AnimationController>();
    }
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

} // namespace
} // namespace throng
