// The grid behind the rivals' searches must give exactly the linear rule's answers: over many
// random layouts, searchers and reaches, and as candidates or their parent move, candidates change
// parents, vanish and the list changes.

#include "match/nearby_search.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace throng {
namespace {

class NearbySearch : public ::testing::Test {
protected:
    // Clusters, stragglers, points on the same spot and at exactly the reach, a few that are
    // not finite, and some under a turned, scaled parent.
    glm::vec3 randomPoint() {
        switch (pick(random) % 10) {
        case 0:
            return cluster + glm::vec3(unit(random), 0, unit(random)) * 0.5f;
        case 1:
            return cluster;
        case 2:
            return cluster + glm::vec3(8, 0, 0);
        case 3:
            return {unit(random) * 2000, 0, unit(random) * 5};
        case 4:
            return {std::numeric_limits<float>::quiet_NaN(), 0, 1};
        case 5:
            return {std::numeric_limits<float>::infinity(), 0, 0};
        default:
            return {100 + unit(random) * 100, unit(random), 100 + unit(random) * 100};
        }
    }

    std::vector<SceneObject*> makeLayout(int count) {
        cluster = {100 + unit(random) * 100, 0, 100 + unit(random) * 100};
        SceneObject* parent = world.createObject("Parent");
        parent->localPosition = {unit(random) * 10, 0, unit(random) * 10};
        parent->localRotation = math::rotationAbout({0, 1, 0}, unit(random) * 180);
        parent->localScale = glm::vec3(1.0f + 0.5f * unit(random));
        std::vector<SceneObject*> objects;
        for (int i = 0; i < count; ++i) {
            SceneObject* o = world.createObject("Candidate", pick(random) % 4 == 0 ? parent : nullptr);
            o->localPosition = randomPoint();
            objects.push_back(o);
        }
        return objects;
    }

    // Asks both ways from every kind of searcher; returns how many answers were not empty.
    int expectSameAnswers(NearbyIndex& index, const std::vector<Ref<SceneObject>>& list,
                          const std::vector<SceneObject*>& searchers, const char* when) {
        const float reaches[] = {8.0f, 0.5f, 30.0f, 0.0f, -1.0f, 5000.0f};
        int found = 0;
        for (SceneObject* man : searchers)
            for (const float reach : reaches) {
                if (!index.current(list)) index.rebuild(list, reach);
                SceneObject* expected = firstThenNearer(list, *man, reach);
                EXPECT_EQ(index.firstThenNearer(*man, reach), expected)
                    << when << ", reach " << reach << ", searcher at " << man->position().x << ", "
                    << man->position().z;
                found += expected != nullptr;
            }
        return found;
    }

    World world;
    std::mt19937 random{99};
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};
    std::uniform_int_distribution<int> pick{0, 1 << 20};
    glm::vec3 cluster{0.0f};
};

