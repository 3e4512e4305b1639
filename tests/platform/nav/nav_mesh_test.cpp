// The navigation mesh: how it is built and cached, and the queries on it.

#include "nav_yard.h"
#include "platform/nav/nav_build.h"
#include "support/temp_dir.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

namespace throng {
namespace {

using namespace testing_nav;

// The yard with a patch of area 1 in its north-west corner (x and z from 3 to 9).
NavGeometry yardWithPatch() {
    NavGeometry g = yardGeometry();
    g.areas.push_back({{{6, 0, 6}, {3, 1, 3}}, 1});
    return g;
}

struct SampleCase {
    const char* name;
    glm::vec3 point;
    float maxDistance;
    std::uint32_t areaMask;
    bool found;
};

TEST(NavMeshQueries, NearestPointIsFoundOnlyWithinTheDistanceAndOnTheMaskedAreas) {
    World world;
    Navigation& nav = world.service<Navigation>();
    ASSERT_TRUE(nav.build(yardWithPatch()).ok);
    const float ground = nav.samplePosition({30, 0, 30}, 1.0f)->y; // the mesh's own height, ~0

    const SampleCase cases[] = {
        {"on the ground", {30, ground, 30}, 0.1f, kWalkableAreaMask, true},
        {"2 m above, reach 2.05", {30, ground + 2, 30}, 2.05f, kWalkableAreaMask, true},
        {"2 m above, reach 1.95", {30, ground + 2, 30}, 1.95f, kWalkableAreaMask, false},
        {"on a roof", {20, 5, 20}, 1.0f, kWalkableAreaMask, false},
        {"well inside a building", {20, 0, 20}, 3.0f, kWalkableAreaMask, false},
        {"inside a building, near its wall", {20, 0, 15.5f}, 2.0f, kWalkableAreaMask, true},
        {"on the patch, walkable mask", {6, 0, 6}, 1.0f, kWalkableAreaMask, false},
        {"on the patch, its own mask", {6, 0, 6}, 1.0f, 1u << 1, true},
        {"on the patch, both areas", {6, 0, 6}, 1.0f, kWalkableAreaMask | (1u << 1), true},
        {"open ground, patch mask only", {30, 0, 30}, 5.0f, 1u << 1, false},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<glm::vec3> hit = nav.samplePosition(c.point, c.maxDistance, c.areaMask);
        ASSERT_EQ(hit.has_value(), c.found);
        if (!hit) continue;
        EXPECT_LE(glm::distance(*hit, c.point), c.maxDistance);
        EXPECT_FALSE(insideBuilding(*hit));
    }
    EXPECT_NEAR(ground, 0.0f, 0.05f) << "flat ground keeps its height on the mesh";

    // Off a corner of the search box: within the box on every axis, yet farther than asked.
    const glm::vec3 edge = *nav.samplePosition({-0.5f, 0, 30}, 3.0f);
    const glm::vec3 offEdge = edge + glm::vec3(-1.2f, 1.2f, 0); // 1.70 m from the edge
    EXPECT_FALSE(nav.samplePosition(offEdge, 1.5f));
    ASSERT_TRUE(nav.samplePosition(offEdge, 1.75f));
    EXPECT_NEAR(glm::distance(*nav.samplePosition(offEdge, 1.75f), edge), 0.0f, 0.05f);
    EXPECT_FALSE(World().service<Navigation>().samplePosition({30, 0, 30}, 5.0f)) << "no mesh, no point";
}

// Detour's own nearest-point search on a mesh built from the same geometry.
class DetourSearch {
public:
    explicit DetourSearch(const NavGeometry& geometry) {
        const NavMeshData data = buildNavMeshData(geometry, NavBuildSettings{});
        auto* bytes = static_cast<unsigned char*>(dtAlloc(int(data.bytes.size()), DT_ALLOC_PERM));
        std::memcpy(bytes, data.bytes.data(), data.bytes.size());
        ready_ = mesh_ && query_ &&
                 dtStatusSucceed(mesh_->init(bytes, int(data.bytes.size()), DT_TILE_FREE_DATA)) &&
                 dtStatusSucceed(query_->init(mesh_, 2048));
    }
    ~DetourSearch() {
        dtFreeNavMeshQuery(query_);
        dtFreeNavMesh(mesh_);
    }
    bool ready() const { return ready_; }
    // The polygon's point nearest `at` within `reach` m on each axis, among the polygons of the
    // areas in the mask (all of them by default, as the crowd's filter takes them).
    std::optional<glm::vec3> nearest(const glm::vec3& at, float reach,
                                     std::uint32_t areaMask = 0xffff) const {
        const float extents[3] = {reach, reach, reach};
        dtQueryFilter filter;
        filter.setIncludeFlags((unsigned short)(areaMask & 0xffff));
        dtPolyRef ref = 0;
        glm::vec3 point = at;
        if (!dtStatusSucceed(query_->findNearestPoly(&at.x, extents, &filter, &ref, &point.x)) || !ref)
            return std::nullopt;
        return point;
    }

private:
    dtNavMesh* mesh_ = dtAllocNavMesh();
    dtNavMeshQuery* query_ = dtAllocNavMeshQuery();
    bool ready_ = false;
};

// The yard with a step 0.3 m up in its north-west corner, a terrace 3 m up, 6 m east of it, and
// a patch of area 1 on the terrace.
NavGeometry yardWithTerrace() {
    NavGeometry g = yardGeometry();
    addGroundRectangle(g, {2, 26}, {12, 38}, 0.3f);
    addGroundRectangle(g, {46, 0}, {60, 40}, 3.0f);
    g.areas.push_back({{{53, 3, 10}, {3, 1, 3}}, 1});
    return g;
}

// The yard with the terrace, and Detour's own search on the same mesh to hold the service to.
class NearestPoints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nav.build(yardWithTerrace()).ok);
        ASSERT_TRUE(detour.ready());
    }

    World world;
    Navigation& nav = world.service<Navigation>();
    const DetourSearch detour{yardWithTerrace()};
};

