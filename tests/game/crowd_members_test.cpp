// The crowds of a match lose nobody. A member leaves its crowd only by being taken into another,
// so the members of the crowds whose leader is in the match never fall while it runs, at short
// frames and at the longest step the world takes; the end of a match releases nobody, and only
// the next match's set-up clears them.

#include "crowd/npc_agent.h"
#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace throng {
namespace {

struct Members {
    int inCrowds = 0; // following a leader still in the match
    int orphans = 0;  // following a leader that has left it
};

Members membersOf(const World& world) {
    std::vector<NpcAgent*> people;
    world.findAll(people);
    Members m;
    for (const NpcAgent* person : people) {
        if (person->currentState != NpcAgent::State::Following) continue;
        const SceneObject* leader = person->player.get();
        ++(leader && !leader->markedForDestroy() ? m.inCrowds : m.orphans);
    }
    return m;
}

int stillThere(const std::vector<Ref<SceneObject>>& handles) {
    return int(std::count_if(handles.begin(), handles.end(),
                             [](const Ref<SceneObject>& h) { return h && !h->markedForDestroy(); }));
}

TEST(CrowdMembers, NoMemberLeavesTheCrowdsWhileAMatchRunsOrAfterItEnds) {
    registerAllKinds();
    const struct {
        const char* name;
        double frame; // s; the world steps at most 1/3 s, as a 476 ms frame gives it
        std::uint32_t seed;
    } cases[] = {{"60 frames a second", 1.0 / 60, 3}, {"frames of 0.476 s", 0.476, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.clock.fix(LocalClock::defaultFixedStart + std::int64_t(c.seed) * LocalClock::ticksPerSecond);
        world.random.seed(c.seed);
        world.addService(std::make_unique<Prefs>(world.log));
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
        GameManagers* gm = world.findFirst<GameManagers>();
        ASSERT_NE(gm, nullptr);
        gm->peopleInPlay = 400; // half in the crowds: enough for the crowds to meet
        for (int i = 0; i < 31; ++i)
            world.step(c.frame); // the crowds fill a batch a frame
        gm->onplayClick();
        for (int i = 0; i < 30 && !gm->canstart; ++i)
            world.step(c.frame);
        const glm::vec2 centre(world.screen.width / 2, world.screen.height / 3);
        world.input.pointerDown(centre);
        for (int i = 0; i < 30 && !gm->gameisStarted; ++i)
            world.step(c.frame);
        ASSERT_TRUE(gm->gameisStarted);

        std::vector<NpcAgent*> people;
        world.findAll(people);
        std::vector<Ref<SceneObject>> startingMembers;
        for (const NpcAgent* person : people)
            if (person->currentState == NpcAgent::State::Following)
                startingMembers.push_back(&person->object());
        Members last = membersOf(world);
        ASSERT_GE(last.inCrowds, 150);

        int frame = 0;
        for (; gm->gameisStarted && frame < 60 * 60; ++frame) {
            world.input.pointerMove(centre + glm::vec2(120.0f * std::sin(float(frame) * 0.02f), 0));
            world.step(c.frame);
            const Members now = membersOf(world);
            ASSERT_GE(now.inCrowds, last.inCrowds) << "frame " << frame;
            ASSERT_EQ(now.orphans, 0) << "frame " << frame;
            last = now;
        }
        EXPECT_FALSE(gm->gameisStarted) << "the match ends on its own";

        // After the end the crowds stand as they were; the next set-up clears them.
        for (int i = 0; i < 60; ++i)
            world.step(c.frame);
        EXPECT_GE(membersOf(world).inCrowds, last.inCrowds);
        EXPECT_EQ(membersOf(world).orphans, 0);
        gm->gotoMain();
        world.step(c.frame);
        EXPECT_EQ(stillThere(startingMembers), 0);
    }
}

} // namespace
} // namespace throng
