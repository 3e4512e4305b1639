#include "platform/core/world.h"
#include "platform/nav/navigation.h"
#include "platform/physics/body.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace throng {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kGravity = 9.81f;

class PhysicsBodies : public ::testing::Test {
protected:
    void SetUp() override { registerKinds<SphereCollider, BoxCollider, RigidBody, CharacterMover>(); }

    RigidBody* ball(const char* name, const glm::vec3& at, float radius, float mass = 1.0f) {
        SceneObject* object = world.createObject(name);
        object->setPosition(at);
        object->add<SphereCollider>()->radius = radius;
        RigidBody* body = object->add<RigidBody>();
        body->mass = mass;
        return body;
    }
    void stepFor(float seconds) {
        for (int i = 0; i < int(std::lround(seconds / kFrame)); ++i)
            world.step(kFrame);
    }

    World world;
};

TEST_F(PhysicsBodies, ThrownBodyFollowsTheBallisticPathAndComesToRestOnTheGround) {
    const glm::vec3 start{0, 3, 0};
    const float radius = 0.25f;
    RigidBody* bomb = ball("Bomb", start, radius, 2.0f);
    bomb->addForce({500, 400, 0}); // x 0.02 s / 2 kg: 5 units/s across, 4 up
    ASSERT_EQ(bomb->velocity, glm::vec3(5, 4, 0));
    const SceneObject& object = bomb->object();

    // 60 frames of 1/60 s hold exactly 50 steps of 0.02 s.
    stepFor(1.0f);
    EXPECT_NEAR(object.position().x, 5.0f, 1e-3f);
    EXPECT_NEAR(object.position().y, start.y + 4.0f - 0.5f * kGravity, 1e-3f);

    // Where the centre comes down to one radius above the ground.
    const float drop = start.y - radius;
    const float landingTime = (4.0f + std::sqrt(16.0f + 2.0f * kGravity * drop)) / kGravity;
    const float landingX = 5.0f * landingTime;
    int frames = 0;
    while (object.position().y > radius + 1e-4f && frames++ < 120)
        world.step(kFrame);
    ASSERT_LT(frames, 120) << "never landed";
    // The frame it lands in may slide on for the rest of that step, 0.1 units at most.
    EXPECT_GE(object.position().x, landingX - 1e-3f);
    EXPECT_LE(object.position().x, landingX + 0.1f);

    stepFor(3.0f);
    const glm::vec3 rest = object.position();
    stepFor(1.0f);
    EXPECT_EQ(bomb->velocity, glm::vec3(0.0f));
    EXPECT_TRUE(bomb->isSupported());
    EXPECT_NEAR(object.position().y, radius, 1e-4f);
    EXPECT_EQ(object.position(), rest);
}

TEST_F(PhysicsBodies, BodiesLandOnStaticBoxesAndKinematicOnesStayPut) {
    SceneObject* building = world.createObject("Building");
    building->setPosition({50, 5, 50});
    building->localScale = {10, 10, 10}; // a unit box scaled to the building
    building->add<BoxCollider>();
    RigidBody* crate = ball("Crate", {50, 20, 50}, 0.5f);
    RigidBody* held = ball("Held", {60, 5, 60}, 0.5f);
    held->isKinematic = true;
    held->addForce({100, 0, 0});

    stepFor(3.0f);
    EXPECT_NEAR(crate->object().position().y, 10.5f, 1e-3f);
    EXPECT_TRUE(crate->isSupported());
    EXPECT_EQ(held->object().position(), glm::vec3(60, 5, 60));
    EXPECT_EQ(held->velocity, glm::vec3(0.0f));
}

TEST_F(PhysicsBodies, NonPositiveMassIsReportedAndReplaced) {
    SceneObject* object = world.createObject("Dud");
    RigidBody* body = nullptr;
    {
        auto load = world.loading();
        body = object->add<RigidBody>();
        body->mass = -2.0f;
    }
    EXPECT_TRUE(world.log.contains("RigidBody on /Dud: mass -2 must be above 0; using 1"));
    EXPECT_EQ(body->mass, 1.0f);
}

// 40 x 40 m of ground with a 10 x 10 m building in the middle (x and z from 15 to 25).
class PhysicsMover : public PhysicsBodies {
protected:
    void SetUp() override {
        PhysicsBodies::SetUp();
        NavGeometry yard;
        addGroundRectangle(yard, {0, 0}, {40, 40});
        yard.holes.push_back({{20, 2.5f, 20}, {5, 2.5f, 5}});
        const NavBuildReport report = world.service<Navigation>().build(yard);
        ASSERT_TRUE(report.ok) << report.error;
    }

    CharacterMover* leader(const glm::vec3& at) {
        SceneObject* object = world.createObject("Leader");
        object->setPosition(at);
        return object->add<CharacterMover>();
    }

    bool onMesh(const glm::vec3& p) {
        const auto nearest = world.service<Navigation>().samplePosition(p, 1.0f);
        return nearest && glm::distance(glm::vec2(nearest->x, nearest->z), glm::vec2(p.x, p.z)) < 0.01f;
    }
};

TEST_F(PhysicsMover, SlidesAlongTheMeshEdgesAndNeverLeavesIt) {
    CharacterMover* mover = leader({5, 0, 5});
    const SceneObject& object = mover->object();
    // Diagonally into the building's near wall, along it, then into the yard's far corner.
    for (int i = 0; i < 300; ++i) {
        mover->move({0.25f, 0, 0.2f});
        const glm::vec3 p = object.position();
        ASSERT_TRUE(onMesh(p)) << "left the mesh at move " << i << ": " << p.x << ", " << p.z;
        ASSERT_FALSE(p.x > 15 && p.x < 25 && p.z > 15 && p.z < 25) << "inside the building at move " << i;
    }
    // The mesh keeps clear of the yard's edge by the walkers' radius and a cell's rounding.
    const glm::vec3 corner = *world.service<Navigation>().samplePosition({40, 0, 40}, 3.0f);
    EXPECT_NEAR(object.position().x, corner.x, 0.05f);
    EXPECT_NEAR(object.position().z, corner.z, 0.05f);
    EXPECT_NEAR(object.position().y, corner.y, 0.05f);

    // Straight at a wall: stops at it rather than anywhere short.
    mover->object().setPosition({10, 0, 20});
    mover->move({10, 0, 0});
    const glm::vec3 wall = *world.service<Navigation>().samplePosition({15, 0, 20}, 3.0f);
    EXPECT_NEAR(object.position().x, wall.x, 0.05f);
    EXPECT_NEAR(object.position().z, 20.0f, 1e-3f);

    // Found at its new place in the same frame.
    std::vector<Collider*> hits;
    world.service<Physics>().overlapSphere(object.position() + glm::vec3(-0.6f, 0, 0), 0.2f, hits);
    EXPECT_EQ(hits, std::vector<Collider*>{mover});
}

TEST_F(PhysicsBodies, MoverWithoutAMeshMovesFreely) {
    SceneObject* object = world.createObject("Leader");
    object->setPosition({1, 2, 3});
    CharacterMover* mover = object->add<CharacterMover>();
    mover->move({4, -1, 0.5f});
    EXPECT_EQ(object->position(), glm::vec3(5, 1, 3.5f));
}

} // namespace
} // namespace throng
