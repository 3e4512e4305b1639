// A match of the main scene that keeps more people in play than its city holds gets a larger
// city: the leaders start at the same crossings scaled with the ground, the wall stands at the
// new edge, the contact grid keeps its margin around the ground, and walkers are spread over all
// of it. Up to the count the city holds, nothing moves.

#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/nav/city.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <gtest/gtest.h>
#include <memory>

namespace throng {
namespace {

TEST(LargeMatchCity, MorePeopleThanTheCityHoldsGetALargerCityWithEverythingSpreadOverIt) {
    registerAllKinds();
    const struct {
        const char* name;
        int people;
        float ground;   // m each way
        float gridEdge; // the contact grid's far corner, m each way
    } cases[] = {
        {"as many as the city holds", GameManagers::kPeopleTheCityHolds, 200, 250},
        {"one more", GameManagers::kPeopleTheCityHolds + 1, 300, 350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.clock.fix();
        world.random.seed(7);
        world.addService(std::make_unique<Prefs>(world.log));
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
        GameManagers* gm = world.findFirst<GameManagers>();
        const CityGenerator* city = world.findFirst<CityGenerator>();
        ASSERT_TRUE(gm && city);
        std::vector<glm::vec3> markers;
        for (const Ref<SceneObject>& marker : gm->playersSpawnPos)
            markers.push_back(marker->position());

        gm->peopleInPlay = c.people;
        world.step(1.0 / 60);

        const float growth = c.ground / 200;
        EXPECT_EQ(city->geometry().groundSize, glm::vec2(c.ground));
        EXPECT_TRUE(world.service<Navigation>().samplePosition({c.ground - 2, 0, c.ground - 2}, 3.0f));
        const SceneObject* wall = world.find("/CityWall/North");
        ASSERT_NE(wall, nullptr);
        EXPECT_FLOAT_EQ(wall->position().z, c.ground + 0.7f);
        EXPECT_FLOAT_EQ(wall->localScale.x, c.ground + 3);
        const physics::GridSettings& grid = world.service<Physics>().settings().grid;
        EXPECT_EQ(grid.min, glm::vec2(-50));
        EXPECT_EQ(grid.max, glm::vec2(c.gridEdge));
        for (std::size_t k = 0; k < markers.size(); ++k)
            EXPECT_EQ(gm->playersSpawnPos[k]->position(), markers[k] * glm::vec3(growth, 1, growth)) << k;
        for (std::size_t k = 0; k < gm->players.size(); ++k)
            EXPECT_LT(glm::distance(gm->players[k]->position(), gm->playersSpawnPos[k]->position()), 1.0f)
                << k;

        // Walkers are drawn over the whole ground, never beyond it.
        ASSERT_FALSE(gm->npcWalker.empty());
        float farthest = 0;
        for (const Ref<SceneObject>& walker : gm->npcWalker) {
            const glm::vec3 at = walker->position();
            farthest = std::max({farthest, at.x, at.z});
            EXPECT_TRUE(at.x >= 0 && at.z >= 0 && at.x <= c.ground && at.z <= c.ground)
                << at.x << ", " << at.z;
        }
        EXPECT_GT(farthest, c.ground * 0.9f);
        for (const LogLine& line : world.log.lines())
            EXPECT_FALSE(line.isError) << line.text;
    }
}

} // namespace
} // namespace throng