// The nearest point is found without measuring every polygon Detour's search would measure: it
// must still be that search's point to the bit, whatever the reach and the areas.
TEST_F(NearestPoints, TheNearestPointIsDetoursOwnToTheBit) {

    struct Reach {
        float metres;
        std::uint32_t areas;
    };
    const Reach reaches[] = {{0.5f, kWalkableAreaMask},
                             {2.0f, kWalkableAreaMask},
                             {5.0f, kWalkableAreaMask},
                             {5.0f, 1u << 1},
                             {8.0f, kWalkableAreaMask | (1u << 1)}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-12, 72), y(-9, 12), z(-12, 52);
    std::uniform_real_distribution<float> stepX(0, 14), stepY(-1, 2), stepZ(24, 40);
    int found = 0;
    for (const Reach& r : reaches)
        for (int i = 0; i < 4000; ++i) {
            // Every other point around the step, where the climb decides between its levels.
            const glm::vec3 at = i % 2 ? glm::vec3(stepX(random), stepY(random), stepZ(random))
                                       : glm::vec3(x(random), y(random), z(random));
            std::optional<glm::vec3> expected = detour.nearest(at, r.metres, r.areas);
            if (expected && glm::distance(*expected, at) > r.metres)
                expected.reset(); // a sphere is asked for
            const std::optional<glm::vec3> point = nav.samplePosition(at, r.metres, r.areas);
            ASSERT_EQ(point.has_value(), expected.has_value())
                << "at " << at.x << ", " << at.y << ", " << at.z;
            if (!point) continue;
            ++found;
            ASSERT_EQ(std::memcmp(&*point, &*expected, sizeof(glm::vec3)), 0)
                << "at " << at.x << ", " << at.y << ", " << at.z << " reach " << r.metres << ": " << point->x
                << ", " << point->y << ", " << point->z << " against " << expected->x << ", " << expected->y
                << ", " << expected->z;
        }
    EXPECT_GT(found, 2500);
}

