/*
 * Checks the geometric queries on spheres, capsules and boxes: overlap, closest points and swept
 * distance. Most scenarios are tables of hand-computed cases placed just on either side of a
 * boundary, so a small error in a radius, corner or end cap flips a result. The segment-to-box
 * query is instead compared with brute-force sampling over random boxes, using the simpler
 * point-to-box query as its reference. The cases share no state, and each table row is traced by
 * name so that a failure points to its row.
 */
#include "platform/math/rotation.h"
#include "platform/physics/shapes.h"

#include <gtest/gtest.h>
#include <random>

namespace throng::physics {
namespace {

// Only the heading turns, since the rotation is about the up axis; the roof and floor stay level.
Box rotatedBox(glm::vec3 center, glm::vec3 halfExtents, float yawDegrees) {
    return {center, halfExtents, math::rotationAbout(math::kUp, yawDegrees)};
}

struct OverlapCase {
    const char* name;
    Sphere sphere;
    // Holds a sphere, capsule or box, so one table can send different pairings through the same
    // overlaps call.
    Shape other;
    bool overlapping;
};

TEST(PhysicsShapes, SphereOverlapsCountTouchingAsOverlapping) {
    const Capsule upright{{0, 0, 0}, {0, 2, 0}, 0.5f};
    const Box block{{0, 0, 0}, {1, 2, 3}};
    // Corner cases measure the straight distance to the corner: an offset of 0.2 on three axes is
    // 0.346, within the radius 0.35, while 0.3 on three axes is 0.52, beyond 0.5. Turned by 45
    // degrees, the unit box reaches x = 1.414, past the sphere's near side at 1.25; aligned, it
    // stops at 1.
    const OverlapCase cases[] = {
        {"spheres touching exactly", {{1.5f, 0, 0}, 0.5f}, Sphere{{0, 0, 0}, 1.0f}, true},
        {"spheres just apart", {{1.5001f, 0, 0}, 0.5f}, Sphere{{0, 0, 0}, 1.0f}, false},
        {"capsule side touching", {{1.0f, 1.0f, 0}, 0.5f}, upright, true},
        {"capsule side just apart", {{1.0001f, 1.0f, 0}, 0.5f}, upright, false},
        {"capsule cap touching", {{0, 3.0f, 0}, 0.5f}, upright, true},
        {"capsule cap just apart", {{0, 3.0001f, 0}, 0.5f}, upright, false},
        {"beside the capsule end, inside its bounds", {{0.7f, 2.7f, 0}, 0.2f}, upright, false},
        {"box face touching", {{0, 0, 3.5f}, 0.5f}, block, true},
        {"box face just apart", {{0, 0, 3.5001f}, 0.5f}, block, false},
        {"box corner within reach", {{1.2f, 2.2f, 3.2f}, 0.35f}, block, true},
        // Inside the bounding box of the reach, outside the rounded corner.
        {"box corner out of reach", {{1.3f, 2.3f, 3.3f}, 0.5f}, block, false},
        {"centre inside the box", {{0.5f, 0.5f, 0.5f}, 0.1f}, block, true},
        {"rotated box corner reaches out", {{1.35f, 0, 0}, 0.1f}, rotatedBox({0, 0, 0}, {1, 1, 1}, 45), true},
        {"aligned box would not", {{1.35f, 0, 0}, 0.1f}, Box{{0, 0, 0}, {1, 1, 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlaps(c.sphere, c.other), c.overlapping);
    }
}

TEST(PhysicsShapes, CapsuleOverlapsBoxesAndCapsules) {
    // Spans x and z from -5 to 5 and y from 0 to 10, so the roof is at y = 10.
    const Box building{{0, 5, 0}, {5, 5, 5}};
    struct Case {
        const char* name;
        Capsule capsule;
        Shape other;
        bool overlapping;
    };
    // A capsule reaches its radius beyond its segment: at height 10.4 with radius 0.5 it dips to
    // 9.9, below the roof, and at 10.6 only to 10.1. The crossing capsules touch at a gap of 1,
    // the sum of their radii, and part at 1.01.
    const Case cases[] = {
        {"segment through the box", {{-10, 5, 0}, {10, 5, 0}, 0.1f}, building, true},
        {"passing over the roof within reach", {{-10, 10.4f, 0}, {10, 10.4f, 0}, 0.5f}, building, true},
        {"passing over the roof out of reach", {{-10, 10.6f, 0}, {10, 10.6f, 0}, 0.5f}, building, false},
        // Closest to the vertical edge at (5, y, 5) from the middle of the segment, 1.414 away, not its ends.
        {"diagonal past an edge within reach", {{12, 5, 0}, {0, 5, 12}, 1.5f}, building, true},
        {"diagonal past an edge out of reach", {{12, 5, 0}, {0, 5, 12}, 1.3f}, building, false},
        {"ends short of the face", {{-20, 5, 0}, {-5.6f, 5, 0}, 0.5f}, building, false},
        {"end touching the face", {{-20, 5, 0}, {-5.5f, 5, 0}, 0.5f}, building, true},
        {"crossing capsules", {{-1, 0, 0}, {1, 0, 0}, 0.5f}, Capsule{{0, 1, -1}, {0, 1, 1}, 0.5f}, true},
        {"crossing capsules apart",
         {{-1, 0, 0}, {1, 0, 0}, 0.5f},
         Capsule{{0, 1.01f, -1}, {0, 1.01f, 1}, 0.5f},
         false},
        {"capsule against sphere", {{-1, 0, 0}, {1, 0, 0}, 0.5f}, Sphere{{1.9f, 0.3f, 0}, 0.5f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlaps(c.capsule, c.other), c.overlapping);
    }
}

// The segment-to-box distance is minimised piece by piece; dense sampling must never beat it.
TEST(PhysicsShapes, SegmentToBoxDistanceMatchesDenseSampling) {
    // The fixed seed repeats the same trials on each run of a build, so a failing trial number can
    // be looked up again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-6.0f, 6.0f);
    std::uniform_real_distribution<float> size(0.2f, 3.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    for (int trial = 0; trial < 300; ++trial) {
        const Box box{{coordinate(random), coordinate(random), coordinate(random)},
                      {size(random), size(random), size(random)},
                      math::fromEulerDegrees({angle(random), angle(random), angle(random)})};
        const glm::vec3 start{coordinate(random), coordinate(random), coordinate(random)};
        // Every tenth trial shrinks the segment to a single point, where its direction has zero
        // length and a division by that length would fail.
        const glm::vec3 end =
            trial % 10 == 0 ? start : glm::vec3(coordinate(random), coordinate(random), coordinate(random));

        const SegmentBoxPoints closest = closestPointsOfSegmentAndBox(start, end, box);
        const float exact = glm::length(closest.onSegment - closest.onBox);
        float sampled = 1e30f;
        for (int i = 0; i <= 2000; ++i) {
            const glm::vec3 p = start + (end - start) * (float(i) / 2000.0f);
            // The nearest box point is computed afresh for each sample, so this minimum does not
            // depend on the query under test.
            sampled = std::min(sampled, glm::length(p - closestPointOnBox(p, box)));
        }
        SCOPED_TRACE(trial);
        // No sample may be closer than the reported minimum; the margin only absorbs float
        // rounding.
        EXPECT_LE(exact, sampled + 1e-4f);
        // Coordinates stay within -6 to 6, so a segment is at most about 20.8 long and samples lie
        // at most 0.0104 apart. The true nearest point is then within 0.0052 of a sample, and the
        // distance to the box cannot change by more than that.
        EXPECT_GE(exact, sampled - 0.01f) << "sampling every 1/2000 of the segment comes this close";
        // A point that belongs to the box is its own nearest point, so the distance between the
        // two must vanish.
        EXPECT_NEAR(glm::length(closest.onBox - closestPointOnBox(closest.onBox, box)), 0.0f, 1e-4f)
            << "the box point lies on the box";
    }
}

TEST(PhysicsShapes, ClosestPointsOfSegmentsHandleParallelAndPointCases) {
    struct Case {
        const char* name;
        glm::vec3 a0, a1, b0, b1;
        float distance;
    };
    // In the skew case the nearest points are (1, 0, 0) and (3, 0, 1), giving sqrt(4 + 1). The
    // point cases have zero-length segments, and parallel ones have no single crossing to solve
    // for.
    const Case cases[] = {
        {"crossing at right angles", {-1, 0, 0}, {1, 0, 0}, {0, 2, -1}, {0, 2, 1}, 2.0f},
        {"parallel, overlapping", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {6, 3, 0}, 3.0f},
        {"parallel, end to end", {0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {6, 0, 0}, 3.0f},
        {"skew beyond an end", {0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, glm::sqrt(5.0f)},
        {"point and segment", {1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {4, 0, 0}, 1.0f},
        {"two points", {0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentPoints points = closestPointsOfSegments(c.a0, c.a1, c.b0, c.b1);
        // Only the distance is compared, because overlapping parallel segments have many equally
        // close pairs of points.
        EXPECT_NEAR(glm::length(points.onFirst - points.onSecond), c.distance, 1e-5f);
    }
}

struct CastCase {
    const char* name;
    Capsule cast;
    glm::vec3 direction;
    float maxDistance;
    Shape target;
    bool hits;
    // Travel along the direction until first touch, not the gap between centres; ignored when hits
    // is false.
    float distance;
    float tolerance = 1e-3f;
};

TEST(PhysicsShapes, CapsuleCastDistanceToFirstTouch) {
    // Equal end points make the capsule a sphere, so the same cast covers both shapes.
    const Capsule ball{{0, 1, 0}, {0, 1, 0}, 0.5f};
    const Capsule upright{{0, 0.5f, 0}, {0, 1.5f, 0}, 0.5f};
    // Head on, the travel is 5 - 1 - 0.5 = 3.5, which is why a limit of 3.4 finds nothing. The
    // turned building's corner sticks out by 2 * sqrt(2), so contact comes at about 6.67. A shape
    // that already overlaps at the start counts as a hit at distance 0.
    const CastCase cases[] = {
        {"sphere head on", ball, {1, 0, 0}, 10, Sphere{{5, 1, 0}, 1}, true, 3.5f},
        {"sphere out of range", ball, {1, 0, 0}, 3.4f, Sphere{{5, 1, 0}, 1}, false, 0},
        {"sphere behind", ball, {-1, 0, 0}, 10, Sphere{{5, 1, 0}, 1}, false, 0},
        // Offset by 1 across the path with radii summing to 1.5: contact at 5 - sqrt(1.5^2 - 1).
        {"sphere off centre", ball, {1, 0, 0}, 10, Sphere{{5, 1, 1}, 1}, true, 5.0f - glm::sqrt(1.25f)},
        // A graze is found, but where along the path it happens is loosely defined.
        {"sphere grazed exactly", ball, {1, 0, 0}, 10, Sphere{{5, 1, 1.5f}, 1}, true, 5.0f, 0.05f},
        {"sphere just missed", ball, {1, 0, 0}, 10, Sphere{{5, 1, 1.51f}, 1}, false, 0},
        {"overlapping at the start", ball, {1, 0, 0}, 10, Sphere{{0.5f, 1, 0}, 0.2f}, true, 0},
        {"box face", upright, {0, 0, 1}, 20, Box{{0, 5, 10}, {5, 5, 2}}, true, 7.5f},
        {"box edge of a turned building",
         upright,
         {1, 0, 0},
         20,
         rotatedBox({10, 5, 0}, {2, 5, 2}, 45),
         true,
         10.0f - 2.0f * glm::sqrt(2.0f) - 0.5f},
        {"over the roof", upright, {1, 0, 0}, 20, Box{{10, 0.5f, 0}, {1, 0.5f, 1}}, true, 8.5f},
        {"over a lower roof",
         Capsule{{0, 1.6f, 0}, {0, 3, 0}, 0.5f},
         {1, 0, 0},
         20,
         Box{{10, 0.5f, 0}, {1, 0.5f, 1}},
         false,
         0},
        {"lying capsule against standing capsule",
         Capsule{{-1, 1, 0}, {1, 1, 0}, 0.25f},
         {0, 0, 1},
         10,
         Capsule{{0, 0, 6}, {0, 2, 6}, 0.25f},
         true,
         5.5f},
        {"capsule along its own axis",
         Capsule{{0, 1, 0}, {0, 1, 2}, 0.25f},
         {0, 0, 1},
         10,
         Capsule{{-1, 1, 6}, {1, 1, 6}, 0.25f},
         true,
         3.5f},
        {"down onto the ground box", ball, {0, -1, 0}, 5, Box{{0, -1, 0}, {50, 1, 50}}, true, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto distance =
            capsuleCastDistance(c.cast, glm::normalize(c.direction), c.maxDistance, c.target);
        // Stops the test on a mismatch, since dereferencing an empty result below would be
        // undefined.
        ASSERT_EQ(distance.has_value(), c.hits);
        if (c.hits) {
            EXPECT_NEAR(*distance, c.distance, c.tolerance);
        }
    }
}

} // namespace
} // namespace throng::physics
