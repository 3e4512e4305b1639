// The searches rival steering asks the manager for. The first candidate in reach sets the
// reference distance and later ones replace it only when nearer than that first one, so the
// answer is not always the nearest.

#include "crowd/agent.h"
#include "game/kinds.h"
#include "match/game_managers.h"

#include <gtest/gtest.h>
#include <vector>

namespace throng {
namespace {

class RivalQueries : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        gm = world.createObject("Match")->add<GameManagers>();
        man = world.createObject("Searcher");
    }
    SceneObject* at(const char* name, float x) {
        SceneObject* o = world.createObject(name);
        o->setPosition({x, 0, 0});
        return o;
    }

    World world;
    GameManagers* gm = nullptr;
    SceneObject* man = nullptr;
};

TEST_F(RivalQueries, AWalkerIsTheLastOneNearerThanTheFirstFoundWithinEight) {
    const struct {
        const char* name;
        std::vector<float> distances; // in list order
        int expected;                 // index, -1 for none
    } cases[] = {
        {"7, 5, 3: the last nearer than 7", {7, 5, 3}, 2},
        {"7, 3, 5: 5 comes later and is nearer than 7", {7, 3, 5}, 2},
        {"3, 5, 7: nothing beats the first", {3, 5, 7}, 0},
        {"exactly 8 is out of reach", {8, 12}, -1},
        {"out of reach first, then in", {9, 6}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gm->npcWalker.clear();
        gm->npcWalker.push_back(man); // the searcher itself never counts
        std::vector<SceneObject*> walkers;
        for (float d : c.distances)
            walkers.push_back(at("Walker", d));
        for (SceneObject* w : walkers)
            gm->npcWalker.push_back(w);
        const Ref<SceneObject> found = gm->getNearnestWalker(*man);
        EXPECT_EQ(found.get(), c.expected < 0 ? nullptr : walkers[std::size_t(c.expected)]);
    }
}

TEST_F(RivalQueries, ALeaderIsNoticedOnlyInsideTheAttackDistance) {
    gm->maxDistanceToAttack = 10;
    SceneObject* far = at("Far", 10);
    far->add<Agent>();
    SceneObject* near = at("Near", 9.5f);
    Agent* nearAgent = near->add<Agent>();
    man->add<Agent>();

    gm->players = {man, far};
    EXPECT_FALSE(gm->getNearnestPlayer(*man)) << "exactly the attack distance away";
    gm->players = {man, far, near};
    EXPECT_EQ(gm->getNearnestPlayer(*man).get(), nearAgent);
}

} // namespace
} // namespace throng
