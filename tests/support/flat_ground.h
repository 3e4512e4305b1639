#pragma once
// A flat square of walkable ground from the origin, meshed coarsely: enough for fixtures whose
// people only need somewhere to stand and walk.

#include "platform/core/world.h"
#include "platform/nav/nav_geometry.h"
#include "platform/nav/navigation.h"

#include <glm/glm.hpp>

namespace throng::testing_support {

inline NavBuildReport buildFlatGround(World& world, glm::vec2 size) {
    NavGeometry ground;
    addGroundRectangle(ground, {0, 0}, size);
    NavBuildSettings coarse;
    coarse.cellSize = 1.0f;
    coarse.cellHeight = 0.5f;
    return world.service<Navigation>().build(ground, coarse);
}

} // namespace throng::testing_support
