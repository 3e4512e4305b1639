// Pop-up panels: timing in game time, the closing animation, and calls made before the panel's
// object was ever active.

#include "platform/ui/layout.h"
#include "platform/ui/popup_panel.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Drives pop-up panels through showing, timed closing and hiding, stepping a world in frames of
// this length. Each test makes a panel, calls it, lets time pass and then checks both the panel's
// state and whether its object is still switched on. The two differ while a panel closes: it no
// longer counts as shown, but its object stays active until the animation ends.
constexpr double kFrame = 1.0 / 60;

class UiPopupPanel : public ::testing::Test {
protected:
    void run(double realSeconds) {
        // Adding 0.5 rounds to the nearest frame count, as plain truncation could lose a frame
        // when the division comes out just below a whole number. 3.9 s gives 234 frames.
        for (int i = 0, n = int(realSeconds / kFrame + 0.5); i < n; ++i)
            world.step(kFrame);
    }
    World world;
};

TEST_F(UiPopupPanel, ShowForCountsGameTimeThenClosesWithItsAnimation) {
    SceneObject* o = world.createObject("LowTime");
    o->add<ScreenRect>();
    auto* panel = o->add<PopupPanel>();
    world.time.timeScale = 0.5f;
    panel->showFor(2);
    run(3.9);
    EXPECT_TRUE(panel->isShown()) << "2 s of game time at half speed is 4 s of real time";
    run(0.2);
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(panel->isClosing());
    EXPECT_TRUE(o->activeSelf()) << "still on while it animates";
    EXPECT_LT(o->get<ScreenRect>()->alpha, 1.0f);
    // That brings the total to 4.4 s. The closing began at about 4.0 s and ends at about 4.5 s,
    // which the next run reaches.
    run(0.3); // the 0.25 s closing animation is 0.5 s of real time here
    EXPECT_TRUE(o->activeSelf());
    run(0.1);
    EXPECT_FALSE(o->activeSelf());
    EXPECT_EQ(o->localScale, glm::vec3(1)) << "back at rest for the next show";
    EXPECT_EQ(o->get<ScreenRect>()->alpha, 1.0f);
}

TEST_F(UiPopupPanel, ShowBeforeTheFirstActivationSurvivesTheCreationSteps) {
    SceneObject* o = world.createObject("Unlock");
    // Switched off before the panel is added, so that its creation has not run when showFor is
    // called.
    o->setActive(false);
    auto* panel = o->add<PopupPanel>();
    EXPECT_FALSE(panel->created());
    panel->showFor(1);
    EXPECT_TRUE(panel->created());
    EXPECT_TRUE(o->activeSelf());
    run(0.5); // the second step and first ticks pass
    EXPECT_TRUE(panel->isShown());
    run(0.6);
    EXPECT_TRUE(panel->isClosing()) << "the self-close was kept";
}

TEST_F(UiPopupPanel, CloseHideNowAndAReshowMidClose) {
    SceneObject* o = world.createObject("Kill");
    o->setActive(false);
    auto* panel = o->add<PopupPanel>();
    panel->close();
    EXPECT_FALSE(o->activeSelf()) << "closing a hidden panel does nothing";

    panel->show();
    run(0.5);
    panel->close();
    run(0.1);
    panel->show();
    EXPECT_TRUE(panel->isShown());
    // Longer than what was left of the 0.25 s closing, so a close that had not been cancelled
    // would have switched the object off by now.
    run(0.5);
    EXPECT_TRUE(o->activeSelf()) << "showing again cancels the close";
    EXPECT_EQ(o->localScale, glm::vec3(1));

    // Unlike close, this takes effect at once, with no step of the world and no animation.
    panel->hideNow();
    EXPECT_FALSE(o->activeSelf());
    EXPECT_FALSE(panel->isShown());
    o->setActive(true);
    EXPECT_TRUE(panel->isShown()) << "switched on by other code counts as shown";
}

} // namespace
} // namespace throng
