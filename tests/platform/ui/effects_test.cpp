// The fading occluder, camera and element shakes and floating texts.

#include "platform/ui/auto_transparency.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/shakes.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// The one step length used by all the tests here. The frame counts below follow from it: 0.6 s is
// 36 frames.
constexpr double kFrame = 1.0 / 60;

void run(World& world, double seconds) {
    // Adding 0.5 rounds to the nearest whole frame. Without it a quotient just under 12 for 0.2 s
    // would be cut to 11 and the test would run a frame short.
    for (int i = 0, n = int(seconds / kFrame + 0.5); i < n; ++i)
        world.step(kFrame);
}

TEST(UiAutoTransparency, FadesWhileMarkedThenFadesBackRestoresAndRemovesItself) {
    World world;
    SceneObject* building = world.createObject("Building");
    auto* look = building->add<Renderer>();
    look->material = {"materials/brick"};
    auto* fader = building->add<AutoTransparency>();
    fader->transparentMaterial = {"materials/glass"};
    fader->fadeInTime = 0.6f, fader->fadeOutTime = 0.2f, fader->targetTransparency = 0.3f;

    // Marked every 0.1 s, as a camera's sweep does, for a second.
    for (int frame = 0; frame < 60; ++frame) {
        // Marks fall on frames 0, 6, ... 54, leaving five unmarked frames after each, so the
        // occluder has to outlast that gap by itself.
        if (frame % 6 == 0) fader->beTransparent();
        world.step(kFrame);
        EXPECT_TRUE(fader->isOccluding())
            << "the gaps between marks do not count as leaving, frame " << frame;
    }
    EXPECT_EQ(look->material.name, "materials/glass");
    EXPECT_FLOAT_EQ(look->opacity, 0.3f) << "past the fade-in time it rests at the target";

    // The last mark was on frame 54, so after these 12 frames the object has gone about 0.3 s
    // without one: long enough for the fade back to have started, but not to have finished.
    run(world, 0.2); // the hold runs out and the fade back begins
    EXPECT_GT(look->opacity, 0.3f);
    EXPECT_LT(look->opacity, 1.0f);
    run(world, 0.3);
    EXPECT_EQ(look->opacity, 1.0f);
    EXPECT_EQ(look->material.name, "materials/brick");
    // Asked through the building, because fader points at a component that has been removed and
    // must not be used any more.
    EXPECT_EQ(building->get<AutoTransparency>(), nullptr) << "it takes itself off";
}

TEST(UiAutoTransparency, FadeInTakesItsTimeAndAnObjectWithoutARendererIsReported) {
    World world;
    SceneObject* building = world.createObject("Building");
    auto* look = building->add<Renderer>();
    auto* fader = building->add<AutoTransparency>();
    fader->beTransparent();
    world.step(kFrame); // its first tick
    // Marking on every frame keeps the fade going in one direction. The fade times are left at
    // their defaults, so the figure below also pins those: 1 - 0.7 x 19 / 36 is about 0.631.
    for (int frame = 0; frame < 18; ++frame) {
        fader->beTransparent();
        world.step(kFrame);
    }
    // 19 ticks of a 0.6 s fade from 1 to 0.3.
    EXPECT_NEAR(look->opacity, 1 - 0.7f * 19 / 36.0f, 1e-4f);
    EXPECT_EQ(look->material.name, "") << "without a transparent material it keeps its own";

    SceneObject* bare = world.createObject("Bare");
    bare->add<AutoTransparency>()->beTransparent();
    EXPECT_TRUE(world.log.contains("AutoTransparency /Bare: the object has no Renderer to fade"));
}

