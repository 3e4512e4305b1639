#pragma once
// What the navigation mesh is built from, and the settings of the build. Both are plain data so
// that a cached mesh can be keyed by a hash of exactly what went into it.

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng {

// An axis-aligned box: a building, or a patch of ground given an area of its own.
struct AxisBox {
    glm::vec3 center{0.0f};
    glm::vec3 halfSize{0.5f};

    glm::vec3 min() const { return center - halfSize; }
    glm::vec3 max() const { return center + halfSize; }
};

// Areas are numbered 0..15 (a polygon's flags hold one bit per area); a query's area mask takes the areas
// whose bits are set.
inline constexpr int kWalkableArea = 0;
inline constexpr std::uint32_t kWalkableAreaMask = 1u << kWalkableArea;
inline constexpr int kMaxNavArea = 15;

struct NavAreaBox {
    AxisBox box; // ground inside the footprint (any height within the box) takes the area
    int area = 1;
};

struct NavGeometry {
    // Walkable ground, three vertex indices per triangle, wound so that (b - a) x (c - a) points
    // up. Steeper triangles than the build's slope limit are walls.
    std::vector<glm::vec3> vertices;
    std::vector<int> triangles;
    // Solid boxes standing on the ground. Their footprints are cut out of the mesh whole, roofs
    // included: nothing walks on top of a building.
    std::vector<AxisBox> holes;
    std::vector<NavAreaBox> areas;
};

struct NavBuildSettings {
    float cellSize = 0.3f;             // m; finer follows walls closer and builds slower
    float cellHeight = 0.2f;           // m
    float agentRadius = 0.4f;          // m kept clear of walls; agents are no wider than this
    float agentHeight = 2.0f;          // m of clearance a walkable spot needs
    float agentMaxClimb = 0.4f;        // m; higher steps are walls
    float agentMaxSlope = 45.0f;       // degrees
    float regionMinSize = 8.0f;        // cells on a side; smaller islands are dropped
    float regionMergeSize = 20.0f;     // cells on a side; smaller regions merge into neighbours
    float edgeMaxLength = 12.0f;       // m; 0 leaves edges as long as they come
    float edgeMaxError = 1.3f;         // cells a simplified wall may stray from the voxels
    float detailSampleDistance = 6.0f; // cells between height samples
    float detailSampleMaxError = 1.0f; // cell heights
};

// A 64-bit key of the geometry and settings (and the build's own format), for the mesh cache.
std::uint64_t navBuildKey(const NavGeometry& geometry, const NavBuildSettings& settings);

// Two triangles covering [min.x, max.x] x [min.z, max.z] at height y, wound upward.
void addGroundRectangle(NavGeometry& geometry, glm::vec2 min, glm::vec2 max, float y = 0.0f);

} // namespace throng
