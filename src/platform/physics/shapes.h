#pragma once
// Collider shapes in world space and the exact tests between them. Touching counts as overlapping
// everywhere (distance <= sum of radii), so a query and a cast agree at the boundary.

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <variant>

namespace throng::physics {

struct Sphere {
    glm::vec3 center{0.0f};
    float radius = 0.5f;
};

// All points within `radius` of the segment start..end (equal ends make a sphere).
struct Capsule {
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};
    float radius = 0.5f;
};

struct Box {
    glm::vec3 center{0.0f};
    glm::vec3 halfExtents{0.5f};
    glm::quat rotation = glm::identity<glm::quat>(); // unit length
};

using Shape = std::variant<Sphere, Capsule, Box>;

struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

Bounds boundsOf(const Shape& shape);
Sphere boundingSphereOf(const Shape& shape);
// The capsule's forms of the two, inline for the per-frame moves of people.
inline Bounds boundsOf(const Capsule& capsule) {
    return {glm::min(capsule.start, capsule.end) - capsule.radius,
            glm::max(capsule.start, capsule.end) + capsule.radius};
}
inline Sphere boundingSphereOf(const Capsule& capsule) {
    return {(capsule.start + capsule.end) * 0.5f,
            glm::length(capsule.end - capsule.start) * 0.5f + capsule.radius};
}

bool overlaps(const Sphere& a, const Sphere& b);
bool overlaps(const Sphere& sphere, const Capsule& capsule);
bool overlaps(const Sphere& sphere, const Box& box);
bool overlaps(const Capsule& a, const Capsule& b);
bool overlaps(const Capsule& capsule, const Box& box);
bool overlaps(const Sphere& sphere, const Shape& shape);
bool overlaps(const Capsule& capsule, const Shape& shape);

// Distance `cast` travels along `direction` (unit length) before it first touches `target`: 0 when
// they already overlap, nothing when they stay apart within maxDistance.
std::optional<float> capsuleCastDistance(const Capsule& cast, const glm::vec3& direction, float maxDistance,
                                         const Shape& target);

// Closest points, for the tests above and for contact normals.
glm::vec3 closestPointOnSegment(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end);

struct SegmentPoints {
    glm::vec3 onFirst{0.0f};
    glm::vec3 onSecond{0.0f};
};
SegmentPoints closestPointsOfSegments(const glm::vec3& firstStart, const glm::vec3& firstEnd,
                                      const glm::vec3& secondStart, const glm::vec3& secondEnd);

// Closest point of the (solid) box to `point`; the point itself when it lies inside.
glm::vec3 closestPointOnBox(const glm::vec3& point, const Box& box);

struct SegmentBoxPoints {
    glm::vec3 onSegment{0.0f};
    glm::vec3 onBox{0.0f}; // equal to onSegment when the segment enters the box
};
SegmentBoxPoints closestPointsOfSegmentAndBox(const glm::vec3& start, const glm::vec3& end, const Box& box);

} // namespace throng::physics
