// The city drawn as one mesh: each building's faces stand where its object puts them, in its
// colour; a building is drawn either by the mesh or with the other objects, so a faded, moved or
// hidden one drops out of the mesh until it matches again; the runs draw exactly the buildings in
// view, each once, nearest cell first. The streets' ground covers its square once over, the part
// under a building only while nothing else can show there.

#include "app/desktop/city_mesh.h"
#include "app/desktop/view_volume.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/view/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace throng {
namespace {

class CityMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        city = world.createObject("City");
    }
    Renderer* building(glm::vec3 centre, glm::vec3 size, Color color, float yaw = 0) {
        SceneObject* o = world.createObject("Building", city);
        o->localPosition = centre;
        o->localScale = size;
        o->localRotation = math::fromEulerDegrees({0, yaw, 0});
        auto* r = o->add<Renderer>();
        r->mesh = "box";
        r->color = color;
        buildings.push_back(r);
        return r;
    }
    // The buildings each run draws, by their place in `buildings`.
    std::multiset<std::size_t> drawn() const {
        std::multiset<std::size_t> out;
        for (const CityMesh::Run& run : mesh.runs())
            for (std::uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; i += 36)
                out.insert(owner(mesh.indices()[i]));
        return out;
    }
    // The building whose box a vertex of the mesh lies on.
    std::size_t owner(std::uint32_t vertex) const {
        const glm::vec3 p = mesh.vertices()[vertex].position;
        for (std::size_t b = 0; b < buildings.size(); ++b) {
            const SceneObject& o = buildings[b]->object();
            const glm::vec3 local = o.inverseTransformPoint(p);
            if (glm::all(glm::lessThanEqual(glm::abs(local), glm::vec3(0.5f + 1e-4f)))) return b;
        }
        return buildings.size();
    }
    static glm::mat4 perspective() {
        return glm::perspective(glm::radians(60.0f), 9.0f / 16.0f, 0.3f, 1000.0f);
    }
    static std::array<glm::vec4, 6> view(glm::vec3 eye, glm::vec3 target) {
        return viewVolumePlanes(perspective() * glm::lookAt(eye, target, {0, 1, 0}));
    }
    // Whether the line of sight to a point passes through a building the mesh draws.
    bool hiddenByABuilding(glm::vec3 eye, glm::vec3 point) const {
        for (const Renderer* r : buildings) {
            if (!mesh.covers(r)) continue;
            const SceneObject& o = r->object();
            const glm::vec3 from = o.inverseTransformPoint(eye), d = o.inverseTransformPoint(point) - from;
            float enter = 0, leave = 1;
            for (int k = 0; k < 3 && enter <= leave; ++k) {
                if (std::abs(d[k]) < 1e-9f) {
                    if (std::abs(from[k]) > 0.5f) leave = -1;
                    continue;
                }
                const float a = (-0.5f - from[k]) / d[k], b = (0.5f - from[k]) / d[k];
                enter = std::max(enter, std::min(a, b));
                leave = std::min(leave, std::max(a, b));
            }
            if (enter <= leave) return true;
        }
        return false;
    }

    World world;
    SceneObject* city = nullptr;
    std::vector<Renderer*> buildings;
    CityMesh mesh;
};

TEST_F(CityMeshTest, EveryBuildingsFacesStandWhereItsObjectPutsThemInItsColour) {
    building({10, 3, 10}, {6, 6, 6}, {0.9f, 0.8f, 0.7f, 1});
    building({40, 5, 12}, {8, 10, 4}, {0.5f, 0.6f, 0.7f, 1}, 30);
    city->localPosition = {100, 0, 0}; // the pieces' parent moved too
    mesh.build(buildings);
    ASSERT_EQ(mesh.vertices().size(), 2u * 24);
    for (std::size_t v = 0; v < mesh.vertices().size(); ++v) {
        const CityMesh::Vertex& vertex = mesh.vertices()[v];
        const std::size_t b = owner(std::uint32_t(v));
        ASSERT_LT(b, buildings.size()) << "vertex " << v << " lies on no building";
        const SceneObject& o = buildings[b]->object();
        // Each vertex is a corner of its box, with the face's outward normal, in its colour.
        const glm::vec3 local = o.inverseTransformPoint(vertex.position);
        EXPECT_NEAR(glm::length(glm::abs(local) - glm::vec3(0.5f)), 0.0f, 1e-4f) << "vertex " << v;
        EXPECT_NEAR(glm::length(vertex.normal), 1.0f, 1e-5f);
        EXPECT_GT(glm::dot(vertex.normal, vertex.position - o.position()), 0.0f) << "vertex " << v;
        EXPECT_EQ(vertex.color, buildings[b]->color);
    }
}

