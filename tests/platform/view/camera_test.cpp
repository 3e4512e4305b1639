// The camera's projections between world, viewport and screen, the main-camera lookup, and the
// aspect following the screen's shape.

#include "platform/view/camera.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

namespace throng {
namespace {

// Checks the camera's conversions between world, viewport and screen points against values worked
// out by hand, against each other and against the drawing matrices. Viewport points run from 0, 0
// at the bottom left to 1, 1 at the top right, with the depth along the view as z. Further tests
// cover how the view fits the screen's shape, the effects of zoom, lens shift and shake, and which
// camera counts as the main one. Comparisons made after several float operations allow this much
// difference.
constexpr float kTolerance = 1e-3f;

// Compares each axis separately, so a failure tells which one is off.
void expectNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// The default tag makes the camera a candidate for the main one; tests that need a camera outside
// that lookup pass another tag.
Camera* makeCamera(World& world, glm::vec3 position, glm::quat rotation, std::string tag = "MainCamera") {
    SceneObject* o = world.createObject("Camera");
    o->tag = std::move(tag);
    o->setPosition(position);
    o->setRotation(rotation);
    return o->add<Camera>();
}

TEST(ViewCamera, ViewportRunsFromTheBottomLeftAndDepthIsNegativeBehind) {
    World world;
    Camera* cam = makeCamera(world, glm::vec3(0), glm::quat(1, 0, 0, 0));
    // At depth 10, 60 degrees across the mean side of a 720 x 1280 screen.
    const float meanSide = std::sqrt(720.0f * 1280.0f);
    const float halfHeight = 10 * std::tan(glm::radians(30.0f)) * 1280.0f / meanSide;
    const float halfWidth = 10 * std::tan(glm::radians(30.0f)) * 720.0f / meanSide;
    struct Case {
        const char* name;
        glm::vec3 world;
        glm::vec3 viewport;
    } cases[] = {
        {"straight ahead", {0, 0, 10}, {0.5f, 0.5f, 10}},
        {"bottom left corner", {-halfWidth, -halfHeight, 10}, {0, 0, 10}},
        {"top right corner", {halfWidth, halfHeight, 10}, {1, 1, 10}},
        {"right of centre only", {halfWidth / 2, 0, 10}, {0.75f, 0.5f, 10}},
        // Behind, the point comes out mirrored through the centre, with a negative depth.
        {"behind, up and right", {halfWidth / 2, halfHeight / 2, -10}, {0.25f, 0.25f, -10}},
    };
    for (const Case& c : cases) {
        expectNear(cam->worldToViewportPoint(c.world), c.viewport, c.name);
        // Screen points are viewport points times the screen's size in pixels, with the depth
        // unchanged: 0.75 across becomes 540.
        const glm::vec3 screen = cam->worldToScreenPoint(c.world);
        expectNear(screen, {c.viewport.x * 720, c.viewport.y * 1280, c.viewport.z},
                   std::string(c.name) + " on screen");
    }
}

TEST(ViewCamera, ShapesUpTo9By5SeeTheSameAreaAndLongerOnesA9By5LongSide) {
    World world;
    Camera* cam = makeCamera(world, glm::vec3(0), glm::quat(1, 0, 0, 0));
    const float t = std::tan(glm::radians(30.0f));
    // At 9:5 the area rule gives a long side of 0.577 x 1.342, about 0.775. Longer shapes keep
    // that and narrow the short side instead: 21:9 gets 0.775 / 2.333, about 0.332. 16:9 is about
    // 1.78, just under the limit of 1.8.
    const float longSideAt9By5 = t * std::sqrt(9.0f / 5.0f);
    struct Case {
        const char* name;
        float aspect;
        float longSide; // tan(half the angle along the long side); 0: the same area as a square
    } cases[] = {{"portrait 9:21", 9.0f / 21.0f, longSideAt9By5},
                 {"phone portrait", 720.0f / 1280.0f, 0},
                 {"phone portrait as the labels round it", 0.56f, 0},
                 {"square", 1.0f, 0},
                 {"landscape 16:9", 16.0f / 9.0f, 0},
                 {"landscape 21:9", 21.0f / 9.0f, longSideAt9By5}};
    for (const Case& c : cases) {
        cam->aspect = c.aspect;
        // The top right corner of the view at depth 1.
        const glm::vec3 corner = cam->viewportToWorldPoint({1, 1, 1});
        EXPECT_NEAR(corner.x / corner.y, c.aspect, kTolerance) << c.name;
        if (c.longSide == 0)
            EXPECT_NEAR(corner.x * corner.y, t * t, kTolerance) << c.name;
        else
            EXPECT_NEAR(std::max(corner.x, corner.y), c.longSide, kTolerance) << c.name;
    }
    cam->aspect = 1;
    EXPECT_NEAR(cam->viewportToWorldPoint({0.5f, 1, 1}).y, t, kTolerance);
}

TEST(ViewCamera, ZoomNarrowsTheViewAndTheShiftMovesItsCentre) {
    World world;
    Camera* cam = makeCamera(world, glm::vec3(0), glm::quat(1, 0, 0, 0));
    // Taken before the zoom is set, so it stays a fixed world point a quarter of the view away
    // from the centre on both axes.
    const glm::vec3 ahead(0, 0, 10), upRight = cam->viewportToWorldPoint({0.75f, 0.75f, 10});
    cam->zoom = 2;
    // Zoom 2 doubles the distance from the centre, from 0.25 to 0.5, which puts the point on the
    // corner.
    expectNear(cam->worldToViewportPoint(upRight), {1, 1, 10}, "twice the zoom, twice as far out");
    cam->lensShift = {0.1f, 0.3f};
    expectNear(cam->worldToViewportPoint(ahead), {0.6f, 0.8f, 10}, "the axis moves with the shift");
    // The shift is added in viewport units after the zoom and is not doubled by it: 1 + 0.1 and 1
    // + 0.3.
    expectNear(cam->worldToViewportPoint(upRight), {1.1f, 1.3f, 10}, "and everything with it");
}

TEST(ViewCamera, ProjectionsRoundTripForAnyPose) {
    World world;
    struct Pose {
        glm::vec3 position;
        glm::quat rotation;
    } poses[] = {
        {{0, 0, 0}, glm::quat(1, 0, 0, 0)},
        {{5, 20, -30}, glm::angleAxis(glm::radians(40.0f), glm::vec3(1, 0, 0))},
        {{-7, 3, 12},
         glm::angleAxis(glm::radians(135.0f), glm::vec3(0, 1, 0)) *
             glm::angleAxis(glm::radians(25.0f), glm::vec3(1, 0, 0))},
    };
    const glm::vec3 viewportPoints[] = {{0.5f, 0.5f, 5}, {0, 0, 1}, {1, 1, 40}, {0.2f, 0.9f, 12.5f}};
    for (const Pose& p : poses) {
        Camera* cam = makeCamera(world, p.position, p.rotation);
        // Field of view, zoom and shift all differ from their neutral values, so a setting
        // honoured in one direction but not in the other would break the round trip.
        cam->fieldOfView = 45;
        cam->zoom = 1.3f;
        cam->lensShift = {0.05f, -0.2f};
        for (const glm::vec3& v : viewportPoints) {
            const glm::vec3 w = cam->viewportToWorldPoint(v);
            // Depth is measured along the view direction, not as the distance to the point, which
            // is larger away from the axis.
            EXPECT_NEAR(glm::dot(w - p.position, cam->forward()), v.z, kTolerance)
                << "z is depth along the view";
            expectNear(cam->worldToViewportPoint(w), v, "viewport round trip");
            const glm::vec3 s = cam->viewportToScreenPoint(v);
            expectNear(cam->screenToWorldPoint(s), w, "screen round trip");
            const Ray ray = cam->screenPointToRay(s);
            // The dot product gives the distance along the ray only if the direction has length 1,
            // so this checks that too. Any origin on the line through the point will do.
            const float along = glm::dot(w - ray.origin, ray.direction);
            expectNear(ray.origin + ray.direction * along, w,
                       "the ray through a screen point passes its world point");
        }
    }
}

TEST(ViewCamera, DrawingMatricesAgreeWithTheProjections) {
    World world;
    Camera* cam = makeCamera(world, {3, 10, -8},
                             glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)) *
                                 glm::angleAxis(glm::radians(35.0f), glm::vec3(1, 0, 0)));
    // Shake, zoom and shift are all set, so the matrices have to include each of them to agree
    // with the projections.
    cam->shakeOffset = {0.4f, -0.2f, 0.1f};
    cam->zoom = 1.7f;
    cam->lensShift = {-0.1f, 0.25f};
    for (const glm::vec3& v : {glm::vec3(0.5f, 0.5f, 4), glm::vec3(0.1f, 0.8f, 30)}) {
        const glm::vec3 w = cam->viewportToWorldPoint(v);
        const glm::vec4 clip = cam->projectionMatrix() * cam->viewMatrix() * glm::vec4(w, 1);
        // Dividing by w gives coordinates from -1 to 1, and halving and adding 0.5 maps them to
        // the viewport's 0 to 1: -0.8 becomes 0.1. Depth is not compared.
        const glm::vec2 fromMatrices = glm::vec2(clip) / clip.w * 0.5f + 0.5f;
        EXPECT_NEAR(fromMatrices.x, v.x, kTolerance);
        EXPECT_NEAR(fromMatrices.y, v.y, kTolerance);
    }
}

