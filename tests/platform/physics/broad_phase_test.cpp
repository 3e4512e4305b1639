/*
 * Checks a grid-based collider store through its three kinds of query: sphere overlap against the
 * exact shapes, sphere against collider bounds, and capsule cast. Small hand-placed scenes pin
 * down touching distances, layer and group filtering, result order, id reuse and memory use. Two
 * larger randomised runs then change the colliders round after round and compare each grid answer
 * with one found by asking about every id in turn. Every query refills the vector passed to it, so
 * one result vector serves a whole test. Overlap and cast results are compared as they come, in
 * order of adding, while gathered bounds are sorted first.
 */
#include "platform/math/rotation.h"
#include "platform/physics/broad_phase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace throng::physics {
namespace {

// Layer numbers, not masks: add() takes the number itself, while a query takes layerBit(number) or
// a combination of such bits.
constexpr int kPeople = 3;
constexpr int kBuildings = 5;

// Reference answer for overlapSphere(): the same enabled, layer and exact shape tests, applied to
// each id without the grid. Results come out in ascending id order, which equals the order of
// adding only as long as no id has been reused.
std::vector<ColliderId> bruteForceOverlaps(const BroadPhase& colliders, ColliderId idCount,
                                           const Sphere& query, LayerMask layers) {
    std::vector<ColliderId> hits;
    // The loop does not ask contains(), so it relies on isEnabled() being false for removed ids
    // below idCount. The checks stop at the first one that fails, so a disabled id's layer and
    // shape are not read.
    for (ColliderId id = 0; id < idCount; ++id)
        if (colliders.isEnabled(id) && (layerBit(colliders.layer(id)) & layers) &&
            overlaps(query, colliders.shape(id)))
            hits.push_back(id);
    return hits;
}

// Distances are set right at the edge of a hit. With query radius 1 and collider radius 0.5 the
// limit is 1.5: a centre at 1.5 counts as overlapping, one at 1.5001 does not.
TEST(PhysicsBroadPhase, SphereOverlapFindsExactlyTheOverlappingSet) {
    BroadPhase colliders;
    const ColliderId touching = colliders.add(Sphere{{1.5f, 0, 0}, 0.5f}, kPeople);
    const ColliderId justBeyond = colliders.add(Sphere{{0, 0, -1.5001f}, 0.5f}, kPeople);
    // The nearest point of the axis is 1.4 away, inside the limit of 1.5, although both ends of
    // the capsule are more than 3 away. This hit depends on the segment, not on its end points.
    const ColliderId capsuleSide = colliders.add(Capsule{{-1.4f, -3, 0}, {-1.4f, 3, 0}, 0.5f}, kPeople);
    const ColliderId capsuleAbove = colliders.add(Capsule{{0, 2.1f, -5}, {0, 2.1f, 5}, 0.5f}, kPeople);
    // Spans z from 1 to 11 and y from 0 to 10, so its nearest point, (0, 0, 1), just touches the
    // query of radius 1.
    const ColliderId building = colliders.add(Box{{0, 5, 6}, {4, 5, 5}}, kBuildings);
    // Its bounds reach the wider query; the turned box itself does not.
    colliders.add(Box{{3.2f, 0, 3.2f}, {2, 2, 2}, math::rotationAbout(math::kUp, 45.0f)}, kBuildings);
    colliders.add(Sphere{{50, 0, 50}, 0.5f}, kPeople);

    std::vector<ColliderId> hits;
    colliders.overlapSphere({{0, 0, 0}, 1.0f}, hits);
    EXPECT_EQ(hits, (std::vector<ColliderId>{touching, capsuleSide, building}));
    colliders.overlapSphere({{0, 0, 0}, 1.0f}, hits, layerBit(kPeople));
    EXPECT_EQ(hits, (std::vector<ColliderId>{touching, capsuleSide}));
    colliders.overlapSphere({{0, 0, 0}, 1.0f}, hits, layerBit(kBuildings));
    EXPECT_EQ(hits, (std::vector<ColliderId>{building}));
    // An empty mask matches no layer, and the earlier results must be gone from the vector as
    // well.
    colliders.overlapSphere({{0, 0, 0}, 1.0f}, hits, 0);
    EXPECT_TRUE(hits.empty());

    // Radius 1.6 moves the limit to 2.1, which lets in justBeyond and, by touching alone,
    // capsuleAbove. The turned box stays out: its centre is about 4.53 from the origin and its
    // nearest face 2 closer, so 2.53 away, while the corner of its bounds is only about 0.52 away.
    colliders.overlapSphere({{0, 0, 0}, 1.6f}, hits);
    EXPECT_EQ(hits, (std::vector<ColliderId>{touching, justBeyond, capsuleSide, capsuleAbove, building}));
}

// Follows one collider through move, disable, move while disabled, enable, layer change and
// removal, with a second one staying put to show that its entry is left alone.
TEST(PhysicsBroadPhase, MovedRemovedAndDisabledCollidersAreFoundWhereTheyAreNow) {
    BroadPhase colliders;
    const ColliderId walker = colliders.add(Sphere{{0, 0, 0}, 0.5f});
    const ColliderId other = colliders.add(Sphere{{0.5f, 0, 0}, 0.5f});
    std::vector<ColliderId> hits;

    colliders.setShape(walker, Sphere{{40, 0, -30}, 0.5f});
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits);
    EXPECT_EQ(hits, std::vector<ColliderId>{other});
    // The centres are 0.6 apart and the radii add up to 0.7, so the walker is hit at its new place
    // without the query being centred on it.
    colliders.overlapSphere({{40.6f, 0, -30}, 0.2f}, hits);
    EXPECT_EQ(hits, std::vector<ColliderId>{walker});