TEST_F(CityMeshTest, AChangedBuildingIsDrawnWithTheOthersUntilItMatchesAgain) {
    struct Change {
        const char* name;
        std::function<void(Renderer&)> make, undo;
        std::multiset<std::size_t> drawnMeanwhile{1}; // the first building changes
    } changes[] = {
        {"faded", [](Renderer& r) { r.opacity = 0.3f; }, [](Renderer& r) { r.opacity = 1; }},
        {"hidden", [](Renderer& r) { r.visible = false; }, [](Renderer& r) { r.visible = true; }},
        {"recoloured", [](Renderer& r) { r.color.x = 0.1f; }, [](Renderer& r) { r.color.x = 0.9f; }},
        {"moved", [](Renderer& r) { r.object().localPosition.x += 2; },
         [](Renderer& r) { r.object().localPosition.x -= 2; }},
        {"switched off", [](Renderer& r) { r.object().setActive(false); },
         [](Renderer& r) { r.object().setActive(true); }},
        {"the city moved",
         [](Renderer& r) { r.object().parent()->localPosition.z += 1; },
         [](Renderer& r) { r.object().parent()->localPosition.z -= 1; },
         {}},
    };
    building({10, 3, 10}, {6, 6, 6}, {0.9f, 0.8f, 0.7f, 1});
    building({20, 3, 10}, {6, 6, 6}, {0.9f, 0.8f, 0.7f, 1});
    mesh.build(buildings);
    const auto planes = view({15, 40, -30}, {15, 0, 10});
    for (const Change& c : changes) {
        Renderer& changed = *buildings[0];
        c.make(changed);
        mesh.prepare(planes, {15, 40, -30});
        EXPECT_FALSE(mesh.covers(&changed)) << c.name;
        EXPECT_EQ(drawn(), c.drawnMeanwhile) << c.name;
        c.undo(changed);
        mesh.prepare(planes, {15, 40, -30});
        EXPECT_TRUE(mesh.covers(&changed)) << c.name << ", undone";
        EXPECT_EQ(drawn(), (std::multiset<std::size_t>{0, 1})) << c.name << ", undone";
    }
}

