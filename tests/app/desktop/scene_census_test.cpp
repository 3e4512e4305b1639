// The frame's one walk over the scene finds what the world's own searches find, in the same order:
// nothing under an inactive object, nothing taken off, screen trees nested in the world.

#include "app/desktop/scene_census.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/ui/layout.h"
#include "platform/view/renderer.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

TEST(SceneCensus, FindsWhatTheWorldsSearchesFindInTheirOrder) {
    registerAllKinds();
    World world;
    SceneObject* street = world.createObject("Street");
    street->add<Renderer>();
    SceneObject* person = world.createObject("Person", street);
    person->add<Renderer>();
    world.createObject("Hat", person)->add<Renderer>();
    SceneObject* canvas = world.createObject("Canvas");
    canvas->add<Canvas>();
    world.createObject("Label", canvas)->add<Renderer>();
    world.createObject("Inner", canvas)->add<Canvas>();
    SceneObject* hidden = world.createObject("Hidden");
    hidden->add<Renderer>();
    hidden->add<Canvas>();
    world.createObject("UnderHidden", hidden)->add<Renderer>();
    hidden->setActive(false);
    SceneObject* switchedOff = world.createObject("SwitchedOff", person);
    switchedOff->add<Renderer>();
    switchedOff->setActive(false);
    person->remove(person->get<Renderer>());
    world.step(1.0 / 60.0); // the removal takes effect at the end of the frame

    std::vector<Renderer*> renderers;
    std::vector<Canvas*> canvases;
    world.findAll(renderers);
    world.findAll(canvases);
    ASSERT_EQ(renderers.size(), 3u) << "the fixture lost its point";
    ASSERT_EQ(canvases.size(), 2u);

    SceneCensus census;
    census.take(world);
    EXPECT_EQ(census.renderers, renderers);
    EXPECT_EQ(census.canvases, canvases);
    EXPECT_TRUE(census.cities.empty());
    // A second walk starts afresh.
    census.take(world);
    EXPECT_EQ(census.renderers, renderers);
}

} // namespace
} // namespace throng
