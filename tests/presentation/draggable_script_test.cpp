// Dragging with the pointer: a press on the object grabs it, it then follows the pointer at its
// depth keeping the grip offset, and a press beside it or a release lets it be.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/physics/body.h"
#include "platform/physics/colliders.h"
#include "platform/view/camera.h"
#include "presentation/draggable_script.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

constexpr double kFrame = 1.0 / 60.0;

class DraggableScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        auto load = world.loading();
        SceneObject* cameraObject = world.createObject("Camera");
        cameraObject->tag = "MainCamera";
        // Ten units from the crate along z, which is where the depth of 10 in the first test comes
        // from.
        cameraObject->localPosition = {0, 2, -10};
        camera = cameraObject->add<Camera>();
        crate = world.createObject("Crate");
        crate->localPosition = {0, 2, 0};
        crate->add<BoxCollider>()->size = {2, 2, 2};
        crate->add<RigidBody>();
        drag = crate->add<DraggableScript>();
    }
    // Drops z, the depth from the camera. The parameter hides the member world inside this
    // function.
    glm::vec2 onScreen(const glm::vec3& world) const { return glm::vec2(camera->worldToScreenPoint(world)); }

    World world;
    Camera* camera = nullptr;
    SceneObject* crate = nullptr;
    DraggableScript* drag = nullptr;
};

TEST_F(DraggableScriptTest, FollowsThePointerAtItsDepthKeepingTheGrip) {
    const glm::vec3 start = crate->position();
    const glm::vec2 grip = onScreen(start) + glm::vec2(20, -10); // off centre, still on the crate
    world.input.pointerDown(grip);
    world.step(kFrame);
    ASSERT_TRUE(drag->isDragged());
    EXPECT_NEAR(drag->screenPoint.z, 10.0f, 1e-4f);

    world.input.pointerMove(grip + glm::vec2(150, 200));
    for (int i = 0; i < 30; ++i)
        world.step(kFrame);
    const glm::vec3 moved = camera->worldToScreenPoint(crate->position());
    // Pointer and crate must move by the same (150, 200) pixels. Had the crate's centre jumped to
    // the pointer, it would be off by the grip of (20, -10), far over the tolerance.
    EXPECT_LT(glm::distance(glm::vec2(moved), onScreen(start) + glm::vec2(150, 200)), 0.01f);
    EXPECT_NEAR(moved.z, 10.0f, 1e-3f) << "keeps its depth";
    // The body is not made kinematic in this test, so gravity would otherwise build up speed over
    // the 30 frames.
    EXPECT_EQ(crate->get<RigidBody>()->velocity, glm::vec3(0)) << "held, it gathers no fall";

    world.input.pointerUp(grip + glm::vec2(150, 200));
    world.step(kFrame);
    EXPECT_FALSE(drag->isDragged());
}

TEST_F(DraggableScriptTest, PressBesideTheObjectDoesNotGrabIt) {
    crate->get<RigidBody>()->isKinematic = true; // stays put on its own
    const glm::vec3 start = crate->position();
    world.input.pointerDown(onScreen(start) + glm::vec2(200, 0));
    world.step(kFrame);
    // The pointer moves on while still down, so a wrongly grabbed crate would be carried along and
    // fail the position check.
    world.input.pointerMove(onScreen(start) + glm::vec2(300, 100));
    for (int i = 0; i < 10; ++i)
        world.step(kFrame);
    EXPECT_FALSE(drag->isDragged());
    EXPECT_EQ(crate->position(), start);
}

TEST_F(DraggableScriptTest, ObjectInFrontTakesThePress) {
    crate->get<RigidBody>()->isKinematic = true;
    SceneObject* wall;
    {
        auto load = world.loading();
        wall = world.createObject("Wall");
        // Between the camera at z -10 and the crate at z 0, and 6 by 6 units centred on the line
        // of sight, so a press aimed at the crate's centre meets the wall first.
        wall->localPosition = {0, 2, -4};
        wall->add<BoxCollider>()->size = {6, 6, 0.2f};
    }
    world.input.pointerDown(onScreen(crate->position()));
    world.step(kFrame);
    EXPECT_FALSE(drag->isDragged());
}

TEST_F(DraggableScriptTest, WithoutARigidBodyItSaysSoAndStaysPut) {
    // Removed before the first step, so the script has no body from the start and the next step
    // must produce the log line.
    crate->remove(crate->get<RigidBody>());
    world.step(kFrame);
    EXPECT_TRUE(world.log.contains(
        "DraggableScript /Crate: the object has no RigidBody, so dragging cannot move it"));
    const glm::vec3 start = crate->position();
    world.input.pointerDown(onScreen(start));
    world.step(kFrame);
    // Moved only after the press has had its own frame, so a grab would already be in effect and
    // the crate would have a chance to follow.
    world.input.pointerMove(onScreen(start) + glm::vec2(100, 0));
    world.step(kFrame);
    EXPECT_EQ(crate->position(), start);
}

} // namespace
} // namespace throng