// A destination is looked up only when its path is searched: whether it is taken at all must
// still be what Detour's search says at once, and the agent must end on the point it finds.
TEST_F(NearestPoints, ADestinationIsTakenExactlyWhenTheNearestPointSearchFindsOneAndIsWalkedTo) {
    constexpr float kReach = 5.0f; // what the agents search around a destination

    SceneObject* walker = world.createObject("Walker");
    walker->setPosition({5, 0, 5});
    NavAgent* agent = walker->add<NavAgent>();
    ASSERT_TRUE(agent->isOnNavMesh());

    // Around, above and below both levels, through the building and past every edge, where
    // the search box's quantised bounds just meet the polygons or just miss them.
    std::mt19937 random(12);
    std::uniform_real_distribution<float> x(-12, 72), y(-9, 12), z(-12, 52);
    int taken = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const glm::vec3 at{x(random), y(random), z(random)};
        const bool expected = detour.nearest(at, kReach).has_value();
        ASSERT_EQ(agent->setDestination(at), expected) << "at " << at.x << ", " << at.y << ", " << at.z;
        (expected ? taken : refused) += 1;
    }
    EXPECT_GT(taken, 2000);
    EXPECT_GT(refused, 2000);
    // Asks a step apart, as a crowd's members ask around their leader, wandering over the mesh's
    // edges, above and below it: each answer is still the search's.
    glm::vec3 at{30, 0, 20};
    std::uniform_real_distribution<float> step(-0.8f, 0.8f);
    int changes = 0;
    bool last = true;
    for (int i = 0; i < 20000; ++i) {
        at = glm::clamp(at + glm::vec3(step(random), step(random), step(random)), glm::vec3(-12, -9, -12),
                        glm::vec3(72, 12, 52));
        const bool expected = detour.nearest(at, kReach).has_value();
        ASSERT_EQ(agent->setDestination(at), expected) << "at " << at.x << ", " << at.y << ", " << at.z;
        changes += expected != last;
        last = expected;
    }
    EXPECT_GT(changes, 100) << "the walk crosses the edge of the search's reach";
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (const glm::vec3 odd :
         {glm::vec3(kNaN, 0, 5), glm::vec3(5, kInfinity, 5), glm::vec3(3e7f, 0, 5), glm::vec3(5, -2e6f, 5)}) {
        SCOPED_TRACE(odd.x);
        EXPECT_EQ(agent->setDestination(odd), detour.nearest(odd, kReach).has_value());
    }

    struct Walk {
        const char* name;
        glm::vec3 to;
    };
    const Walk walks[] = {
        {"open ground", {30, 0, 5}},
        {"inside the building, 1 m from its west wall", {16, 0, 20}},
        {"2 m above the yard's south-east corner, off the ground", {41, 2, 38}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        const std::optional<glm::vec3> point = detour.nearest(w.to, kReach);
        ASSERT_TRUE(point);
        ASSERT_TRUE(agent->setDestination(w.to));
        for (int i = 0; i < 60 * 30 && !(!agent->hasPath() && agent->pathStatus() == NavPathStatus::Complete);
             ++i)
            world.step(testing_nav::kFrame);
        EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
        EXPECT_LT(glm::distance(agent->object().position(), *point), 0.1f);
    }
}

TEST(NavMeshQueries, MovingAlongTheSurfaceSlidesAlongWallsAndStaysOnTheMesh) {
    World world;
    Navigation& nav = world.service<Navigation>();
    EXPECT_EQ(nav.moveAlongSurface({10, 0, 20}, {30, 0, 20}), glm::vec3(30, 0, 20))
        << "no mesh: nothing in the way";
    ASSERT_TRUE(nav.build(yardGeometry()).ok);

    const glm::vec3 open = nav.moveAlongSurface({5, 0, 5}, {8, 0, 6});
    EXPECT_NEAR(open.x, 8, 1e-3);
    EXPECT_NEAR(open.z, 6, 1e-3);
    EXPECT_NEAR(open.y, 0, 0.05);

    // Straight into the west wall: stops at the mesh's edge, an agent's radius out.
    const glm::vec3 blocked = nav.moveAlongSurface({10, 0, 20}, {20, 0, 20});
    EXPECT_GT(blocked.x, 14.0f);
    EXPECT_LT(blocked.x, 15.0f - 0.3f);
    EXPECT_NEAR(blocked.z, 20, 0.05);

    // At a slant: keeps the part of the move along the wall.
    const glm::vec3 slid = nav.moveAlongSurface({13, 0, 18}, {17, 0, 21});
    EXPECT_LT(slid.x, 15.0f - 0.3f);
    EXPECT_NEAR(slid.z, 21, 0.1);

    // Past the ground's edge.
    const glm::vec3 edge = nav.moveAlongSurface({2, 0, 30}, {-3, 0, 30});
    EXPECT_GT(edge.x, 0.0f);
    EXPECT_LT(edge.x, 1.0f);
}

class NavMeshCache : public ::testing::Test {
protected:
    void SetUp() override { folder = scratch.path() / "nav-cache"; }

