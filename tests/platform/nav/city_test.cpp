// The generated city and the component that puts it in the scene.

#include "nav_yard.h"
#include "platform/nav/city.h"
#include "platform/view/renderer.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Looks from above and ignores height, so a walker at ground level counts as inside whatever the
// box's vertical extent. The comparisons are strict: touching a wall is not being inside.
bool insideAny(const std::vector<AxisBox>& boxes, const glm::vec3& p) {
    for (const AxisBox& b : boxes)
        if (p.x > b.min().x && p.x < b.max().x && p.z > b.min().z && p.z < b.max().z) return true;
    return false;
}

TEST(CityLayout, BlocksOfBuildingsLeaveEveryStreetOpen) {
    const CityParams params;
    const CityGeometry city = generateCity(params);
    // The default ground of 200 m holds 8 blocks of 25 m each way, with 6 lots to a block: 384
    // buildings.
    ASSERT_EQ(city.buildings.size(), 8u * 8u * 6u);
    for (const AxisBox& b : city.buildings) {
        // The outer edge of the ground also runs along a street, so buildings keep half a street's
        // width back from it.
        EXPECT_GE(b.min().x, params.streetWidth * 0.5f - 1e-3f);
        EXPECT_LE(b.max().z, params.groundSize.y - params.streetWidth * 0.5f + 1e-3f);
        EXPECT_NEAR(b.min().y, 0.0f, 1e-4f) << "standing on the ground";
        EXPECT_GE(b.max().y, params.minBuildingHeight - 1e-3f);
        EXPECT_LE(b.max().y, params.maxBuildingHeight + 1e-3f);
    }
    // Street centre lines run every block (25 m) both ways; block middles are built on.
    for (float along : {3.0f, 60.0f, 112.5f, 197.0f}) {
        for (float line : {25.0f, 100.0f, 175.0f}) {
            EXPECT_TRUE(city.isOnStreet({line, along}, 3.0f)) << line << ", " << along;
            EXPECT_TRUE(city.isOnStreet({along, line}, 3.0f)) << along << ", " << line;
        }
    }
    // The middle of the first block, 12.5 m in from both edges, is built on. A point off the
    // ground is no street either, even though no building stands there.
    EXPECT_FALSE(city.isOnStreet({12.5f, 12.5f}));
    EXPECT_FALSE(city.isOnStreet({-1.0f, 50.0f}));

    // The seed picks the heights; the same seed the same city.
    CityParams other = params;
    other.seed = 2;
    const CityGeometry again = generateCity(params), reseeded = generateCity(other);
    EXPECT_EQ(again.buildings.front().halfSize, city.buildings.front().halfSize);
    EXPECT_NE(reseeded.buildings.front().halfSize.y, city.buildings.front().halfSize.y);
}