    colliders.setEnabled(walker, false);
    colliders.overlapSphere({{40.6f, 0, -30}, 0.2f}, hits);
    EXPECT_TRUE(hits.empty());
    colliders.setShape(walker, Sphere{{0, 0, 0.2f}, 0.5f}); // moved while disabled
    colliders.setEnabled(walker, true);
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits);
    // Enabling must file the walker under the shape set while it was off, not under the place
    // where it was switched off.
    EXPECT_EQ(hits, (std::vector<ColliderId>{walker, other}));

    colliders.setLayer(walker, 7);
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits, ~layerBit(7));
    EXPECT_EQ(hits, std::vector<ColliderId>{other});

    colliders.remove(walker);
    EXPECT_FALSE(colliders.contains(walker));
    EXPECT_EQ(colliders.size(), 1u);
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits);
    EXPECT_EQ(hits, std::vector<ColliderId>{other});
}

// A collider spanning many cells is passed over in every one of them, whichever cells a query
// starts from, through moves and switching off and on; a removed one's id starts without a group.
TEST(PhysicsBroadPhase, AGroupIsPassedOverInEveryCellItsColliderCovers) {
    BroadPhase colliders({{0, 0}, {40, 40}, 2.0f});
    // Covers x from 3 to 17 and z from 9.5 to 10.5, so with 2 m cells it lies in many cells at
    // once. The group must be respected in each of them.
    const ColliderId wall = colliders.add(Box{{10, 0, 10}, {7, 1, 0.5f}});
    const ColliderId walker = colliders.add(Sphere{{10, 0, 12.2f}, 0.5f});
    colliders.setGroup(wall, 4);
    std::vector<ColliderId> hits;
    // Sorts the gathered ids so that the comparisons do not depend on the order in which cells are
    // visited, and returns a copy so that the next call cannot change an earlier result.
    auto gathered = [&](float x, float z, Group ignored) {
        colliders.gatherSphereBounds({{x, 0, z}, 1.0f}, hits, kAllLayers, ignored);
        std::sort(hits.begin(), hits.end());
        return hits;
    };
    // From one end of the wall to the other, so that the queries start from different cells. At z
    // = 10 they reach only to z = 11, short of the walker's bounds, which begin at 11.7.
    const std::vector<float> alongTheWall = {3.5f, 7.0f, 10.0f, 13.0f, 16.5f};
    for (const float x : alongTheWall) {
        EXPECT_EQ(gathered(x, 10, 4), std::vector<ColliderId>{}) << x;
        EXPECT_TRUE(colliders.meetsSphereBounds(wall, {{x, 0, 10}, 1.0f}));
        EXPECT_FALSE(colliders.meetsSphereBounds(wall, {{x, 0, 10}, 1.0f}, kAllLayers, 4));
    }
    // A query centred on z = 11 spans 10 to 12 and meets both the wall, which ends at 10.5, and
    // the walker, which starts at 11.7. Ignoring group 4 leaves the walker. Ignoring 0 leaves out
    // nobody, not even the walker, whose own group is 0.
    EXPECT_EQ(gathered(10, 11, 4), std::vector<ColliderId>{walker});
    EXPECT_EQ(gathered(10, 11, 0), (std::vector<ColliderId>{wall, walker}));

    colliders.setShape(wall, Box{{10, 0, 30}, {7, 1, 0.5f}}); // into other cells
    colliders.setEnabled(wall, false);
    colliders.setEnabled(wall, true);
    for (const float x : alongTheWall)
        EXPECT_EQ(gathered(x, 30, 4), std::vector<ColliderId>{}) << x;
    // Back in group 0 the wall must show up again in every cell, so no cell may hold on to the old
    // group.
    colliders.setGroup(wall, 0);
    for (const float x : alongTheWall)
        EXPECT_EQ(gathered(x, 30, 4), std::vector<ColliderId>{wall}) << x;

    // The group is set just before removal so that a leftover would show: if the reused id kept
    // group 4, the last gather would pass over the new collider.
    colliders.setGroup(walker, 4);
    colliders.remove(walker);
    const ColliderId again = colliders.add(Sphere{{10, 0, 12.2f}, 0.5f});
    ASSERT_EQ(again, walker);
    EXPECT_EQ(colliders.group(again), 0u);
    EXPECT_EQ(gathered(10, 11, 4), std::vector<ColliderId>{again});
}