    // A fresh world each time, as a new run of the game would be.
    NavBuildReport buildInFreshWorld(const NavGeometry& g = yardGeometry()) {
        World world;
        Navigation& nav = world.service<Navigation>();
        nav.cacheFolder = folder;
        NavBuildReport report = nav.build(g);
        if (report.ok) sampledAfterBuild = nav.samplePosition({5, 0, 5}, 0.5f).has_value();
        return report;
    }

    testing_support::TempDir scratch{"throng-nav-cache"};
    std::filesystem::path folder;
    bool sampledAfterBuild = false;
};

TEST_F(NavMeshCache, ASecondBuildLoadsTheFileAndOtherGeometryDoesNot) {
    const NavBuildReport first = buildInFreshWorld();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_FALSE(first.loadedFromCache);
    EXPECT_TRUE(std::filesystem::exists(first.cacheFile)) << first.cacheNote;

    const NavBuildReport second = buildInFreshWorld();
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(second.loadedFromCache) << second.cacheNote;
    EXPECT_EQ(second.cacheFile, first.cacheFile);
    EXPECT_EQ(second.polygonCount, first.polygonCount);
    EXPECT_TRUE(sampledAfterBuild);

    NavGeometry moved = yardGeometry();
    moved.holes[0].center.x += 1;
    const NavBuildReport other = buildInFreshWorld(moved);
    EXPECT_FALSE(other.loadedFromCache);
    EXPECT_NE(other.cacheFile, first.cacheFile);
}

TEST_F(NavMeshCache, ADamagedOrForeignFileIsRebuiltAndRewritten) {
    const NavBuildReport first = buildInFreshWorld();
    ASSERT_TRUE(first.ok) << first.error;
    const auto size = std::filesystem::file_size(first.cacheFile);

    struct Damage {
        const char* name;
        std::function<void(const std::filesystem::path&)> apply;
    };
    const Damage damages[] = {
        {"a byte flipped in the tile data",
         [&](const std::filesystem::path& f) {
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekg(std::streamoff(size / 2));
             char c = 0;
             io.get(c);
             io.seekp(std::streamoff(size / 2));
             io.put(char(c ^ 0x5a));
         }},
        {"cut short", [&](const std::filesystem::path& f) { std::filesystem::resize_file(f, size / 3); }},
        {"not a cache file at all",
         [](const std::filesystem::path& f) { std::ofstream(f, std::ios::trunc) << "hello"; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        d.apply(first.cacheFile);
        const NavBuildReport rebuilt = buildInFreshWorld();
        ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
        EXPECT_FALSE(rebuilt.loadedFromCache);
        EXPECT_TRUE(rebuilt.cacheRejected);
        EXPECT_FALSE(rebuilt.cacheNote.empty());
        EXPECT_TRUE(sampledAfterBuild);
        EXPECT_TRUE(buildInFreshWorld().loadedFromCache) << "the rebuild wrote a good file again";
    }
}

// Files whose header, key, size and checksum are all right but whose mesh lies in its counts:
// Detour would crash on them when the tile is added or queried.
TEST_F(NavMeshCache, AForgedMeshIsSetAsideAndRebuiltWithOneNote) {
    const NavBuildReport first = buildInFreshWorld();
    ASSERT_TRUE(first.ok) << first.error;
    std::string file;
    {
        std::ifstream in(first.cacheFile, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    constexpr std::size_t kCacheHeader = 32; // magic, key, size, checksum
    std::uint64_t key = 0;
    std::memcpy(&key, file.data() + 8, sizeof key);
    const std::vector<unsigned char> tile(file.begin() + kCacheHeader, file.end());
    const auto int32At = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, tile.data() + at, sizeof v);
        return v;
    };
    // Detour's tile header is 25 four-byte words; the vertices (three floats each) follow, then
    // the polygons (a link index, six vertex and six neighbour numbers, flags, corners, area).
    const std::size_t polygons = 100 + 12 * std::size_t(int32At(28));
    // Then 32 bytes a polygon, 12 a link, and the detail meshes (two offsets, corners, triangles).
    const std::size_t detailMeshes = polygons + 32 * std::size_t(int32At(24)) + 12 * std::size_t(int32At(32));
    const auto set16 = [](std::vector<unsigned char>& t, std::size_t at, std::uint16_t v) {
        std::memcpy(t.data() + at, &v, sizeof v);
    };
    const auto set32 = [](std::vector<unsigned char>& t, std::size_t at, std::int32_t v) {
        std::memcpy(t.data() + at, &v, sizeof v);
    };
    struct Forgery {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> apply;
        const char* reason;
    };
    const Forgery forgeries[] = {
        {"one polygon more than the data holds", [&](auto& t) { set32(t, 24, int32At(24) + 1); },
         "the header's counts make"},
        {"a negative vertex count", [&](auto& t) { set32(t, 28, -5); },
         "a count in the header is out of range"},
        {"a vertex far outside the tile",
         [&](auto& t) {
             const float far = 1e30f; // its squared distances are no longer finite
             std::memcpy(t.data() + 100, &far, sizeof far);
         },
         "vertex 0 lies outside the tile"},
        {"a polygon naming a vertex past the end", [&](auto& t) { set16(t, polygons + 4, 0xfff0); },
         "polygon 0 names vertex 65520"},
        {"a polygon naming a neighbour past the end", [&](auto& t) { set16(t, polygons + 16, 0x7ff0); },
         "polygon 0 names neighbour 32751"},
        {"ground polygons said to be off-mesh links", [&](auto& t) { set32(t, 56, 0); },
         "the header's polygon counts disagree"},
        {"a ground polygon without detail triangles", [&](auto& t) { t[detailMeshes + 9] = 0; },
         "polygon 0 has no detail triangles"},
        {"a ground polygon whose detail triangles have no outer edge",
         [&](auto& t) {
             // After the detail meshes (12 bytes each) come the detail vertices, then the triangles:
             // three corners and a byte of edge flags each.
             const std::size_t triangles =
                 detailMeshes + 12 * std::size_t(int32At(36)) + 12 * std::size_t(int32At(40));
             std::uint32_t firstTriangle = 0;
             std::memcpy(&firstTriangle, t.data() + detailMeshes + 4, sizeof firstTriangle);
             for (std::size_t i = 0; i < t[detailMeshes + 9]; ++i)
                 t[triangles + (firstTriangle + i) * 4 + 3] = 0;
         },
         "polygon 0's detail triangles have no edge on its outline"},
    };
    std::filesystem::path aside = first.cacheFile;
    aside += ".rejected";
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.name);
        std::vector<unsigned char> forged = tile;
        f.apply(forged);
        std::string error;
        ASSERT_TRUE(writeNavCache(first.cacheFile, key, forged, error)) << error;
        const NavBuildReport rebuilt = buildInFreshWorld();
        ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
        EXPECT_FALSE(rebuilt.loadedFromCache);
        EXPECT_TRUE(rebuilt.cacheRejected);
        EXPECT_NE(rebuilt.cacheNote.find(std::string("does not hold together (") + f.reason),
                  std::string::npos)
            << rebuilt.cacheNote;
        EXPECT_NE(rebuilt.cacheNote.find("; moved it to " + aside.string()), std::string::npos)
            << rebuilt.cacheNote;
        EXPECT_TRUE(std::filesystem::exists(aside));
        EXPECT_TRUE(sampledAfterBuild);
        EXPECT_TRUE(buildInFreshWorld().loadedFromCache) << "the rebuild wrote a good file in its place";
    }
}

