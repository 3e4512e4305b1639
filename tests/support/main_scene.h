#pragma once
// The main scene in a world of its own, with preferences in memory, as a player meets it: load
// it, step frames, and click an element's centre as the mouse gives it. For the game's suites
// only (it names the match manager).

#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace throng::testing_main_scene {

inline constexpr double kFrame = 1.0 / 60.0;

inline void stepFrames(World& world, int frames) {
    for (int i = 0; i < frames; ++i)
        world.step(kFrame);
}

// Loads the scene into a fresh world with a fixed clock and the generator seeded with `seed`,
// then runs `settleFrames` frames (the match manager sets the first match up in the first).
inline void loadMainScene(World& world, std::uint32_t seed, int settleFrames) {
    registerAllKinds();
    world.clock.fix();
    world.random.seed(seed);
    world.addService(std::make_unique<Prefs>(world.log));
    const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
    ASSERT_TRUE(loaded) << loaded.error;
    stepFrames(world, settleFrames);
    ASSERT_NE(GameManagers::GM.get(), nullptr) << "the main scene's match manager did not set itself up";
}

// A press and a release at the element's centre, a frame each, as the mouse gives them.
inline void click(World& world, const std::string& path) {
    SceneObject* target = world.find(path);
    ASSERT_NE(target, nullptr) << path;
    const glm::vec2 at = screenRectOf(*target).center();
    world.input.pointerDown(at);
    stepFrames(world, 1);
    world.input.pointerUp(at);
    stepFrames(world, 1);
}

class MainSceneFixture : public ::testing::Test {
protected:
    void load(std::uint32_t seed, int settleFrames) {
        loadMainScene(world, seed, settleFrames);
        gm = GameManagers::GM.get();
    }
    void frames(int n) { stepFrames(world, n); }
    void click(const std::string& path) { testing_main_scene::click(world, path); }

    World world;
    GameManagers* gm = nullptr;
};

} // namespace throng::testing_main_scene