TEST_F(CityMeshTest, RunsDrawEachBuildingInViewOnceNearestCellFirst) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            building({12.5f + 25 * float(i), 4, 12.5f + 25 * float(j)}, {10, 8, 10}, {0.8f, 0.8f, 0.8f, 1});
    mesh.build(buildings);
    // The follow camera's view: high, behind, looking down along +z.
    const glm::vec3 eye{100, 57, 40};
    const glm::mat4 viewProjection = glm::perspective(glm::radians(60.0f), 9.0f / 16.0f, 0.3f, 1000.0f) *
                                     glm::lookAt(eye, {100, 0, 70}, {0, 1, 0});
    mesh.prepare(viewVolumePlanes(viewProjection), eye);
    const auto drawnNow = drawn();
    EXPECT_EQ(int(drawnNow.size()), mesh.drawnBuildings());
    std::set<std::size_t> once(drawnNow.begin(), drawnNow.end());
    EXPECT_EQ(once.size(), drawnNow.size()) << "a building is drawn twice";
    for (std::size_t b = 0; b < buildings.size(); ++b) {
        const glm::vec4 clip = viewProjection * glm::vec4(buildings[b]->object().position(), 1.0f);
        const bool centreOnScreen =
            clip.w > 0 && glm::all(glm::lessThanEqual(glm::abs(glm::vec3(clip) / clip.w), glm::vec3(1.0f)));
        if (centreOnScreen) {
            EXPECT_TRUE(once.count(b)) << "building " << b << " is on screen but not drawn";
        }
        if (clip.w < -10) {
            EXPECT_FALSE(once.count(b)) << "building " << b << " is behind the camera";
        }
    }
    ASSERT_GT(once.size(), 8u);
    ASSERT_LT(once.size(), buildings.size());
    // Runs go near to far by cell.
    float last = 0;
    for (const CityMesh::Run& run : mesh.runs()) {
        const glm::vec3 at = buildings[owner(mesh.indices()[run.firstIndex])]->object().position();
        const glm::vec3 cell{(std::floor(at.x / 25) + 0.5f) * 25, 0, (std::floor(at.z / 25) + 0.5f) * 25};
        const float distance = glm::length(cell - eye);
        EXPECT_GE(distance, last - 1e-3f) << "a nearer cell's run comes later";
        last = distance;
    }
    EXPECT_LE(mesh.runs().size(), once.size());
}

TEST_F(CityMeshTest, AWallInsideANeighbourIsLeftOutWhileTheNeighbourIsDrawn) {
    // Side by side along x, sharing the wall at x = 14: a 10 m building and a 6 m one.
    building({10, 5, 10}, {8, 10, 8}, {0.9f, 0.8f, 0.7f, 1});
    building({18, 3, 10}, {8, 6, 8}, {0.9f, 0.8f, 0.7f, 1});
    mesh.build(buildings);
    const glm::vec3 eye{14, 40, -20};
    const auto planes = view(eye, {14, 0, 10});
    // The area of the drawn triangles, all of them and those on the shared wall facing +x and -x.
    struct Areas {
        float all = 0, towardsLower = 0, towardsHigher = 0;
    };
    const auto drawnAreas = [&] {
        mesh.prepare(planes, eye);
        Areas areas;
        for (const CityMesh::Run& run : mesh.runs())
            for (std::uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; i += 3) {
                const glm::vec3 a = mesh.vertices()[mesh.indices()[i]].position,
                                b = mesh.vertices()[mesh.indices()[i + 1]].position,
                                c = mesh.vertices()[mesh.indices()[i + 2]].position;
                const glm::vec3 normal = mesh.vertices()[mesh.indices()[i + 2]].normal;
                const float area = glm::length(glm::cross(b - a, c - a)) * 0.5f;
                areas.all += area;
                if (std::abs(a.x - 14) + std::abs(b.x - 14) + std::abs(c.x - 14) > 1e-3f) continue;
                (normal.x > 0 ? areas.towardsLower : areas.towardsHigher) += area;
            }
        return areas;
    };
    const float in = CityMesh::kFootprintInset;
    const float whole = 2 * (8 * 10 * 2 + 8 * 8) + 2 * (8 * 6 * 2 + 8 * 8); // both boxes' faces
    Areas both = drawnAreas();
    // Each wall goes out up to a quarter metre under the lower roof.
    EXPECT_NEAR(both.towardsLower, 8 * (10 - 6 + in), 1e-2f);
    EXPECT_NEAR(both.towardsHigher, 8 * in, 1e-2f);
    EXPECT_NEAR(both.all, whole - 2 * 8 * (6 - in), 1e-1f);
    // With the lower one faded (drawn with the other objects), the taller one's wall is whole.
    buildings[1]->opacity = 0.5f;
    const Areas alone = drawnAreas();
    EXPECT_NEAR(alone.towardsLower, 8 * 10, 1e-2f);
    EXPECT_NEAR(alone.towardsHigher, 0, 1e-2f);
    buildings[1]->opacity = 1;
    const Areas again = drawnAreas();
    EXPECT_NEAR(again.all, both.all, 1e-2f);
}