// Measures memory rather than results. The baseline is taken after 2,000 ids have been in use at
// once, so growth of the per-id tables is already counted and only room kept by cells can add to
// it.
TEST(PhysicsBroadPhase, ACellGivesBackTheRoomACrowdPassingThroughLeft) {
    BroadPhase colliders;
    const ColliderId stays = colliders.add(Sphere{{50, 0, 50}, 0.5f});
    // First 2,000 colliders each in a cell of its own: the per-id tables reach their size.
    std::vector<ColliderId> crowd;
    for (int i = 0; i < 2000; ++i)
        crowd.push_back(colliders.add(Sphere{{float(i % 40) * 4 - 80, 0, float(i / 40) * 4 - 100}, 0.2f}));
    for (ColliderId id : crowd)
        colliders.remove(id);
    const std::size_t spreadOut = colliders.memoryBytes();
    // Then as many packed into one cell, walking off to another and breaking up there.
    crowd.clear();
    for (int i = 0; i < 2000; ++i)
        crowd.push_back(colliders.add(Sphere{{0.5f, 0, 0.5f}, 0.2f}));
    for (ColliderId id : crowd)
        colliders.setShape(id, Sphere{{90, 0, 90}, 0.2f});
    for (ColliderId id : crowd)
        colliders.remove(id);
    // Room for 2,000 entries would exceed the 1,024 bytes of slack even at one byte per entry, so
    // a single cell that kept its crowd's room fails here.
    EXPECT_LE(colliders.memoryBytes(), spreadOut + 1024) << "both crowded cells keep no room for 2,000";
    std::vector<ColliderId> hits;
    colliders.overlapSphere({{50, 0, 50}, 0.2f}, hits);
    EXPECT_EQ(hits, std::vector<ColliderId>{stays});
}