TEST_F(NearbySearch, GivesTheLinearRulesAnswersOverManyLayouts) {
    int answered = 0;
    for (int layout = 0; layout < 200; ++layout) {
        const std::vector<SceneObject*> objects = makeLayout(1 + pick(random) % 120);
        std::vector<Ref<SceneObject>> list(objects.begin(), objects.end());
        list.insert(list.begin() + std::ptrdiff_t(pick(random) % list.size()), Ref<SceneObject>());
        // Searchers: members of the list, strangers in the cluster, at a NaN point.
        std::vector<SceneObject*> searchers{objects[std::size_t(pick(random)) % objects.size()]};
        for (int s = 0; s < 3; ++s) {
            SceneObject* stranger = world.createObject("Searcher");
            stranger->localPosition =
                s == 2 ? randomPoint() : cluster + glm::vec3(unit(random) * 9, 0, unit(random) * 9);
            searchers.push_back(stranger);
        }
        // Handles to clean up with, taken while all are alive: some go during the layout.
        std::vector<Ref<SceneObject>> made(objects.begin(), objects.end());
        made.insert(made.end(), searchers.begin(), searchers.end());
        NearbyIndex index;
        answered += expectSameAnswers(index, list, searchers, "as laid out");

        // Some move, far or a hair; the index sees it without being told.
        for (int m = 0; m < 5; ++m) {
            SceneObject* o = objects[std::size_t(pick(random)) % objects.size()];
            if (pick(random) % 2)
                o->localPosition = randomPoint();
            else
                o->localPosition.x += 0.01f;
        }
        answered += expectSameAnswers(index, list, searchers, "after moves");

        // The parent of some moves them all at once.
        for (SceneObject* o : objects)
            if (SceneObject* parent = o->parent()) {
                parent->localPosition.z += 3.0f;
                break;
            }
        answered += expectSameAnswers(index, list, searchers, "after their parent moved");

        // One goes under another parent with its local place kept, which moves it in the world.
        SceneObject* elsewhere = world.createObject("Elsewhere");
        elsewhere->localPosition = {unit(random) * 6, 0, unit(random) * 6};
        made.push_back(elsewhere);
        objects[std::size_t(pick(random)) % objects.size()]->setParent(elsewhere, false);
        answered += expectSameAnswers(index, list, searchers, "after one changed parents");

        // Within the frame, with no slot freed: two entries trade places and one is replaced.
        std::swap(list[std::size_t(pick(random)) % list.size()],
                  list[std::size_t(pick(random)) % list.size()]);
        answered += expectSameAnswers(index, list, searchers, "after two traded places");
        list[std::size_t(pick(random)) % list.size()] =
            searchers[std::size_t(pick(random)) % searchers.size()];
        answered += expectSameAnswers(index, list, searchers, "after one was replaced");

        // The list loses one entry and gains another; some are destroyed at the frame's end.
        list.erase(list.begin() + std::ptrdiff_t(pick(random) % list.size()));
        list.push_back(searchers.back());
        const Ref<SceneObject> firstSearcher = searchers.front();
        for (int d = 0; d < 3; ++d)
            world.destroy(objects[std::size_t(pick(random)) % objects.size()]);
        world.step(1.0f / 60.0f);
        if (!firstSearcher) searchers.erase(searchers.begin());
        answered += expectSameAnswers(index, list, searchers, "after list changes and destruction");
        for (const Ref<SceneObject>& o : made)
            if (o) world.destroy(o.get());
        world.step(1.0f / 60.0f);
    }
    EXPECT_GT(answered, 500) << "the layouts must put candidates within reach, or the test shows nothing";
}

// Two parents under one grandparent that moved last share its transform stamp: a candidate
// going from one to the other keeps its parent's stamp and still stands elsewhere.
TEST_F(NearbySearch, SeesACandidateGoToASiblingParentUnderAMovedGrandparent) {
    SceneObject* grandparent = world.createObject("People");
    SceneObject* left = world.createObject("Left", grandparent);
    SceneObject* right = world.createObject("Right", grandparent);
    right->localPosition = {50, 0, 0};
    SceneObject* walker = world.createObject("Walker", left);
    SceneObject* searcher = world.createObject("Searcher");
    for (const SceneObject* looked : {left, right, walker})
        looked->transformStamp(); // looks take in their places before the grandparent moves
    grandparent->localPosition = {1, 0, 0};
    ASSERT_EQ(left->transformStamp(), right->transformStamp()) << "the case needs one shared stamp";

    const std::vector<Ref<SceneObject>> list{walker};
    NearbyIndex index;
    index.rebuild(list, 8);
    ASSERT_EQ(index.firstThenNearer(*searcher, 8), walker);
    walker->setParent(right, false);
    EXPECT_FALSE(index.current(list)) << "the walker now stands 50 units away";
    EXPECT_EQ(firstThenNearer(list, *searcher, 8), nullptr);
}

// A candidate destroyed at a frame's end leaves its slot to the next object made: the list's
// handle then resolves to nothing, though the handle itself and every place are as filed.
TEST_F(NearbySearch, SeesACandidateGoAndItsSlotTakenByANewObjectInThePlace) {
    SceneObject* walker = world.createObject("Walker");
    walker->localPosition = {3, 0, 0};
    SceneObject* searcher = world.createObject("Searcher");
    const std::vector<Ref<SceneObject>> list{walker};
    NearbyIndex index;
    index.rebuild(list, 8);
    ASSERT_TRUE(index.current(list));
    ASSERT_EQ(index.firstThenNearer(*searcher, 8), walker);

    const std::uint32_t slot = walker->slot();
    world.destroy(walker);
    world.step(1.0f / 60.0f);
    SceneObject* newcomer = world.createObject("Newcomer");
    newcomer->localPosition = {3, 0, 0};
    ASSERT_EQ(newcomer->slot(), slot) << "the case needs the freed slot taken again";
    EXPECT_FALSE(index.current(list)) << "the walker is gone";
    EXPECT_EQ(firstThenNearer(list, *searcher, 8), nullptr);
}

} // namespace
} // namespace throng