class CityGroundTest : public CityMeshTest {
protected:
    void SetUp() override {
        CityMeshTest::SetUp();
        SceneObject* o = world.createObject("Ground", city);
        o->localPosition = {50, 0, 50};
        o->localScale = {100, 1, 100};
        ground = o->add<Renderer>();
        ground->mesh = "ground";
        ground->color = {0.3f, 0.3f, 0.35f, 1};
        const Color grey{0.8f, 0.8f, 0.8f, 1};
        // A block of four lots side by side (10 to 26 m each way), a building on its own, one
        // reaching past the ground's edge, one turned and one standing on a pillar off the ground.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const float height = 10 + 4 * float(i + j);
                building({14 + 8 * float(i), height / 2, 14 + 8 * float(j)}, {8, height, 8}, grey);
            }
        building({60, 6, 20}, {10, 12, 6}, grey);
        building({97, 3, 40}, {10, 6, 10}, grey);
        building({30, 6, 70}, {6, 12, 6}, grey, 30);
        building({70, 8, 70}, {6, 4, 6}, grey);
        mesh.build(buildings, ground);
    }
    // Where the ground is left out: under the block and the two buildings, a quarter metre in
    // from their outer walls (the lots' shared walls are not drawn in), cut at the ground's edge.
    struct Hole {
        glm::vec2 low, high;
        bool holds(glm::vec2 p, float margin) const {
            return glm::all(glm::greaterThan(p, low + margin)) && glm::all(glm::lessThan(p, high - margin));
        }
    };
    static constexpr float kIn = CityMesh::kFootprintInset;
    const Hole block{{10 + kIn, 10 + kIn}, {26 - kIn, 26 - kIn}};
    const Hole lone{{55 + kIn, 17 + kIn}, {65 - kIn, 23 - kIn}};
    const Hole pastTheEdge{{92 + kIn, 35 + kIn}, {100, 45 - kIn}};

    // The ground's triangles drawn seeing this point from this eye, each as its corners on the
    // ground.
    std::vector<std::array<glm::vec2, 3>> groundDrawn(glm::vec3 eye, glm::vec3 target) {
        mesh.prepare(view(eye, target), eye);
        std::vector<std::array<glm::vec2, 3>> out;
        const std::vector<std::uint32_t>& indices = mesh.groundIndices();
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            std::array<glm::vec2, 3> t;
            for (std::size_t k = 0; k < 3; ++k) {
                const glm::vec3 p = mesh.vertices()[indices[i + k]].position;
                t[k] = {p.x, p.z};
            }
            out.push_back(t);
        }
        return out;
    }
    std::vector<std::array<glm::vec2, 3>> groundFromHighAbove() { return groundDrawn(kHigh, {50, 0, 50}); }
    static constexpr glm::vec3 kHigh{50, 300, 40};

    static bool inside(const std::array<glm::vec2, 3>& t, glm::vec2 p) {
        const auto side = [](glm::vec2 a, glm::vec2 b, glm::vec2 q) {
            return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        };
        const float d0 = side(t[0], t[1], p), d1 = side(t[1], t[2], p), d2 = side(t[2], t[0], p);
        return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
    }
    // Points of a lattice over the ground (off every line of the grid), and how many of the
    // triangles cover each.
    static std::vector<glm::vec2> lattice() {
        std::vector<glm::vec2> points;
        for (float z = 0.137f; z < 100; z += 0.61f)
            for (float x = 0.093f; x < 100; x += 0.61f)
                points.push_back({x, z});
        return points;
    }
    static std::vector<int> coverage(const std::vector<std::array<glm::vec2, 3>>& drawn) {
        std::vector<int> count;
        for (const glm::vec2 p : lattice())
            count.push_back(
                int(std::count_if(drawn.begin(), drawn.end(), [&](const auto& t) { return inside(t, p); })));
        return count;
    }

    Renderer* ground = nullptr;
};