// Begins and ends with the same single collider at the same place, so the byte counts must match
// exactly, with no slack. The walk visits 50 by 20 positions, 4 m apart.
TEST(PhysicsBroadPhase, CellsAWalkerLeftKeepNoRoom) {
    BroadPhase colliders;
    const Sphere home{{-100, 0, -100}, 0.2f};
    const ColliderId walker = colliders.add(home);
    const std::size_t atHome = colliders.memoryBytes();
    for (int i = 0; i < 1000; ++i)
        colliders.setShape(walker, Sphere{{float(i % 50) * 4 - 100, 0, float(i / 50) * 4 - 100}, 0.2f});
    colliders.setShape(walker, home);
    EXPECT_EQ(colliders.memoryBytes(), atHome) << "a walk through a thousand cells leaves no room behind";
}

// Separates two orders that usually agree. After the reuse, third has the lower id but was added
// later, and both queries must list it after second.
TEST(PhysicsBroadPhase, RemovedIdsServeNewCollidersWhichComeAfterTheOlderOnes) {
    BroadPhase colliders;
    const ColliderId first = colliders.add(Sphere{{0, 0, 0}, 0.5f});
    const ColliderId second = colliders.add(Sphere{{0.5f, 0, 0}, 0.5f});
    colliders.remove(first);
    const ColliderId third = colliders.add(Box{{0.2f, 0, 0}, {0.5f, 0.5f, 0.5f}});
    EXPECT_EQ(third, first) << "the removed id is handed out again";
    std::vector<ColliderId> hits;
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits);
    EXPECT_EQ(hits, (std::vector<ColliderId>{second, third})) << "results keep the order of adding";
    std::vector<CastHit> cast;
    // Cast hits are not sorted by distance either: the box is reached after 4.4 m and the sphere
    // only after about 4.67 m, yet the sphere comes first because it was added first.
    colliders.capsuleCast({{0, 0, -5}, {0, 0, -5}, 0.1f}, {0, 0, 1}, 10.0f, cast);
    ASSERT_EQ(cast.size(), 2u);
    EXPECT_EQ(cast[0].collider, second);
    EXPECT_EQ(cast[1].collider, third);

    // A session's churn of clones: the tables stay at the most colliders alive at once.
    for (int round = 0; round < 200; ++round) {
        std::vector<ColliderId> made;
        for (int i = 0; i < 30; ++i)
            made.push_back(colliders.add(Sphere{{float(i), 0, float(round % 7)}, 0.5f}));
        for (ColliderId id : made)
            colliders.remove(id);
    }
    // Two colliders stay and each round adds 30 before removing them, so at most 32 are alive at
    // once. Were ids not reused, 200 rounds would have used 6,000 more.
    EXPECT_EQ(colliders.idCount(), 32u);
    EXPECT_EQ(colliders.size(), 2u);
    colliders.overlapSphere({{0, 0, 0}, 0.2f}, hits);
    EXPECT_EQ(hits, (std::vector<ColliderId>{second, third}));
}

