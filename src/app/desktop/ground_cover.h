#pragma once
// Where one ground hides another. The park all round the city lies a little below the streets'
// ground, so over most of the view its cells only fail the depth test under the streets, and a
// software rasteriser pays for every one of those pixels. This finds the cells of a ground's grid
// (the plane look of meshes.h) that an opaque ground above it covers at every point, as seen by
// a perspective camera, so that they need not be sent at all.

#include "app/desktop/meshes.h"

#include <bitset>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng {

// One bit per cell of a plane's grid: cell (x, z) is bit z * kPlaneCells + x.
using GroundCells = std::bitset<std::size_t(kPlaneCells) * kPlaneCells>;

// The cells of the ground placed by `lower` that the ground placed by `upper` hides from a camera
// at `eye` whose view volume is that of `viewProjection`. None unless both grounds lie flat and
// square to the axes, `upper` faces up between the eye and `lower`, and the near plane stays
// above `upper` (so no part of `upper` in view is cut away).
GroundCells groundCellsHidden(const glm::mat4& lower, const glm::mat4& upper, const glm::vec3& eye,
                              const glm::mat4& viewProjection);

// The plane grid's indices (makeMesh(MeshKind::Plane)) without the triangles of the hidden cells,
// the rest in their own order.
std::vector<std::uint16_t> groundIndicesWithout(const GroundCells& hidden);

} // namespace throng
