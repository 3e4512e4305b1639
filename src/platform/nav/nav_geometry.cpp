/*
 * Hashes everything a mesh build depends on into one 64-bit key, and appends flat ground
 * rectangles to a geometry. The key follows the order of the lists, so the same triangles in
 * another order count as different input.
 */
#include "platform/nav/nav_geometry.h"

#include <cstring>

namespace throng {

namespace {

// Bump when the build changes what it makes from the same input, so old cache files miss.
constexpr std::uint64_t kBuildFormat = 3;

// A running FNV-1a hash: every call continues from value, so the order of the calls is part of the
// result.
struct Fnv1a {
    std::uint64_t value = 0xcbf29ce484222325ull;

    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 0x100000001b3ull;
    }
    void number(std::uint64_t n) { bytes(&n, sizeof n); }
    void number(float f) {
        if (f == 0.0f) f = 0.0f; // -0 and +0 build the same mesh
        bytes(&f, sizeof f);
    }
    void point(const glm::vec3& v) { number(v.x), number(v.y), number(v.z); }
    void box(const AxisBox& b) { point(b.center), point(b.halfSize); }
};

} // namespace

std::uint64_t navBuildKey(const NavGeometry& geometry, const NavBuildSettings& settings) {
    Fnv1a h;
    h.number(kBuildFormat);
    // Each list is preceded by its length, so moving an element from one list to the next cannot
    // leave the same stream of bytes.
    h.number(std::uint64_t(geometry.vertices.size()));
    for (const glm::vec3& v : geometry.vertices)
        h.point(v);
    h.number(std::uint64_t(geometry.triangles.size()));
    for (int i : geometry.triangles)
        h.number(std::uint64_t(std::int64_t(i)));
    h.number(std::uint64_t(geometry.holes.size()));
    for (const AxisBox& b : geometry.holes)
        h.box(b);
    h.number(std::uint64_t(geometry.areas.size()));
    for (const NavAreaBox& a : geometry.areas)
        h.box(a.box), h.number(std::uint64_t(a.area));
    // A setting that affects the build must be listed here, or changing it would still find the
    // old mesh.
    for (float f : {settings.cellSize, settings.cellHeight, settings.agentRadius, settings.agentHeight,
                    settings.agentMaxClimb, settings.agentMaxSlope, settings.regionMinSize,
                    settings.regionMergeSize, settings.edgeMaxLength, settings.edgeMaxError,
                    settings.detailSampleDistance, settings.detailSampleMaxError})
        h.number(f);
    return h.value;
}

void addGroundRectangle(NavGeometry& geometry, glm::vec2 min, glm::vec2 max, float y) {
    // Taken before the vertices are added, so a second rectangle in an empty geometry uses indices
    // 4 to 7. The y of min and max holds the world's z.
    const int first = int(geometry.vertices.size());
    geometry.vertices.push_back({min.x, y, min.y});
    geometry.vertices.push_back({min.x, y, max.y});
    geometry.vertices.push_back({max.x, y, max.y});
    geometry.vertices.push_back({max.x, y, min.y});
    for (int i : {0, 1, 2, 0, 2, 3})
        geometry.triangles.push_back(first + i);
}

} // namespace throng
