// Queries that pass over a group, and batches of queries gathered ahead on worker threads: a
// batch's answer must be the one the plain query gives at the moment it is taken, whatever
// changed in between.

#include "platform/core/world.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace throng {
namespace {

using Names = std::vector<std::string>;

Names namesOf(const std::vector<Collider*>& hits) {
    Names names;
    for (const Collider* hit : hits)
        names.push_back(hit->object().name);
    return names;
}

TEST(PhysicsGroups, AQueryPassesOverItsIgnoredGroupOnly) {
    registerKinds<SphereCollider>();
    World world;
    Physics& physics = world.service<Physics>();
    const physics::Group crowd = physics.newGroup();
    const physics::Group rivals = physics.newGroup();
    ASSERT_NE(crowd, 0u);
    ASSERT_NE(crowd, rivals);
    auto person = [&](const char* name, float x, physics::Group group) {
        SceneObject* object = world.createObject(name);
        object->localPosition = {x, 0, 0};
        auto* collider = object->add<SphereCollider>();
        collider->setGroup(group);
        return collider;
    };
    SphereCollider* leader = person("Leader", 0.0f, crowd);
    person("Mate", 0.5f, crowd);
    person("Rival", 1.0f, rivals);
    person("Walker", 1.5f, 0);
    world.step(1.0f / 60.0f);
    std::vector<Collider*> hits;
    auto around = [&](physics::Group ignored) {
        physics.overlapSphere({0.5f, 0, 0}, 1.5f, hits, LayerMask::all(), ignored);
        return namesOf(hits);
    };

    EXPECT_EQ(around(0), (Names{"Leader", "Mate", "Rival", "Walker"}));
    EXPECT_EQ(around(crowd), (Names{"Rival", "Walker"}));
    EXPECT_EQ(around(rivals), (Names{"Leader", "Mate", "Walker"}));
    // A collider keeps its group while switched off and on, and takes a new one at once.
    leader->setEnabled(false);
    leader->setEnabled(true);
    EXPECT_EQ(around(crowd), (Names{"Rival", "Walker"}));
    leader->setGroup(rivals);
    EXPECT_EQ(around(crowd), (Names{"Leader", "Rival", "Walker"}));
    // The grid made anew for other settings keeps the groups.
    physics.configure(physics.settings());
    EXPECT_EQ(around(rivals), (Names{"Mate", "Walker"}));
}

// Two worlds made alike go through the same random changes between a batch's gathering and its
// answers: one answers from the batch, the other by plain queries, and every answer must match.
class OverlapBatchMatchesPlainQueries : public ::testing::TestWithParam<int> {};

struct Scenery {
    World world;
    std::vector<SceneObject*> parents;
    std::vector<Collider*> colliders;
    std::vector<physics::Group> groups;
    SceneObject* cloneTemplate = nullptr;

    explicit Scenery(int threads) {
        registerKinds<SphereCollider, CapsuleCollider, BoxCollider>();
        Physics& physics = world.service<Physics>();
        physics.setThreads(threads);
        std::mt19937 random(77);
        std::uniform_real_distribution<float> spread(0.0f, 30.0f);
        for (int g = 0; g < 3; ++g)
            groups.push_back(physics.newGroup());
        for (int p = 0; p < 2; ++p) {
            parents.push_back(world.createObject("Parent"));
            parents.back()->localPosition = {float(p), 0, 0};
        }
        for (int i = 0; i < 900; ++i) {
            SceneObject* parent = i % 3 == 0 ? nullptr : parents[std::size_t(i % 2)];
            SceneObject* object = world.createObject("P" + std::to_string(i), parent);
            object->localPosition = {spread(random), 0, spread(random)};
            Collider* collider = nullptr;
            if (i % 50 == 7) {
                auto* box = object->add<BoxCollider>();
                box->size = {2, 3, 2};
                collider = box;
            } else if (i % 2 == 0) {
                auto* capsule = object->add<CapsuleCollider>();
                capsule->radius = 0.35f;
                capsule->height = 1.8f;
                capsule->center = {0, 0.9f, 0};
                collider = capsule;
            } else {
                collider = object->add<SphereCollider>();
            }
            if (i % 4 != 3) collider->setGroup(groups[std::size_t(i % 3)]);
            colliders.push_back(collider);
        }
        cloneTemplate = world.createTemplate("Clone");
        cloneTemplate->add<SphereCollider>()->radius = 0.4f;
        world.step(1.0f / 60.0f);
    }