TEST(CityLayout, ParametersThatCannotMakeACitySayWhyAndGiveTheDefault) {
    const struct {
        const char* name;
        // Plain function pointers are enough, since the lambdas capture nothing. Each row breaks a
        // single rule and leaves the other fields at their defaults, so the problem reported can
        // only come from that rule.
        void (*spoil)(CityParams&);
    } cases[] = {
        {"street wider than a block", [](CityParams& p) { p.streetWidth = 30; }},
        {"no ground",
         [](CityParams& p) {
             p.groundSize = {0, 200};
         }},
        {"no lots", [](CityParams& p) { p.lotsDeep = 0; }},
        {"heights upside down", [](CityParams& p) { p.minBuildingHeight = 20, p.maxBuildingHeight = 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CityParams p;
        c.spoil(p);
        std::string problem;
        const CityGeometry city = generateCity(p, &problem);
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(city.buildings.size(), 384u);
    }
}

TEST(CityGeneratorComponent, MakesBuildingsAndAMeshThatAgentsCrossTheCityOn) {
    World world;
    SceneObject* root = world.createObject("City");
    CityGenerator* generator = nullptr;
    {
        // The fields are set after the component is added but while this guard is alive. The city
        // is read only once the scope has closed, by which time it has been made with those
        // fields.
        auto load = world.loading();
        generator = root->add<CityGenerator>();
        generator->navCellSize = 0.5f; // coarser builds faster; the streets are wide
    }
    const std::vector<AxisBox>& buildings = generator->buildings();
    ASSERT_EQ(buildings.size(), 384u);
    ASSERT_TRUE(generator->navBuildReport().ok) << generator->navBuildReport().error;

    std::size_t madeBuildings = 0;
    for (SceneObject* child : root->children()) {
        if (child->name != "Building") continue;
        // Relies on the building objects being children in the same order as the boxes; the
        // generator's other children are skipped by name without using up a box.
        const AxisBox& box = buildings[madeBuildings++];
        EXPECT_EQ(child->position(), box.center);
        // The scale is the full size of the box, twice its half size, so the shape being scaled is
        // taken to be one unit wide.
        EXPECT_EQ(child->localScale, box.halfSize * 2.0f);
    }
    EXPECT_EQ(madeBuildings, buildings.size());
    ASSERT_NE(root->find("Ground"), nullptr);
    EXPECT_EQ(root->find("Ground")->localScale, glm::vec3(200, 1, 200));

    Navigation& nav = world.service<Navigation>();
    const AxisBox& tall = buildings[7];
    // The centre raised by half the height is the middle of the roof. The point after it lies on
    // the street centre line x = 25, where a much smaller search radius has to be enough.
    EXPECT_FALSE(nav.samplePosition(tall.center + glm::vec3(0, tall.halfSize.y, 0), 1.0f))
        << "roofs are not walkable";
    EXPECT_TRUE(nav.samplePosition({25, 0, 60}, 0.5f));

    SceneObject* walker = world.createObject("Walker");
    walker->setPosition({25, 0, 12.5f});
    NavAgent* agent = walker->add<NavAgent>();
    const glm::vec3 goal{75, 0, 87.5f}; // blocks away, round several corners
    ASSERT_TRUE(agent->setDestination(goal));
    bool enteredABuilding = false;
    // Arrival needs both parts: a complete status with a path still held means the agent is on its
    // way. The cap of 3600 frames ends the loop for an agent that never arrives, and the distance
    // check then fails.
    for (int frame = 0;
         frame < 60 * 60 && !(agent->pathStatus() == NavPathStatus::Complete && !agent->hasPath()); ++frame) {
        world.step(testing_nav::kFrame);
        // Gathered on every frame, since a walker that cut through a corner would be back on the
        // street by the end.
        enteredABuilding |= insideAny(buildings, walker->position());
    }
    EXPECT_LT(glm::distance(walker->position(), goal), 0.1f);
    EXPECT_FALSE(enteredABuilding);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty log.
    EXPECT_TRUE(world.log.lines().empty()) << world.log.lines().front().text;
}

TEST(CityGeneratorComponent, GroundAndBuildingsAreCopiesOfTheirTemplatesInTheGeneratedPlaces) {
    World world;
    SceneObject* groundLook = world.createTemplate("GroundLook");
    groundLook->add<Renderer>()->mesh = "ground";
    SceneObject* buildingLook = world.createTemplate("BuildingLook");
    // A value outside the renderer, so the test sees that the whole template is copied and not
    // just its mesh.
    buildingLook->layer = 8;
    buildingLook->add<Renderer>()->mesh = "box";
    SceneObject* root = world.createObject("City");
    CityGenerator* generator = nullptr;
    {
        auto load = world.loading();
        generator = root->add<CityGenerator>();
        generator->navCellSize = 0.5f;
        generator->groundTemplate = groundLook;
        generator->buildingTemplate = buildingLook;
    }
    std::size_t buildings = 0;
    for (const SceneObject* child : root->children()) {
        const Renderer* look = child->get<Renderer>();
        // Stops the test here, because the pointer is used below. Every child must carry a look
        // and be either the ground or a building.
        ASSERT_NE(look, nullptr) << child->name << " has no look";
        if (child->name == "Ground") {
            EXPECT_EQ(look->mesh, "ground");
            EXPECT_EQ(child->localScale, glm::vec3(200, 1, 200));
            continue;
        }
        ASSERT_EQ(child->name, "Building");
        // Counts the buildings and picks the box at once, so here too the children must follow the
        // order of the boxes.
        const AxisBox& box = generator->buildings()[buildings++];
        EXPECT_EQ(look->mesh, "box");
        EXPECT_EQ(child->layer, 8);
        EXPECT_EQ(child->position(), box.center);
        EXPECT_EQ(child->localScale, box.halfSize * 2.0f);
    }
    EXPECT_EQ(buildings, generator->buildings().size());
}

TEST(CityGeneratorComponent, ABadFieldIsLoggedWithTheObjectAndReplaced) {
    World world;
    SceneObject* root = world.createObject("Town");
    CityGenerator* generator = nullptr;
    {
        auto load = world.loading();
        generator = root->add<CityGenerator>();
        // A street of 40 m does not fit a block of 25 m. The ground of 50 m would by itself give 2
        // * 2 * 6 = 24 buildings, so finding 384 shows that the whole default city is used, not
        // just a corrected street width.
        generator->streetWidth = 40;
        generator->groundSize = {50, 50};
        generator->navCellSize = 0.5f;
    }
    ASSERT_FALSE(world.log.lines().empty());
    EXPECT_TRUE(world.log.lines().front().isError);
    EXPECT_NE(world.log.lines().front().text.find("/Town"), std::string::npos)
        << world.log.lines().front().text;
    EXPECT_EQ(generator->buildings().size(), 384u) << "the default city instead";
    EXPECT_TRUE(generator->navBuildReport().ok);
}

TEST(CityGeneratorComponent, ResizingMakesTheCityAgainAndKeepsFittedObjectsInPlaceAgainstTheGround) {
    World world;
    SceneObject* root = world.createObject("City");
    // name, position and scale in the 200 m city, then in the 500 m city
    const struct {
        const char* name;
        // Inside the ground a coordinate keeps its share of it: 50 of 200 becomes 125 of 500, and
        // 150 becomes 375. Outside, it keeps its distance from the nearer edge: 200.7 becomes
        // 500.7 and -0.7 stays. A scale that spans the ground grows by the same 300 m as the
        // ground, 203 to 503 and 900 to 1200, while smaller ones such as a wall's thickness of 1.4
        // are kept. Each axis is treated by itself.
        glm::vec3 position, scale, grownPosition, grownScale;
    } fitted[] = {
        {"wall beyond the far edge",
         {100, 1.2f, 200.7f},
         {203, 2.4f, 1.4f},
         {250, 1.2f, 500.7f},
         {503, 2.4f, 1.4f}},
        {"wall before the near edge",
         {-0.7f, 1.2f, 100},
         {1.4f, 2.4f, 203},
         {-0.7f, 1.2f, 250},
         {1.4f, 2.4f, 503}},
        {"land all round", {100, -0.05f, 100}, {900, 1, 900}, {250, -0.05f, 250}, {1200, 1, 1200}},
        {"marker on a crossing", {50, 0, 150}, {1, 1, 1}, {125, 0, 375}, {1, 1, 1}},
    };
    CityGenerator* generator = nullptr;
    std::vector<SceneObject*> objects;
    {
        auto load = world.loading();
        generator = root->add<CityGenerator>();
        generator->navCellSize = 0.5f;
        for (const auto& f : fitted) {
            // Made without a parent, so these are not among the generator's children counted
            // later. Their order matches the table, which the checks after the resize rely on.
            SceneObject* o = world.createObject(f.name);
            o->localPosition = f.position;
            o->localScale = f.scale;
            generator->fitToGround.push_back(o);
            objects.push_back(o);
        }
    }
    ASSERT_TRUE(generator->navBuildReport().ok);
    Navigation& nav = world.service<Navigation>();
    // The same point is asked again after the resize. It lies on a crossing of the larger city, as
    // 450 is 18 blocks of 25 m, so a different answer proves that the navigation mesh was replaced
    // too.
    EXPECT_FALSE(nav.samplePosition({450, 0, 450}, 1.0f)) << "beyond the first ground";

    // An empty string means success; a refusal returns its reason.
    ASSERT_EQ(generator->resize({500, 500}), "");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(fitted[i].name);
        EXPECT_EQ(objects[i]->localPosition, fitted[i].grownPosition);
        EXPECT_EQ(objects[i]->localScale, fitted[i].grownScale);
    }
    // 500 m holds 20 blocks of 25 m each way.
    EXPECT_EQ(generator->buildings().size(), 20u * 20u * 6u);
    world.step(testing_nav::kFrame); // the first city's pieces go at the end of the frame
    std::size_t pieces = 0;
    for (const SceneObject* child : root->children())
        pieces += child->name == "Building" || child->name == "Ground";
    // One ground besides the buildings. Pieces left over from the first city would add up to 385
    // more.
    EXPECT_EQ(pieces, generator->buildings().size() + 1);
    EXPECT_EQ(root->find("Ground")->localScale, glm::vec3(500, 1, 500));
    EXPECT_TRUE(nav.samplePosition({450, 0, 450}, 1.0f)) << "a crossing of the larger city";
    EXPECT_TRUE(generator->navBuildReport().ok);
    EXPECT_TRUE(world.log.lines().empty()) << world.log.lines().front().text;

    // Past the limits nothing changes, and the reason names the field.
    const std::string refused = generator->resize({5000, 5000});
    EXPECT_NE(refused.find("groundSize"), std::string::npos) << refused;
    // A refused resize leaves the built city, the component's own field and the fitted objects as
    // they were, so the three still agree with each other.
    EXPECT_EQ(generator->geometry().groundSize, glm::vec2(500, 500));
    EXPECT_EQ(generator->groundSize, glm::vec2(500, 500));
    EXPECT_EQ(objects[0]->localPosition, fitted[0].grownPosition);
    // The log was empty just before the refusal, so this single line is the refusal's own.
    ASSERT_EQ(world.log.lines().size(), 1u);
    EXPECT_TRUE(world.log.lines().front().isError);
}

} // namespace
} // namespace throng