TEST(ViewCamera, ShakeMovesTheViewNotTheObject) {
    World world;
    Camera* cam = makeCamera(world, {0, 0, 0}, glm::quat(1, 0, 0, 0));
    const glm::vec3 ahead(0, 0, 10);
    cam->shakeOffset = {1, 0, 0}; // one unit to the camera's right
    // The shake is kept apart from the object's position, so nothing that reads the position sees
    // it.
    EXPECT_EQ(cam->object().position(), glm::vec3(0));
    EXPECT_LT(cam->worldToViewportPoint(ahead).x, 0.5f)
        << "with the view moved right, the point shows left of centre";
    expectNear(cam->viewPosition(), {1, 0, 0}, "view position");
}

TEST(ViewCamera, MainIsTheFirstActiveCameraTaggedMainCamera) {
    World world;
    EXPECT_EQ(Camera::main(world), nullptr);
    Camera* untagged = makeCamera(world, {}, glm::quat(1, 0, 0, 0), "Untagged");
    Camera* first = makeCamera(world, {}, glm::quat(1, 0, 0, 0));
    Camera* second = makeCamera(world, {}, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(Camera::main(world), first);
    // The lookup is repeated after each change below and has to follow the current active state
    // and tag; a remembered result would fail.
    first->object().setActive(false);
    EXPECT_EQ(Camera::main(world), second);
    second->object().tag = "Untagged";
    EXPECT_EQ(Camera::main(world), nullptr);
    first->object().setActive(true);
    EXPECT_EQ(Camera::main(world), first);
    (void)untagged;
}

TEST(ViewCamera, CamerasThatFitTheScreenFollowItsNewShapeAndOthersKeepTheirs) {
    World world;
    Camera* fitted = makeCamera(world, {}, glm::quat(1, 0, 0, 0));
    Camera* square = makeCamera(world, {}, glm::quat(1, 0, 0, 0), "Untagged");
    // An aspect set by hand no longer follows the screen, so it has to stay 1 through each resize
    // below.
    square->aspect = 1;
    ASSERT_NEAR(fitted->aspect, 720.0f / 1280.0f, 1e-6f);
    struct Row {
        const char* name;
        glm::vec2 screen;
    };
    // The size given twice checks that a resize to the same shape leaves both cameras as they
    // were.
    for (const Row& row :
         {Row{"landscape", {720, 405}}, Row{"tall", {720, 1560}}, Row{"same again", {720, 1560}}}) {
        world.resizeScreen({row.screen.x, row.screen.y, 160});
        EXPECT_NEAR(fitted->aspect, row.screen.x / row.screen.y, 1e-6f) << row.name;
        EXPECT_EQ(square->aspect, 1.0f) << row.name;
        EXPECT_EQ(world.screen.height, row.screen.y) << row.name;
    }
}

} // namespace
} // namespace throng