// Many colliders of every kind, inside and outside the grid's area, moved about (across the area
// and by steps that keep some of their cells): the grid must give what testing every collider
// gives, in ascending id order, each id once.
TEST(PhysicsBroadPhase, AgreesWithTestingEveryColliderInAscendingIdOrder) {
    BroadPhase colliders({{-20, -20}, {20, 20}, 2.0f});
    // The fixed seed makes a run repeatable, but the standard distributions may give other values
    // with another library. The checks therefore compare the grid with the reference and expect no
    // particular positions.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-30.0f,
                                                     30.0f); // a third of the area lies outside the grid
    std::uniform_real_distribution<float> size(0.1f, 4.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::uniform_int_distribution<int> layer(0, 3);
    const auto point = [&] {
        return glm::vec3(coordinate(random), coordinate(random) * 0.1f, coordinate(random));
    };
    std::uniform_real_distribution<float> step(-1.5f, 1.5f);
    // Rebuilds the same kind of shape, shifted by at most 1.5 m along x and z. That is less than
    // one 2 m cell, so a shape can keep part of the cells it was in.
    const auto stepped = [&](const Shape& shape) -> Shape {
        const glm::vec3 by(step(random), 0.0f, step(random));
        if (const auto* sphere = std::get_if<Sphere>(&shape))
            return Sphere{sphere->center + by, sphere->radius};
        if (const auto* capsule = std::get_if<Capsule>(&shape))
            return Capsule{capsule->start + by, capsule->end + by, capsule->radius};
        const Box& box = std::get<Box>(shape);
        return Box{box.center + by, box.halfExtents, box.rotation};
    };
    const auto randomShape = [&](int kind) -> Shape {
        if (kind == 0) return Sphere{point(), size(random) * 0.5f};
        if (kind == 1) {
            const glm::vec3 start = point();
            return Capsule{start, start + (point() - start) * 0.2f, size(random) * 0.3f};
        }
        return Box{point(),
                   {size(random), size(random), size(random)},
                   math::rotationAbout(math::kUp, angle(random))};
    };

    constexpr ColliderId kCount = 600;
    // Ids must come out as 0 to 599, because the loops below and the reference use the counter
    // itself as the id. id % 3 fixes the kind of shape, also when a new one is set later.
    for (ColliderId id = 0; id < kCount; ++id)
        ASSERT_EQ(colliders.add(randomShape(int(id % 3)), layer(random)), id);

    std::vector<ColliderId> hits;
    for (int round = 0; round < 4; ++round) {
        for (ColliderId id = 0; id < kCount; ++id) {
            if (!colliders.contains(id)) continue;
            // Adding the round shifts every id to the next action each time. Id 7, for example,
            // gets a new shape in round 0, is switched off in round 1, is removed in round 2 and
            // is skipped in round 3.
            switch ((id + ColliderId(round)) % 7) {
            case 0:
                colliders.setShape(id, randomShape(int(id % 3)));
                break;
            case 1:
                colliders.setEnabled(id, !colliders.isEnabled(id));
                break;
            case 2:
                if (round == 2) colliders.remove(id);
                break;
            case 3:
            case 4:
                colliders.setShape(id, stepped(colliders.shape(id)));
                break;
            default:
                break;
            }
        }
        for (int query = 0; query < 200; ++query) {
            const Sphere sphere{point(), size(random)};
            // Every fourth query takes all layers. The others take a random four-bit mask, which
            // may be 0 and must then find nothing.
            const LayerMask layers = query % 4 == 0 ? kAllLayers : LayerMask(random() & 0xF);
            colliders.overlapSphere(sphere, hits, layers);
            ASSERT_EQ(hits, bruteForceOverlaps(colliders, kCount, sphere, layers)) << "round " << round;
        }
    }
}