    // One random change of the kinds game code makes within a frame.
    void change(std::mt19937& random, int step) {
        std::uniform_int_distribution<std::size_t> pick(0, colliders.size() - 1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Collider* collider = colliders[pick(random)];
        SceneObject& object = collider->object();
        switch (step % 9) {
        case 0: // a small step, within the move margin
            object.localPosition += glm::vec3(unit(random), 0, unit(random)) * 0.3f;
            break;
        case 1: // a jump, then a sync
            object.localPosition = {15 + unit(random) * 15, 0, 15 + unit(random) * 15};
            world.service<Physics>().sync(*collider);
            break;
        case 2: { // a clone, placed after it is made
            SceneObject* made = world.clone(*cloneTemplate, object.position(), glm::identity<glm::quat>());
            made->name = "Clone" + std::to_string(step);
            made->localPosition.x += 0.2f;
            auto* madeCollider = made->get<SphereCollider>();
            madeCollider->setGroup(groups[std::size_t(step) % groups.size()]);
            colliders.push_back(madeCollider);
            break;
        }
        case 3:
            collider->setEnabled(!collider->enabled());
            break;
        case 4:
            world.destroy(&object);
            break;
        case 5:
            collider->setGroup(step % 2 ? 0 : groups[std::size_t(step) % groups.size()]);
            break;
        case 6:
            object.layer = (object.layer + 1) % 3;
            break;
        case 7:
            if (auto* sphere = dynamic_cast<SphereCollider*>(collider))
                sphere->radius = 0.2f + unit(random) * 0.1f;
            break;
        case 8: // a parent drifts, moving everybody under it
            parents[std::size_t(step) % parents.size()]->localPosition.z += 0.05f;
            break;
        }
    }
};

TEST_P(OverlapBatchMatchesPlainQueries, AfterAnyChangeBetweenGatheringAndAnswer) {
    Scenery batched(GetParam());
    Scenery plain(1);
    OverlapBatch batch;
    struct Asked {
        glm::vec3 center;
        float radius;
        LayerMask mask;
        physics::Group ignored;
    };
    std::vector<Asked> asked;
    std::mt19937 draws(5);
    std::uniform_real_distribution<float> spread(0.0f, 30.0f);
    for (int i = 0; i < 1200; ++i) {
        const Asked a{{spread(draws), 0.5f, spread(draws)},
                      i % 7 == 0 ? 2.0f : 1.0f,
                      i % 5 == 0 ? LayerMask::of(0) : LayerMask::all(),
                      i % 4 == 0 ? 0 : batched.groups[std::size_t(i) % 3]};
        asked.push_back(a);
        batch.add(a.center, a.radius, a.mask, a.ignored);
    }
    Physics& batchedPhysics = batched.world.service<Physics>();
    Physics& plainPhysics = plain.world.service<Physics>();
    batchedPhysics.gather(batch);

    std::mt19937 changesA(11), changesB(11);
    std::vector<Collider*> fromBatch, fromPlain;
    std::size_t hits = 0;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (i % 3 == 0) {
            batched.change(changesA, int(i / 3));
            plain.change(changesB, int(i / 3));
        }
        Asked a = asked[i];
        if (i % 97 == 0) a.center.x += 0.01f; // asked from elsewhere than gathered
        batchedPhysics.overlapSphere(batch, i, a.center, a.radius, fromBatch, a.mask, a.ignored);
        plainPhysics.overlapSphere(a.center, a.radius, fromPlain, a.mask, a.ignored);
        ASSERT_EQ(namesOf(fromBatch), namesOf(fromPlain)) << "query " << i;
        hits += fromPlain.size();
    }
    EXPECT_GT(hits, asked.size()); // the layout is busy enough to mean something

    // Past the movement step the batch no longer serves, and the answers still agree.
    batched.world.step(1.0f / 60.0f);
    plain.world.step(1.0f / 60.0f);
    for (std::size_t i = 0; i < asked.size(); i += 10) {
        const Asked& a = asked[i];
        batchedPhysics.overlapSphere(batch, i, a.center, a.radius, fromBatch, a.mask, a.ignored);
        plainPhysics.overlapSphere(a.center, a.radius, fromPlain, a.mask, a.ignored);
        ASSERT_EQ(namesOf(fromBatch), namesOf(fromPlain)) << "query " << i << " after the step";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, OverlapBatchMatchesPlainQueries, ::testing::Values(1, 2, 4),
                         [](const auto& param) { return std::to_string(param.param) + "_threads"; });

} // namespace
} // namespace throng