TEST(UiCameraShake, MovesTheViewOffsetOnlyDyingAwayAndRepeatsForTheSameSeed) {
    // Each call builds its own world and seeds it alike, so the two lists can be equal only if all
    // the randomness comes from world.random.
    auto shakeOnce = [](std::vector<glm::vec3>& offsets) {
        World world;
        world.random.seed(7);
        SceneObject* o = world.createObject("Camera");
        o->tag = "MainCamera";
        o->setPosition({1, 2, 3});
        auto* cam = o->add<Camera>();
        auto* shaker = o->add<CameraShake>();
        shaker->shake(1, 1);
        // 70 frames run past the one-second shake, so the end of it and the return to a zero
        // offset fall inside the loop.
        for (int i = 0; i < 70; ++i) {
            world.step(kFrame);
            offsets.push_back(cam->shakeOffset);
            EXPECT_EQ(o->position(), glm::vec3(1, 2, 3));
            EXPECT_LE(glm::length(cam->shakeOffset), 1.0f);
        }
        EXPECT_FALSE(shaker->isShaking());
    };
    std::vector<glm::vec3> first, second;
    shakeOnce(first);
    shakeOnce(second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0], glm::vec3(0));
    // The bound shrinks in a straight line with time: at index 50 it is 1 - 50 / 60, about 0.167,
    // plus a small tolerance.
    EXPECT_LE(glm::length(first[50]), 1 - 50 / 60.0f + 1e-3f) << "the swing dies away over the duration";
    EXPECT_EQ(first.back(), glm::vec3(0));
}

TEST(UiButtonShake, SwingsTheElementAndReturnsItToRest) {
    World world;
    SceneObject* panel = world.createObject("LockPanel");
    auto* rect = panel->add<ScreenRect>();
    rect->offset = {0, 5}; // someone else's offset is left alone
    auto* shaker = panel->add<ButtonShake>();
    shaker->shake();
    float widest = 0;
    for (int i = 0; i < 30; ++i) {
        world.step(kFrame);
        widest = std::max(widest, std::abs(rect->offset.x));
        EXPECT_LE(std::abs(rect->offset.x), shaker->amount);
        EXPECT_EQ(rect->offset.y, 5);
    }
    // Without a lower bound, an element that never moved would pass all the checks in the loop.
    EXPECT_GT(widest, shaker->amount / 2);
    EXPECT_EQ(rect->offset, glm::vec2(0, 5));
}

TEST(UiFloatingText, AppearsOverItsAnchorRisesFadesAndGoesAway) {
    World world;
    SceneObject* camObject = world.createObject("Camera");
    camObject->tag = "MainCamera";
    auto* cam = camObject->add<Camera>();
    SceneObject* canvas = world.createObject("Canvas");
    canvas->add<Canvas>();
    SceneObject* hud = world.createObject("HUD", canvas);
    hud->add<ScreenRect>()->stretch();
    auto* texts = hud->add<FloatingText>();
    SceneObject* member = world.createObject("Member");
    member->setPosition({0, 0, 10});

    SceneObject* item = texts->show(*member, "+1", 95, {1, 0, 0, 1}, 1);
    // The reference turns false once the object is destroyed, which the raw pointer cannot show.
    // It is therefore checked before item is used again.
    Ref<SceneObject> handle(item);
    // One unit above the member's position, turned into screen coordinates: that is where the text
    // must be centred at first.
    const glm::vec2 over = glm::vec2(cam->worldToScreenPoint({0, 1, 10}));
    EXPECT_NEAR(screenRectOf(*item).center().x, over.x, 1e-3f);
    EXPECT_NEAR(screenRectOf(*item).center().y, over.y, 1e-3f);
    EXPECT_EQ(item->get<Text>()->text, "+1");
    EXPECT_EQ(item->get<Text>()->fontSize, 95);

    run(world, 0.6);
    ASSERT_TRUE(handle);
    EXPECT_GT(screenRectOf(*item).center().y, over.y + 50);
    EXPECT_LT(effectiveAlpha(*item), 1.0f);
    // 0.6 s and 0.5 s make 1.1 s, just past the lifetime of 1 given to show.
    run(world, 0.5);
    EXPECT_FALSE(handle) << "gone after its lifetime";
}

} // namespace
} // namespace throng
