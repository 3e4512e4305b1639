#pragma once
// What a frame draws, found in one walk over the scene: the renderers, the city generators and the
// screen trees' canvases, each list in scene order, just as World::findAll finds them. The scene
// holds thousands of people, so the renderer and the painter share one walk instead of one each,
// and a component's list is known from its kind after the first of that kind.

#include "platform/core/world.h"

#include <vector>

namespace throng {

class CityGenerator;
class Renderer;
struct Canvas;

struct SceneCensus {
    std::vector<Renderer*> renderers;
    std::vector<CityGenerator*> cities;
    std::vector<Canvas*> canvases;

    // Fills the lists anew from the world's active objects.
    void take(const World& world);
};

} // namespace throng