TEST_F(CityGroundTest, TheGroundIsDrawnOnceWhereverTheEyeCanSeeIt) {
    struct Case {
        const char* name;
        glm::vec3 eye, target;
        std::size_t leftOutBehind; // at least this many points left out behind buildings
    } cases[] = {
        {"from high above", kHigh, {50, 0, 50}, 0},
        {"the follow camera's view", {40, 45, -15}, {40, 0, 15}, 100},
        {"just over the lone building's roof", {60, 14, 0}, {60, 0, 30}, 100},
    };
    const float cell = 100.0f / float(kPlaneCells);
    const auto points = lattice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drawn = groundDrawn(c.eye, c.target);
        ASSERT_TRUE(mesh.covers(ground));
        ASSERT_NE(mesh.groundPlacement(), nullptr);
        for (const auto& t : drawn) {
            // Wound as the plane look's grid (so it faces up), and small enough that light and fog
            // worked out at its corners hold across it.
            const glm::vec2 e1 = t[1] - t[0], e2 = t[2] - t[0];
            EXPECT_LT(e1.x * e2.y - e1.y * e2.x, 0.0f) << "a ground triangle is wound the other way";
            for (std::size_t k = 0; k < 3; ++k) {
                const glm::vec2 edge = glm::abs(t[k] - t[(k + 1) % 3]);
                EXPECT_LE(std::max(edge.x, edge.y), cell * 1.0001f);
            }
        }
        const glm::mat4 viewProjection = perspective() * glm::lookAt(c.eye, c.target, {0, 1, 0});
        const auto counts = coverage(drawn);
        std::size_t underBuildings = 0, behindBuildings = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const glm::vec2 p = points[i];
            EXPECT_LE(counts[i], 1) << "the ground is drawn twice at " << p.x << ", " << p.y;
            // Under the block and the two buildings on the ground nothing is drawn...
            if (block.holds(p, 0.02f) || lone.holds(p, 0.02f) || pastTheEdge.holds(p, 0.02f)) {
                EXPECT_EQ(counts[i], 0) << "the ground under a building is drawn at " << p.x << ", " << p.y;
                ++underBuildings;
                continue;
            }
            // ...and anywhere else on screen the ground is left out only where a building drawn
            // with the mesh stands in front of it.
            const glm::vec4 clip = viewProjection * glm::vec4(p.x, 0, p.y, 1);
            const bool onScreen = clip.w > 0 && std::abs(clip.x) < clip.w && std::abs(clip.y) < clip.w;
            if (!onScreen || counts[i] == 1) continue;
            EXPECT_TRUE(hiddenByABuilding(c.eye, {p.x, 0, p.y}))
                << "the ground is left out in sight at " << p.x << ", " << p.y;
            ++behindBuildings;
        }
        EXPECT_GT(underBuildings, 900u);
        EXPECT_GE(behindBuildings, c.leftOutBehind);
    }
}

// What stands behind the buildings (the people) is left out when the mesh says a box about it is
// hidden, so every point of such a box must be behind a building the mesh draws.
TEST_F(CityGroundTest, ABoxIsHiddenOnlyWhenEveryPointOfItIsBehindABuilding) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(0, 100), size(0.2f, 3.0f), unit(0, 1);
    for (const glm::vec3 eye : {glm::vec3{40, 45, -15}, glm::vec3{60, 14, 0}, kHigh}) {
        SCOPED_TRACE(eye.y);
        groundDrawn(eye, {eye.x, 0, eye.z + 30});
        int hidden = 0;
        for (int n = 0; n < 3000; ++n) {
            const glm::vec3 low{across(random), 0, across(random)};
            const glm::vec3 high = low + glm::vec3(size(random), size(random), size(random));
            if (!mesh.hidesBox(low, high)) continue;
            ++hidden;
            for (int k = 0; k < 40; ++k) {
                // Corners first, then points inside.
                const glm::vec3 t = k < 8 ? glm::vec3(k & 1, (k >> 1) & 1, (k >> 2) & 1)
                                          : glm::vec3(unit(random), unit(random), unit(random));
                const glm::vec3 p = low + (high - low) * t;
                EXPECT_TRUE(hiddenByABuilding(eye, p)) << p.x << ", " << p.y << ", " << p.z << " is in sight";
            }
        }
        if (eye != kHigh) {
            EXPECT_GT(hidden, 30) << "hardly anything is hidden";
        }
    }
}