// Packed crowds of several groups with walkers among them, moved within and across cells, jumping
// between crowds, regrouped, switched, removed and made again: passing over a group gathers exactly
// the other colliders whose bounds meet the query, in cells of one group's people and mixed ones.
TEST(PhysicsBroadPhase, PassingOverAGroupInPackedCrowdsGathersExactlyTheOthers) {
    BroadPhase colliders({{-20, -20}, {20, 20}, 2.0f});
    std::mt19937 random(23);
    const Group groups[] = {0, 3, 5, 9}; // 0: walkers
    // Runs parallel to groups: a collider made with index g starts near homes[g] in groups[g]. The
    // homes lie only 5 to 12 m apart and the scatter has a deviation of 1.8 m, so the crowds'
    // edges mix.
    const glm::vec3 homes[] = {{0, 0, 0}, {-5, 0, -5}, {4, 0, -3}, {3, 0, 5}};
    std::uniform_int_distribution<int> anyGroup(0, 3);
    std::normal_distribution<float> packed(0.0f, 1.8f);
    std::uniform_real_distribution<float> step(-0.6f, 0.6f);
    const auto near = [&](int home) { return homes[home] + glm::vec3(packed(random), 0, packed(random)); };
    std::vector<ColliderId> ids;
    // Every 40th collider is a turned box, longer than a cell, among small spheres. Removed ids
    // are handed out again, so ids can list one id twice. Such a collider may be changed twice in
    // a round, which does no harm since both answers are taken from the state after the changes.
    const auto make = [&] {
        const int g = anyGroup(random);
        const ColliderId id =
            ids.size() % 40 == 39
                ? colliders.add(Box{near(g), {3, 1, 0.5f}, math::rotationAbout(math::kUp, 30.0f)})
                : colliders.add(Sphere{near(g), 0.3f});
        colliders.setGroup(id, groups[g]);
        ids.push_back(id);
    };
    for (int i = 0; i < 900; ++i)
        make();

    // Every collider, one by one, by its own entry rather than by the cells.
    const auto expected = [&](const Sphere& query, Group ignored) {
        std::vector<ColliderId> hits;
        // Goes over removed and disabled ids too, and relies on meetsSphereBounds() to turn them
        // down just as the gather leaves them out.
        for (ColliderId id = 0; id < colliders.idCount(); ++id)
            if (colliders.meetsSphereBounds(id, query, kAllLayers, ignored)) hits.push_back(id);
        return hits;
    };
    std::vector<ColliderId> hits;
    std::size_t checked = 0;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const ColliderId id = ids[k];
            if (!colliders.contains(id)) continue;
            switch (random() % 8) {
            case 0:
            case 1:
            case 2: // a step in the crowd
                // Boxes give a null pointer here and stay where they are.
                if (const auto* sphere = std::get_if<Sphere>(&colliders.shape(id)))
                    colliders.setShape(
                        id, Sphere{sphere->center + glm::vec3(step(random), 0, step(random)), 0.3f});
                break;
            case 3: // taken into another crowd
                colliders.setGroup(id, groups[anyGroup(random)]);
                break;
            // The group stays the same, so a member of one crowd ends up standing in another. A
            // box picked here becomes a sphere.
            case 4: // off to another crowd's place
                colliders.setShape(id, Sphere{near(anyGroup(random)), 0.3f});
                break;
            case 5:
                colliders.setEnabled(id, !colliders.isEnabled(id));
                break;
            case 6:
                // Removal happens only in rounds 1, 3 and 5. The 60 colliders made after each
                // round's changes then take over freed ids.
                if (round % 2 == 1) colliders.remove(id);
                break;
            default:
                break;
            }
        }
        for (int i = 0; i < 60; ++i)
            make();
        for (int query = 0; query < 300; ++query) {
            const Sphere sphere{near(query % 4), query % 5 == 0 ? 3.0f : 1.5f};
            // Sixteen queries in a row pair each home with each ignored group. Query 4 looks at
            // home 0 ignoring group 3, a foreign one, while query 5 looks at home 1 ignoring that
            // home's own group 3.
            const Group ignored = groups[(query / 4) % 4];
            colliders.gatherSphereBounds(sphere, hits, kAllLayers, ignored);
            std::sort(hits.begin(), hits.end());
            ASSERT_EQ(hits, expected(sphere, ignored)) << "round " << round << ", query " << query;
            checked += hits.size();
        }
    }
    // Guards against agreement on empty results: over 1,800 queries this asks for more than five
    // colliders each on average.
    EXPECT_GT(checked, 10000u) << "the queries reach into the crowds";
}

