// The main scene's controls as a player uses them, in a world of its own: the back key closes
// what is open before it quits, the sound switch mutes and says so, a name typed on the main
// screen names the leader of the match about to be played, and the arrow keys steer like a drag.

#include "crowd/agent.h"
#include "platform/ui/widgets.h"
#include "presentation/point_update.h"
#include "support/main_scene.h"

#include <gtest/gtest.h>
#include <string>

namespace throng {
namespace {

using namespace testing_main_scene;

class MainScreenControls : public MainSceneFixture {
protected:
    void SetUp() override { load(5, 2); }

    void press(Key key) {
        world.input.keyDown(key);
        frames(1);
        world.input.keyUp(key);
        frames(1);
    }

    bool shown(const std::string& path) {
        const SceneObject* o = world.find(path);
        return o && o->activeInHierarchy();
    }
};

TEST_F(MainScreenControls, TheBackKeyClosesTheCharacterScreenFirstAndQuitsOnlyFromTheBareMainScreen) {
    click("/Canvas/Main/CharactersButton");
    ASSERT_TRUE(shown("/Canvas/CharactersPanel"));
    press(Key::Escape);
    frames(30); // the panel's closing animation
    EXPECT_FALSE(shown("/Canvas/CharactersPanel"));
    EXPECT_FALSE(world.app.quitRequested()) << "the back key quit with the character screen open";
    ASSERT_TRUE(shown("/Canvas/Main"));
    press(Key::Escape);
    EXPECT_TRUE(world.app.quitRequested()) << "a fresh press on the bare main screen quits";
}

TEST_F(MainScreenControls, TheSoundSwitchMutesTheGameAndShowsIt) {
    const Text* label = world.find("/Canvas/Main/Mute/Label")->get<Text>();
    const std::string playing = label->text;
    click("/Canvas/Main/Mute");
    EXPECT_TRUE(world.app.muted);
    EXPECT_NE(label->text, playing);
    click("/Canvas/Main/Mute");
    EXPECT_FALSE(world.app.muted);
    EXPECT_EQ(label->text, playing);
    // Muted elsewhere (the desktop's M key): the switch shows it on the next frame.
    world.app.muted = true;
    frames(1);
    EXPECT_NE(label->text, playing);
}

TEST_F(MainScreenControls, ANameTypedOnTheMainScreenNamesTheLeaderOfTheMatchAboutToBePlayed) {
    click("/Canvas/Main/Name");
    const std::size_t shownName = world.find("/Canvas/Main/Name")->get<TextInput>()->text.size();
    for (std::size_t i = 0; i < shownName; ++i)
        press(Key::Backspace);
    world.input.typeText("Ann");
    world.input.keyDown(Key::Return);
    frames(1);
    world.input.keyUp(Key::Return);
    frames(1);
    EXPECT_EQ(preferencesOf(world).getString("name", ""), "Ann");
    const Agent* own = gm->players[0]->get<Agent>();
    EXPECT_EQ(own->myname, "Ann");
    const PointUpdate* label = gm->points[0]->get<PointUpdate>();
    EXPECT_EQ(label->txtname->text, "Ann");
}

TEST_F(MainScreenControls, ArrowKeysAndWasdSteerTheLeaderLikeADrag) {
    struct Case {
        const char* name;
        Key key;
        float towardsX; // the sign of the heading's x once the key has been held a while
    } cases[] = {
        {"right arrow", Key::Right, 1}, {"D", Key::D, 1}, {"left arrow", Key::Left, -1}, {"A", Key::A, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        loadMainScene(w, 5, 2);
        if (HasFatalFailure()) return;
        GameManagers* match = GameManagers::GM.get();
        match->onplayClick();
        stepFrames(w, 30);
        w.input.pointerDown({360, 640});
        stepFrames(w, 30);
        w.input.pointerUp({360, 640});
        ASSERT_TRUE(match->gameisStarted);
        const SceneObject* leader = match->players[0].get();
        const float before = leader->forward().x;
        w.input.keyDown(c.key);
        stepFrames(w, 40);
        w.input.keyUp(c.key);
        EXPECT_GT(leader->forward().x * c.towardsX, 0.5f)
            << "heading x from " << before << " to " << leader->forward().x;
    }
}

} // namespace
} // namespace throng
