// One-shot hints: shown on the first run only, hidden after their delay or when asked, and a
// key shared by two hints shows only the first of them.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "presentation/tutorial.h"

#include <gtest/gtest.h>

namespace throng {

struct HintCase {
    const char* name;
    float timeofhide;
    int shownBefore;   // the stored flag at start: 0 on the first run
    int hiddenInFrame; // 0: hidden while loading; -1: still up at the end of the run
};
void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kRunFrames = 20 * 60;

class TutorialTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    SceneObject* hint(const char* name, const char* key, float timeofhide = -1, bool active = true) {
        SceneObject* o = world.createObject(name);
        auto* t = o->add<tutorial>();
        t->prefName = key;
        t->timeofhide = timeofhide;
        o->setActive(active);
        return o;
    }
    // The frame in which the hint went down: 0 if it never came up, -1 if it stayed up.
    int frameHidden(const SceneObject& o, int frames) {
        if (!o.activeSelf()) return 0;
        for (int frame = 1; frame <= frames; ++frame) {
            world.step(kFrame);
            if (!o.activeSelf()) return frame;
        }
        return -1;
    }

    World world;
};

class TutorialRuns : public TutorialTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(TutorialRuns, ShowsOnTheFirstRunOnlyAndHidesAfterItsDelay) {
    const HintCase& c = GetParam();
    preferencesOf(world).setInt("tip_move", c.shownBefore);
    SceneObject* o;
    {
        auto load = world.loading();
        o = hint("Hint", "tip_move", c.timeofhide);
    }
    EXPECT_EQ(preferencesOf(world).getInt("tip_move", 0), 1) << "shown counts from the moment it comes up";
    EXPECT_EQ(frameHidden(*o, kRunFrames), c.hiddenInFrame);
}

INSTANTIATE_TEST_SUITE_P(Cases, TutorialRuns,
                         // The delay counts from the hint's first frame (at 1/60 s): 5 s later is frame 301.
                         ::testing::Values(HintCase{"FirstRunHidesAfterFiveSeconds", 5, 0, 301},
                                           HintCase{"LaterRunHidesAtOnce", 5, 1, 0},
                                           HintCase{"DefaultDelayStays", -1, 0, -1},
                                           HintCase{"ZeroDelayStays", 0, 0, -1},
                                           HintCase{"LaterRunOfAStayingHintHidesAtOnce", -1, 1, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TutorialTest, StayingHintGoesWhenHideIsCalled) {
    SceneObject* o;
    {
        auto load = world.loading();
        o = hint("Hint", "tip_bomb");
    }
    for (int i = 0; i < 60; ++i)
        world.step(kFrame);
    ASSERT_TRUE(o->activeSelf());
    EXPECT_TRUE(o->get<tutorial>()->call("hide"));
    EXPECT_FALSE(o->activeSelf());
}

TEST_F(TutorialTest, HintsSharingAKeyShowOnlyTheFirstToComeUp) {
    SceneObject *first, *second, *later;
    {
        auto load = world.loading();
        first = hint("First", "tip_shared");
        second = hint("Second", "tip_shared");
        later = hint("Later", "tip_shared", -1, false); // switched on by the game afterwards
    }
    world.step(kFrame);
    EXPECT_TRUE(first->activeSelf());
    EXPECT_FALSE(second->activeSelf());

    first->get<tutorial>()->hide();
    later->setActive(true);
    world.step(kFrame);
    EXPECT_FALSE(later->activeSelf()) << "the shared flag was set by the first hint";
}

TEST_F(TutorialTest, HintWithoutAKeyShowsAndSaysItCannotRememberIt) {
    SceneObject* o;
    {
        auto load = world.loading();
        o = hint("Hint", "");
    }
    world.step(kFrame);
    EXPECT_TRUE(o->activeSelf());
    EXPECT_TRUE(world.log.contains(
        "tutorial /Hint: prefName is empty, so the hint cannot remember that it was shown"));
    EXPECT_TRUE(preferencesOf(world).all().empty());
}

} // namespace
} // namespace throng