TEST_F(CityGroundTest, TheGroundUnderABuildingComesBackWhileTheBuildingCannotHideIt) {
    const auto before = coverage(groundFromHighAbove());
    struct Case {
        const char* name;
        std::function<void()> make, undo;
        glm::vec3 eye, target;
        const Hole* back;
    } cases[] = {
        {"the lone building faded",
         [&] { buildings[4]->opacity = 0.4f; },
         [&] { buildings[4]->opacity = 1; },
         kHigh,
         {50, 0, 50},
         &lone},
        {"a lot hidden",
         [&] { buildings[3]->visible = false; },
         [&] { buildings[3]->visible = true; },
         kHigh,
         {50, 0, 50},
         &block},
        {"the eye inside the lone building", [] {}, [] {}, {60, 6, 20}, {60, 0, 21}, &lone},
        {"the eye at the lone building's wall", [] {}, [] {}, {60, 6, 16.9f}, {60, 0, 20}, &lone},
    };
    const auto points = lattice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto counts = coverage(groundDrawn(c.eye, c.target));
        c.undo();
        std::size_t back = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_LE(counts[i], 1) << points[i].x << ", " << points[i].y;
            back += c.back->holds(points[i], 0.02f) && counts[i] == 1;
        }
        // The lot's own ground, not the whole block's, comes back when one lot is hidden.
        if (c.back == &block) {
            EXPECT_GT(back, 100u);
            EXPECT_LT(back, 200u);
        } else {
            EXPECT_GT(back, 100u) << "the building's ground did not come back";
        }
    }
    // Once it can hide it again, out it goes.
    EXPECT_EQ(coverage(groundFromHighAbove()), before);
}

TEST_F(CityGroundTest, AChangedGroundIsDrawnWithTheOtherObjects) {
    ASSERT_FALSE(groundFromHighAbove().empty());
    ground->object().localPosition.y = 0.5f;
    EXPECT_TRUE(groundFromHighAbove().empty());
    EXPECT_FALSE(mesh.covers(ground));
    EXPECT_EQ(mesh.groundPlacement(), nullptr);
    EXPECT_FALSE(mesh.runs().empty()) << "the buildings are still drawn";
    ground->object().localPosition.y = 0;
    EXPECT_FALSE(groundFromHighAbove().empty());
    EXPECT_TRUE(mesh.covers(ground));
    // A ground turned off the axes is not taken.
    ground->object().localRotation = math::fromEulerDegrees({0, 20, 0});
    mesh.build(buildings, ground);
    EXPECT_TRUE(mesh.madeFrom(buildings, ground));
    EXPECT_FALSE(mesh.madeFrom(buildings));
    EXPECT_TRUE(groundFromHighAbove().empty());
    EXPECT_FALSE(mesh.covers(ground));
    EXPECT_FALSE(mesh.runs().empty());
}

TEST_F(CityMeshTest, AMeshKnowsWhenItsBuildingsAreGone) {
    building({10, 3, 10}, {6, 6, 6}, {0.9f, 0.8f, 0.7f, 1});
    building({20, 3, 10}, {6, 6, 6}, {0.9f, 0.8f, 0.7f, 1});
    mesh.build(buildings);
    EXPECT_TRUE(mesh.madeFrom(buildings));
    world.destroy(&buildings[1]->object());
    world.step(1.0 / 60.0);
    EXPECT_FALSE(mesh.madeFrom(buildings)) << "a destroyed building still counts";
    EXPECT_FALSE(mesh.madeFrom({buildings[0]}));
}

} // namespace
} // namespace throng