TEST(NavMeshBuild, ReportsProgressUpToDoneAndExplainsWhatCannotBeBuilt) {
    World world;
    Navigation& nav = world.service<Navigation>();
    std::vector<std::pair<float, std::string>> seen;
    nav.onBuildProgress = [&](float p, std::string_view stage) { seen.emplace_back(p, std::string(stage)); };
    ASSERT_TRUE(nav.build(yardGeometry()).ok);
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].first, seen[i - 1].first) << seen[i].second;
    EXPECT_EQ(seen.back().first, 1.0f);
    for (const auto& [p, stage] : seen)
        EXPECT_FALSE(stage.empty());

    // A failed build says why and keeps the mesh there was.
    const NavBuildReport empty = nav.build(NavGeometry{});
    EXPECT_FALSE(empty.ok);
    EXPECT_NE(empty.error.find("no triangles"), std::string::npos) << empty.error;
    NavGeometry covered;
    addGroundRectangle(covered, {0, 0}, {10, 10});
    covered.holes.push_back({{5, 1, 5}, {6, 1, 6}});
    const NavBuildReport nothingLeft = nav.build(covered);
    EXPECT_FALSE(nothingLeft.ok);
    EXPECT_NE(nothingLeft.error.find("no walkable ground"), std::string::npos) << nothingLeft.error;
    EXPECT_TRUE(nav.samplePosition({30, 0, 30}, 0.5f)) << "the yard's mesh is still there";
}

} // namespace
} // namespace throng
