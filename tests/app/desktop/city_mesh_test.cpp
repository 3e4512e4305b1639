// The city drawn as one mesh: each building's faces stand where its object puts them, in its
// colour; a building is drawn either by the mesh or with the other objects, so a faded, moved or
// hidden one drops out of the mesh until it matches again; the runs draw exactly the buildings in
// view, each once, nearest cell first.

#include "app/desktop/city_mesh.h"
#include "app/desktop/view_volume.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/view/renderer.h"

#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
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
    static std::array<glm::vec4, 6> view(glm::vec3 eye, glm::vec3 target) {
        return viewVolumePlanes(glm::perspective(glm::radians(60.0f), 9.0f / 16.0f, 0.3f, 1000.0f) *
                                glm::lookAt(eye, target, {0, 1, 0}));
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
