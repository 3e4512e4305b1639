// The projection that keeps markers on screen: the out-of-screen flag, the mirroring of points
// behind the camera onto the border, the margin clamp, and placing an element at a screen point.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/ui/layout.h"
#include "presentation/edge_clamp.h"

#include <cmath>
#include <gtest/gtest.h>

namespace throng {

struct EdgeCase {
    const char* name;
    glm::vec3 viewport; // where the world point lies for the camera; negative z is behind it
    bool outOfScreen;
    glm::vec2 projected; // px, before the clamp
    glm::vec2 clamped;   // px, 60 px margin on 720 x 1280
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr float kMargin = 60;
constexpr glm::vec2 kScreen{720, 1280};

class EdgeClampTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        auto load = world.loading();
        SceneObject* o = world.createObject("Camera");
        o->tag = "MainCamera";
        camera = o->add<Camera>();
    }

    // The world point the camera (at the origin, looking along +z) sees at this viewport point;
    // written in the camera's own order of operations so border points land exactly on 0 or 1.
    glm::vec3 worldPointAt(glm::vec3 viewport) const {
        const float halfHeight = camera->halfHeightTangent();
        const float depth = viewport.z;
        return {(viewport.x * 2 - 1) * depth * halfHeight * camera->aspect,
                (viewport.y * 2 - 1) * depth * halfHeight, depth};
    }

    World world;
    Camera* camera = nullptr;
};

class EdgeClampCases : public EdgeClampTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeClampCases, FlagsProjectsAndClamps) {
    const EdgeCase& c = GetParam();
    const EdgeProjection p = projectForEdgeMarker(*camera, worldPointAt(c.viewport));
    EXPECT_EQ(p.outOfScreen, c.outOfScreen);
    ASSERT_FALSE(std::isnan(p.screenPoint.x) || std::isnan(p.screenPoint.y));
    EXPECT_NEAR(p.screenPoint.x, c.projected.x, 0.05f);
    EXPECT_NEAR(p.screenPoint.y, c.projected.y, 0.05f);
    if (c.viewport.z < 0)
        EXPECT_EQ(p.screenPoint.z, 0) << "a mirrored point lies on the screen plane";
    else
        EXPECT_NEAR(p.screenPoint.z, c.viewport.z, 1e-4f) << "depth kept";

    const glm::vec3 s = clampToScreenEdges(p.screenPoint, kScreen, kMargin);
    EXPECT_NEAR(s.x, c.clamped.x, 0.05f);
    EXPECT_NEAR(s.y, c.clamped.y, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeClampCases,
    ::testing::Values(
        EdgeCase{"CentreInFront", {0.5f, 0.5f, 10}, false, {360, 640}, {360, 640}},
        EdgeCase{"ExactlyOnTheRightBorderIsOnScreen", {1, 0.5f, 10}, false, {720, 640}, {660, 640}},
        EdgeCase{"ExactlyOnTheBottomBorderIsOnScreen", {0.5f, 0, 10}, false, {360, 0}, {360, 60}},
        EdgeCase{"OffTheRightAtMidHeight", {1.5f, 0.5f, 10}, true, {1080, 640}, {660, 640}},
        EdgeCase{"OffTheTopLeft", {-0.2f, 1.3f, 10}, true, {-144, 1664}, {60, 1220}},
        // Mirrored to (-0.4, 0.5, -5), divided by 0.5: (-0.8, 1).
        EdgeCase{"BehindAndOffTheRightGoesToTheTopLeft", {1.4f, 0.5f, -5}, true, {-576, 1280}, {60, 1220}},
        // Flagged on screen: the flag is taken before mirroring. (0.75, 0.5) divided by 0.75.
        EdgeCase{
            "BehindWithinTheBordersIsNotFlagged", {0.25f, 0.5f, -5}, false, {720, 853.33f}, {660, 853.33f}},
        // Mirrored to (-0.5, -0.2, -5): nothing positive to divide by.
        EdgeCase{"BehindWithNothingToScaleByIsPinnedToTheCorner", {1.5f, 1.2f, -5}, true, {0, 0}, {60, 60}},
        EdgeCase{"BehindOnTheTopRightCornerIsPinnedToo", {1, 1, -5}, false, {0, 0}, {60, 60}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(EdgeClampScale, DividesByTheLargestOfZeroAndTheComponents) {
    EXPECT_EQ(scaleByLargestComponent({2, 4, 1}), glm::vec3(0.5f, 1, 0.25f));
    EXPECT_EQ(scaleByLargestComponent({-0.4f, 0.5f, -5}), glm::vec3(-0.8f, 1, -10));
    EXPECT_EQ(scaleByLargestComponent({-1, 0, -5}), glm::vec3(-1, 0, -5))
        << "no positive part: returned as it is, not NaN";
}

TEST_F(EdgeClampTest, PlacesAnElementsPivotOnTheScreenPointWhateverItsAnchors) {
    SceneObject* canvas = world.createObject("Canvas");
    canvas->add<Canvas>();
    SceneObject* panel = world.createObject("Panel", canvas);
    auto* panelRect = panel->add<ScreenRect>();
    panelRect->anchorMin = panelRect->anchorMax = {0.5f, 0.5f};
    panelRect->sizeDelta = {300, 200};
    SceneObject* element = world.createObject("Marker", panel);
    auto* rect = element->add<ScreenRect>();
    rect->anchorMin = rect->anchorMax = {1, 1};
    rect->pivot = {0.25f, 0.75f};
    rect->sizeDelta = {40, 20};
    rect->offset = {3, -7};

    placeOnScreen(*element, {100, 900});

    const Rect placed = screenRectOf(*element);
    EXPECT_NEAR(placed.x + placed.w * 0.25f, 100, 1e-3f);
    EXPECT_NEAR(placed.y + placed.h * 0.75f, 900, 1e-3f);
}

} // namespace
} // namespace throng
