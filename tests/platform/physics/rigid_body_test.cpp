/*
 * Drives single rigid bodies through fixed simulation steps and compares the outcome with
 * closed-form physics or with the geometry of the scene. A scenario sets up a body and a static
 * world, calls stepBody until an impact or for a set number of steps, then checks the reported
 * impact or the body's state. The body carries its state from one step to the next, so the order
 * of calls matters, while the world is passed in unchanged.
 */
#include "platform/physics/rigid_body.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace throng::physics {
namespace {

struct Landing {
    // The moment of impact is steps * kFixedStep + impact.time. If nothing is hit, this ends equal
    // to maxSteps and impact.happened tells the caller so.
    int steps = 0; // whole steps before the one with the impact
    Impact impact;
};

// Steps until the body first runs into something, for at most `maxSteps` steps.
Landing stepUntilImpact(RigidBody& body, const StaticWorld& world, int maxSteps = 1000) {
    Landing landing;
    for (; landing.steps < maxSteps; ++landing.steps) {
        const StepResult result = stepBody(body, world);
        // Breaking here skips the increment, so an impact in the very first call leaves steps at
        // 0.
        if (result.impact.happened) {
            landing.impact = result.impact;
            break;
        }
    }
    return landing;
}

TEST(PhysicsBody, AOneTimeForceChangesVelocityByForceTimesStepOverMass) {
    RigidBody body;
    body.mass = 2.0f;
    // With mass 2, the x force gives 10 * step / 2 = 0.1 and the y force -50 * step / 2 = -0.5,
    // which both hold for a step of 0.02. The velocity has to change at once, before stepBody is
    // called.
    addOneTimeForce(body, {10.0f, -50.0f, 0.0f});
    EXPECT_FLOAT_EQ(body.velocity.x, 0.1f);
    EXPECT_FLOAT_EQ(body.velocity.y, -0.5f);

    RigidBody held;
    held.isKinematic = true;
    held.position = {0, 3, 0};
    addOneTimeForce(held, {10.0f, 0.0f, 0.0f});
    // Taking a real step shows that gravity leaves a kinematic body alone too, not just the force.
    stepBody(held, {});
    EXPECT_EQ(held.velocity, glm::vec3(0.0f));
    EXPECT_EQ(held.position, glm::vec3(0, 3, 0)) << "kinematic bodies are moved by their owner only";
}

TEST(PhysicsBody, AThrowFirstTouchesTheGroundWhereAndWhenTheBallisticPathDoes) {
    struct Throw {
        const char* name;
        glm::vec3 start;
        glm::vec3 force; // one-time, mass 1
    };
    const Throw throws[] = {
        {"lob", {0, 2, 0}, {150, 200, 100}},
        {"flat and fast", {-10, 1.5f, 4}, {-600, 0, 300}},
        {"dropped", {3, 10, 3}, {0, 0, 0}},
        {"thrown down", {0, 4, 0}, {0, -400, 50}},
    };
    for (const auto& t : throws) {
        SCOPED_TRACE(t.name);
        RigidBody body;
        body.position = t.start;
        body.radius = 0.25f;
        addOneTimeForce(body, t.force);
        // Copied before stepping, because gravity and the landing change body.velocity while the
        // formula needs the launch value.
        const glm::vec3 launch = body.velocity;

        // The centre comes down to one radius above the ground: start.y + v t - g t^2 / 2 = radius.
        const float g = -kGravity.y;
        const float drop = t.start.y - body.radius;
        // Of the two roots, the plus sign picks the one after launch. For the drop from 10 with
        // radius 0.25, launch.y is 0 and drop is 9.75, which leaves sqrt(2 * 9.75 / g).
        const float landingTime = (launch.y + std::sqrt(launch.y * launch.y + 2.0f * g * drop)) / g;

        const Landing landing = stepUntilImpact(body, {});
        ASSERT_TRUE(landing.impact.happened);
        EXPECT_TRUE(landing.impact.withGround);
        // The tolerance is far finer than one step, so the impact must be located inside its step
        // and not rounded to either end.
        EXPECT_NEAR(float(landing.steps) * kFixedStep + landing.impact.time, landingTime, 1e-4f);
        EXPECT_NEAR(landing.impact.position.x, t.start.x + launch.x * landingTime, 1e-3f);
        EXPECT_NEAR(landing.impact.position.y, body.radius, 1e-4f);
        EXPECT_NEAR(landing.impact.position.z, t.start.z + launch.z * landingTime, 1e-3f);
        EXPECT_NEAR(landing.impact.velocity.y, launch.y - g * landingTime, 1e-3f);
        EXPECT_EQ(landing.impact.normal, glm::vec3(0, 1, 0));
    }
}

TEST(PhysicsBody, AThrownBodySlidesToRestOnTheGroundAndStays) {
    RigidBody body;
    body.position = {0, 3, 0};
    body.radius = 0.3f;
    body.velocity = {6, 2, -3};
    const Landing landing = stepUntilImpact(body, {});
    ASSERT_TRUE(landing.impact.happened);

    bool supported = false;
    for (int step = 0; step < 150; ++step) {
        const StepResult result = stepBody(body, {});
        EXPECT_FALSE(result.impact.happened) << "no bounce, so no second landing";
        EXPECT_NEAR(body.position.y, body.radius, 1e-4f);
        // Overwritten on each pass, so the check after the loop speaks for the last step alone.
        supported = result.supported;
    }
    EXPECT_TRUE(supported);
    // This is an exact comparison: a tiny leftover speed would fail here and would let the body
    // creep during the next loop.
    EXPECT_EQ(body.velocity, glm::vec3(0.0f));
    EXPECT_GT(body.position.x, landing.impact.position.x) << "it slid on after landing";
    const glm::vec3 rest = body.position;
    for (int step = 0; step < 50; ++step)
        stepBody(body, {});
    EXPECT_EQ(body.position, rest);
}

TEST(PhysicsBody, StaticBoxesStopTheBodyWithoutBouncing) {
    const std::vector<Box> boxes = {
        {{0, 1, 0}, {2, 1, 2}},   // low block, roof at y = 2
        {{10, 5, 0}, {1, 5, 10}}, // wall, face at x = 9
    };
    const StaticWorld world{true, 0.0f, boxes};

    RigidBody onRoof;
    // x = 0.5 lies over the block, which spans -2 to 2, so the fall meets the roof before the
    // ground.
    onRoof.position = {0.5f, 6, 0};
    const Landing roofLanding = stepUntilImpact(onRoof, world);
    EXPECT_EQ(roofLanding.impact.boxIndex, 0);
    EXPECT_FALSE(roofLanding.impact.withGround);
    EXPECT_NEAR(roofLanding.impact.normal.y, 1.0f, 1e-4f);
    for (int step = 0; step < 50; ++step)
        stepBody(onRoof, world);
    EXPECT_NEAR(onRoof.position.y, 2.0f + onRoof.radius, 1e-3f);
    EXPECT_EQ(onRoof.velocity, glm::vec3(0.0f));

    RigidBody atWall;
    atWall.position = {5, 4, 0};
    atWall.velocity = {12, 1, 0};
    const Landing wallHit = stepUntilImpact(atWall, world);
    EXPECT_EQ(wallHit.impact.boxIndex, 1);
    EXPECT_NEAR(wallHit.impact.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(wallHit.impact.position.x, 9.0f - atWall.radius, 1e-3f);
    // Down the face to the ground, never back out and never into the wall.
    for (int step = 0; step < 200; ++step) {
        stepBody(atWall, world);
        // Together the two bounds keep the centre within 0.001 of the touching position during the
        // whole slide down.
        EXPECT_LE(atWall.position.x, 9.0f - atWall.radius + 1e-3f);
        EXPECT_GE(atWall.position.x, 9.0f - atWall.radius - 1e-3f);
    }
    EXPECT_NEAR(atWall.position.y, atWall.radius, 1e-3f);
    EXPECT_EQ(atWall.velocity, glm::vec3(0.0f));
}

TEST(PhysicsBody, ABodyStartingInsideTheGroundOrABoxIsPushedOut) {
    const std::vector<Box> boxes = {{{0, 1, 0}, {2, 1, 2}}};
    RigidBody sunk;
    // x = 10 is clear of the box, so only the ground can push this body.
    sunk.position = {10, 0.1f, 0};
    stepBody(sunk, {true, 0.0f, boxes});
    EXPECT_NEAR(sunk.position.y, sunk.radius, 1e-5f);

    RigidBody inside;
    // The +x face is 0.2 away, the roof and floor 1.0 and the z faces 2.0, so the shortest way out
    // is along x.
    inside.position = {1.8f, 1.0f, 0};
    stepBody(inside, {true, 0.0f, boxes});
    EXPECT_NEAR(inside.position.x, 2.0f + inside.radius, 1e-4f) << "out through the nearest face";
}

} // namespace
} // namespace throng::physics
