// The shared crowd step against Detour's own update: two crowds on one mesh with the same agents
// and the same requests, one stepped by each, hold the same bytes in every agent afterwards, on
// one thread and on several (with the walls not kept, the same bytes in all but the walls); the
// step visits every walking agent once, after its last write to it.

#include "nav_yard.h"
#include "platform/core/workers.h"
#include "platform/nav/crowd_step.h"
#include "platform/nav/nav_build.h"

#include <DetourAlloc.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace throng {
namespace {

struct MeshFreer {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct CrowdFreer {
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};
struct QueryFreer {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

// The yard on gently rolling ground, so that a move's height depends on where it ends.
NavGeometry rollingYard() {
    NavGeometry g;
    constexpr int kSteps = 20;
    constexpr float kStep = 40.0f / kSteps;
    for (int z = 0; z <= kSteps; ++z)
        for (int x = 0; x <= kSteps; ++x)
            g.vertices.push_back({x * kStep, 0.3f * std::sin(0.4f * x) * std::cos(0.3f * z), z * kStep});
    for (int z = 0; z < kSteps; ++z)
        for (int x = 0; x < kSteps; ++x) {
            const int a = z * (kSteps + 1) + x, b = a + 1, c = a + kSteps + 1, d = c + 1;
            g.triangles.insert(g.triangles.end(), {a, c, b, b, c, d});
        }
    g.holes = testing_nav::yardGeometry().holes;
    return g;
}

std::unique_ptr<dtNavMesh, MeshFreer> yardMesh() {
    const NavMeshData built = buildNavMeshData(rollingYard(), NavBuildSettings{});
    EXPECT_TRUE(built.error.empty()) << built.error;
    auto* data = static_cast<unsigned char*>(dtAlloc(int(built.bytes.size()), DT_ALLOC_PERM));
    std::memcpy(data, built.bytes.data(), built.bytes.size());
    std::unique_ptr<dtNavMesh, MeshFreer> mesh(dtAllocNavMesh());
    EXPECT_TRUE(dtStatusSucceed(mesh->init(data, int(built.bytes.size()), DT_TILE_FREE_DATA)));
    return mesh;
}

enum class Setting { Plain, NarrowRangeForSome, AvoidanceForOne, OneFarAway };

// A crowd of a few hundred in the yard: packed rows criss-crossing, pairs placed on the same
// spot, a tight knot, some standing, some walking into the building, one placed off the mesh.
constexpr int kPacked = 700; // the agents placed in rows; pairs on one spot follow

std::unique_ptr<dtCrowd, CrowdFreer> busyCrowd(dtNavMesh& mesh, Setting setting) {
    std::unique_ptr<dtCrowd, CrowdFreer> crowd(dtAllocCrowd());
    EXPECT_TRUE(crowd->init(1024, 0.5f, &mesh));
    int made = 0;
    const auto add = [&](float x, float z) {
        dtCrowdAgentParams p{};
        p.radius = (made % 5 == 0 ? 0.5f : 0.35f) * 1.15f;
        p.height = made % 3 == 0 ? 2.0f : 1.8f;
        p.maxAcceleration = 10;
        p.maxSpeed = 4;
        const float range = setting == Setting::NarrowRangeForSome && made % 2 ? 2.5f : 3.0f;
        p.collisionQueryRange = (made % 5 == 0 ? 0.5f : 0.35f) * range;
        p.pathOptimizationRange = p.collisionQueryRange;
        p.separationWeight = 2;
        p.updateFlags = made % 4 == 3 ? 0 : DT_CROWD_SEPARATION;
        if (setting == Setting::AvoidanceForOne && made == 10) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
        const float at[3] = {x, 0, z};
        EXPECT_GE(crowd->addAgent(at, &p), 0);
        ++made;
    };
    for (float z = 1.0f; z < 39.5f; z += 1.2f)
        for (float x = 1.0f; x < 39.5f; x += 1.2f)
            if (!testing_nav::insideBuilding({x, 0, z}, 1.0f) && made < kPacked) add(x, z);
    for (int i = 0; i < 6; ++i) {
        add(5.0f + float(i), 37.0f); // a pair on one spot: parted sideways
        add(5.0f + float(i), 37.0f);
    }
    for (int i = 0; i < 48; ++i)
        add(30.0f + 0.2f * float(i % 7),
            3.0f + 0.2f * float(i / 7));                 // a knot: more in reach than a query lists
    add(60, 60);                                         // off the mesh
    if (setting == Setting::OneFarAway) add(9000, 9000); // the cells between reach too far for a table
    return crowd;
}

// The two of a pair on one spot ask for the same velocity, so they stay on top of each other.
void requestVelocities(dtCrowd& crowd, int frame) {
    for (int i = 0; i < crowd.getAgentCount(); ++i) {
        const dtCrowdAgent* ag = crowd.getAgent(i);
        if (!ag->active) continue;
        const int who = i < kPacked ? i : kPacked + (i - kPacked) / 2;
        if (who % 9 == 4) {
            crowd.resetMoveTarget(i); // stands, or keeps the velocity it was last given
            continue;
        }
        const float angle = float(who * 37 + frame / 40) * 0.7f;
        float velocity[3] = {3.5f * std::cos(angle), 0, 3.5f * std::sin(angle)};
        if (who % 11 == 0)
            velocity[0] = 20.0f - ag->npos[0], velocity[2] = 20.0f - ag->npos[2]; // into the building
        crowd.requestMoveVelocity(i, velocity);
    }
}

std::string differences(dtCrowd& expected, dtCrowd& actual, bool walls) {
    std::string found;
    for (int i = 0; i < expected.getAgentCount() && found.size() < 400; ++i) {
        const dtCrowdAgent& a = *expected.getAgent(i);
        const dtCrowdAgent& b = *actual.getAgent(i);
        if (!a.active) continue;
        const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        const bool corridor = a.corridor.getFirstPoly() == b.corridor.getFirstPoly() &&
                              std::memcmp(a.corridor.getPos(), b.corridor.getPos(), 3 * sizeof(float)) == 0;
        bool boundary =
            !walls || (a.boundary.getSegmentCount() == b.boundary.getSegmentCount() &&
                       std::memcmp(a.boundary.getCenter(), b.boundary.getCenter(), 3 * sizeof(float)) == 0);
        for (int s = 0; walls && boundary && s < a.boundary.getSegmentCount(); ++s)
            boundary =
                std::memcmp(a.boundary.getSegment(s), b.boundary.getSegment(s), 6 * sizeof(float)) == 0;
        bool neighbours = a.nneis == b.nneis;
        for (int n = 0; neighbours && n < a.nneis; ++n)
            neighbours = a.neis[n].idx == b.neis[n].idx && same(a.neis[n].dist, b.neis[n].dist);
        if (!same(a.npos, b.npos) || !same(a.vel, b.vel) || !same(a.dvel, b.dvel) || !same(a.nvel, b.nvel) ||
            !same(a.disp, b.disp) || !same(a.desiredSpeed, b.desiredSpeed) || a.state != b.state ||
            a.partial != b.partial || !corridor || !boundary || !neighbours)
            found += "agent " + std::to_string(i) + (neighbours ? "" : " (neighbours)") +
                     (boundary ? "" : " (walls)") + (corridor ? "" : " (corridor)") + "; ";
    }
    return found;
}

TEST(CrowdStep, MovesEveryAgentToTheSameBytesAsTheCrowdsOwnUpdate) {
    const auto mesh = yardMesh();
    const struct {
        const char* name;
        Setting setting;
        int threads;
        bool ownStep; // false: an agent needs the crowd's own update, which runs instead
        bool walls = true;
    } cases[] = {
        {"one thread", Setting::Plain, 1, true},
        {"three threads", Setting::Plain, 3, true},
        {"narrower ranges for some, four threads", Setting::NarrowRangeForSome, 4, true},
        {"an agent with velocity sampling", Setting::AvoidanceForOne, 3, false},
        {"an agent kilometres away, two threads", Setting::OneFarAway, 2, true},
        {"walls not kept, two threads", Setting::Plain, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = busyCrowd(*mesh, c.setting);
        const auto stepped = busyCrowd(*mesh, c.setting);
        Workers workers(c.threads);
        std::vector<std::unique_ptr<dtNavMeshQuery, QueryFreer>> owned;
        std::vector<dtNavMeshQuery*> queries;
        for (int lane = 0; lane < c.threads; ++lane) {
            owned.emplace_back(dtAllocNavMeshQuery());
            ASSERT_TRUE(dtStatusSucceed(owned.back()->init(mesh.get(), 256)));
            queries.push_back(owned.back().get());
        }
        CrowdStep step;
        step.setKeepWalls(c.walls);
        // What each visit saw of its agent, by place in the crowd.
        std::vector<int> visits(std::size_t(stepped->getAgentCount()));
        std::vector<std::array<unsigned char, sizeof(dtCrowdAgent)>> seen(visits.size()); // its bytes
        const CrowdStep::Visit visit = [&](int index, dtCrowdAgent& agent) {
            ++visits[std::size_t(index)];
            std::memcpy(seen[std::size_t(index)].data(), &agent, sizeof agent);
        };
        for (int frame = 0; frame < 150; ++frame) {
            requestVelocities(*reference, frame);
            requestVelocities(*stepped, frame);
            reference->update(testing_nav::kFrame, nullptr);
            std::fill(visits.begin(), visits.end(), 0);
            step.step(*stepped, testing_nav::kFrame, workers, queries, visit);
            EXPECT_EQ(step.lastStepped() > 0, c.ownStep);
            const std::string differ = differences(*reference, *stepped, c.walls);
            ASSERT_TRUE(differ.empty()) << "frame " << frame << ": " << differ;
            // Every walking agent is visited once, holding what the step leaves in it.
            for (int i = 0; i < stepped->getAgentCount(); ++i) {
                const dtCrowdAgent& agent = *stepped->getAgent(i);
                const bool walking = agent.active && agent.state == DT_CROWDAGENT_STATE_WALKING;
                ASSERT_EQ(visits[std::size_t(i)], walking && c.ownStep ? 1 : 0) << "agent " << i;
                if (visits[std::size_t(i)]) {
                    ASSERT_EQ(std::memcmp(seen[std::size_t(i)].data(), &agent, sizeof agent), 0)
                        << "agent " << i << " changed after its visit";
                }
            }
        }
    }
}

} // namespace
} // namespace throng