// Covers reach, distance, layer filter and order of a cast, with buildings beside and behind the
// path that must not be reported.
TEST(PhysicsBroadPhase, CapsuleCastReportsStartOverlapsAndHonoursTheLayerMask) {
    BroadPhase colliders;
    const ColliderId nearBuilding = colliders.add(Box{{0, 5, 10}, {4, 5, 2}}, kBuildings);
    const ColliderId personOnTheWay = colliders.add(Sphere{{0, 1, 5}, 0.5f}, kPeople);
    const ColliderId farBuilding = colliders.add(Box{{0, 5, 30}, {4, 5, 2}}, kBuildings);
    const ColliderId buildingAtStart = colliders.add(Box{{0, 5, 0}, {1, 5, 1}}, kBuildings);
    colliders.add(Box{{20, 5, 10}, {4, 5, 2}}, kBuildings); // off the path
    colliders.add(Box{{0, 5, -10}, {4, 5, 2}}, kBuildings); // behind

    const Capsule eye{{0, 1, 0}, {0, 2, 0}, 0.5f};
    std::vector<CastHit> hits;
    // The direction has length 2 but the distances stay in metres. The near wall at z = 8, less
    // the capsule radius of 0.5, gives 7.5, and the far building at 27.5 stays beyond the reach of
    // 20.
    colliders.capsuleCast(eye, {0, 0, 2}, 20.0f, hits, layerBit(kBuildings));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, nearBuilding);
    EXPECT_NEAR(hits[0].distance, 7.5f, 1e-3f);
    // A collider overlapped at the start is reported at exactly 0, yet comes last because it was
    // added after nearBuilding.
    EXPECT_EQ(hits[1].collider, buildingAtStart);
    EXPECT_EQ(hits[1].distance, 0.0f);

    colliders.capsuleCast(eye, {0, 0, 1}, 40.0f, hits);
    std::vector<ColliderId> found;
    for (const CastHit& hit : hits)
        found.push_back(hit.collider);
    EXPECT_EQ(found, (std::vector<ColliderId>{nearBuilding, personOnTheWay, farBuilding, buildingAtStart}));
    // The person's centre is 5 m ahead and both radii are 0.5, which leaves 4. The far building
    // starts at z = 28, which leaves 27.5.
    EXPECT_NEAR(hits[1].distance, 4.0f, 1e-3f);
    EXPECT_NEAR(hits[2].distance, 27.5f, 1e-3f);

    colliders.capsuleCast(eye, {0, 0, 1}, 40.0f, hits, layerBit(kPeople));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, personOnTheWay);

    // Not moving at all leaves only what it overlaps.
    colliders.capsuleCast(eye, {0, 0, 0}, 40.0f, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, buildingAtStart);
}

// Plays through a camera's line of sight. The expected list is filled while adding, far row (z =
// 10) first, which matches the order of adding that the cast reports.
TEST(PhysicsBroadPhase, CapsuleCastFromCameraToPlayerFindsTheBuildingsBetween) {
    BroadPhase colliders({{-100, -100}, {100, 100}, 2.0f});
    std::vector<ColliderId> between;
    // Two rows of buildings along x with streets between them; the camera looks over both rows down
    // at the player, and only the building straight ahead in each row is in the way.
    for (const float z : {10.0f, 4.0f})
        for (int i = 0; i < 9; ++i) {
            const float x = -40.0f + 10.0f * float(i);
            const ColliderId id = colliders.add(Box{{x, 6, z}, {4, 6, 1}}, kBuildings);
            // Comparing floats with == works here because -40 + 10 * 4 is exactly 0.
            if (x == 0.0f) between.push_back(id);
        }
    const glm::vec3 camera{0, 14, 22};
    const glm::vec3 player{0, 1, 0};
    std::vector<CastHit> hits;
    // Equal end points make the capsule a sphere of radius 0.3. The offset to the player serves as
    // direction without being normalised, and its length, about 25.6, ends the cast at the player.
    // The path is about 7.5 high on reaching the first row and 4 at the second, well below the 12
    // m roofs, and the neighbouring buildings start 6 m to the side.
    colliders.capsuleCast({camera, camera, 0.3f}, player - camera, glm::length(player - camera), hits,
                          layerBit(kBuildings));
    std::vector<ColliderId> found;
    for (const CastHit& hit : hits)
        found.push_back(hit.collider);
    EXPECT_EQ(found, between);

    // From a height of 34 the level cast passes over both rows, so crossing their cells on the
    // ground plan alone must not count as a hit.
    colliders.capsuleCast({camera + glm::vec3(0, 20, 0), camera + glm::vec3(0, 20, 0), 0.3f}, {0, 0, -1},
                          100.0f, hits, layerBit(kBuildings));
    EXPECT_TRUE(hits.empty()) << "high above the roofs";
}

} // namespace
} // namespace throng::physics
