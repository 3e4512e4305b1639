#include "app/desktop/scene_census.h"

#include "platform/nav/city.h"
#include "platform/ui/layout.h"
#include "platform/view/renderer.h"

namespace throng {

namespace {

void countUnder(const SceneObject& object, SceneCensus& census) {
    if (!object.activeSelf()) return;
    for (const auto& c : object.components()) {
        if (c->removed()) continue;
        if (auto* renderer = componentAs<Renderer>(c.get()))
            census.renderers.push_back(renderer);
        else if (auto* city = componentAs<CityGenerator>(c.get()))
            census.cities.push_back(city);
        else if (auto* canvas = componentAs<Canvas>(c.get()))
            census.canvases.push_back(canvas);
    }
    for (const SceneObject* child : object.children())
        countUnder(*child, census);
}

} // namespace

void SceneCensus::take(const World& world) {
    renderers.clear();
    cities.clear();
    canvases.clear();
    for (const SceneObject* root : world.roots())
        if (root->activeInHierarchy()) countUnder(*root, *this);
}

} // namespace throng
