/*
 * Answers bounds, closest-point, overlap and cast queries for spheres, capsules and boxes placed
 * in world space. The closest-point functions carry the geometry: apart from sphere against
 * sphere, the overlap tests on concrete shapes take a squared distance from one of them and
 * compare it with the squared reach, which avoids a square root. The cast asks the overlap test
 * first, then moves the capsule forward by gaps measured with those same closest-point functions.
 * No state is kept between calls, so they may come in any order.
 */
#include "platform/physics/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace throng::physics {

namespace {

float lengthSquared(const glm::vec3& v) {
    return glm::dot(v, v);
}

// How far a translated cast capsule is from its target: the gap between the surfaces (negative when
// they overlap) and the unit direction from the target towards the cast, along which the gap grows.
struct Separation {
    float gap = 0.0f;
    glm::vec3 normal{0.0f};
};

Separation separationOf(const glm::vec3& delta, float radii) {
    const float distance = glm::length(delta);
    // Coincident points have no direction, and dividing by their distance would give NaN. The cast
    // never uses the zero normal, because with radii of zero or more the gap is not positive and
    // it returns on that first.
    if (distance == 0.0f) return {-radii, glm::vec3(0.0f)};
    return {distance - radii, delta / distance};
}

Separation separation(const glm::vec3& start, const glm::vec3& end, float radius, const Shape& target) {
    if (const auto* sphere = std::get_if<Sphere>(&target)) {
        const glm::vec3 onCast = closestPointOnSegment(sphere->center, start, end);
        return separationOf(onCast - sphere->center, radius + sphere->radius);
    }
    if (const auto* capsule = std::get_if<Capsule>(&target)) {
        const SegmentPoints points = closestPointsOfSegments(start, end, capsule->start, capsule->end);
        return separationOf(points.onFirst - points.onSecond, radius + capsule->radius);
    }
    // A box adds no radius of its own. Once the segment enters the box both points coincide, so
    // the gap bottoms out at -radius and is not a penetration depth.
    const SegmentBoxPoints points = closestPointsOfSegmentAndBox(start, end, std::get<Box>(target));
    return separationOf(points.onSegment - points.onBox, radius);
}

} // namespace

Bounds boundsOf(const Shape& shape) {
    if (const auto* sphere = std::get_if<Sphere>(&shape))
        return {sphere->center - sphere->radius, sphere->center + sphere->radius};
    if (const auto* capsule = std::get_if<Capsule>(&shape)) return boundsOf(*capsule);
    const Box& box = std::get<Box>(shape);
    const glm::mat3 axes = glm::mat3_cast(box.rotation);
    // Each rotated box axis reaches as far along a world axis as the size of its component there,
    // and the three reaches add up. Half extents (2, 1, 1) turned 90 degrees about y give (1, 1,
    // 2).
    const glm::vec3 extent = glm::abs(axes[0]) * box.halfExtents.x + glm::abs(axes[1]) * box.halfExtents.y +
                             glm::abs(axes[2]) * box.halfExtents.z;
    return {box.center - extent, box.center + extent};
}

Sphere boundingSphereOf(const Shape& shape) {
    if (const auto* sphere = std::get_if<Sphere>(&shape)) return *sphere;
    if (const auto* capsule = std::get_if<Capsule>(&shape)) return boundingSphereOf(*capsule);
    const Box& box = std::get<Box>(shape);
    // The corners are the farthest points and rotation does not change their distance, so it is
    // not needed here.
    return {box.center, glm::length(box.halfExtents)};
}

glm::vec3 closestPointOnSegment(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end) {
    const glm::vec3 along = end - start;
    const float lengthSq = lengthSquared(along);
    // A capsule with equal ends lands here; the division below would be 0 / 0.
    if (lengthSq == 0.0f) return start;
    // Without the clamp the result could lie beyond an end: for point (3, 4, 0) and the segment
    // (0, 0, 0) to (2, 0, 0), 6 / 4 = 1.5 becomes 1, the end.
    const float t = glm::clamp(glm::dot(point - start, along) / lengthSq, 0.0f, 1.0f);
    return start + along * t;
}

SegmentPoints closestPointsOfSegments(const glm::vec3& firstStart, const glm::vec3& firstEnd,
                                      const glm::vec3& secondStart, const glm::vec3& secondEnd) {
    const glm::vec3 first = firstEnd - firstStart;
    const glm::vec3 second = secondEnd - secondStart;
    const glm::vec3 between = firstStart - secondStart;
    const float firstSq = lengthSquared(first);
    const float secondSq = lengthSquared(second);
    const float secondDotBetween = glm::dot(second, between);

    // s and t are the parameters (0..1) along the first and the second segment.
    float s = 0.0f;
    float t = 0.0f;
    if (firstSq == 0.0f && secondSq == 0.0f) {
        // two points
    } else if (firstSq == 0.0f) {
        t = glm::clamp(secondDotBetween / secondSq, 0.0f, 1.0f);
    } else {
        const float firstDotBetween = glm::dot(first, between);
        if (secondSq == 0.0f) {
            s = glm::clamp(-firstDotBetween / firstSq, 0.0f, 1.0f);
        } else {
            const float cross = glm::dot(first, second);
            // Equals firstSq * secondSq times the squared sine of the angle between the segments,
            // so it falls to zero as they become parallel. The threshold is scaled by the same
            // product to make the check independent of their lengths.
            const float denominator = firstSq * secondSq - cross * cross;
            // Parallel segments have a line of closest pairs; any start along it will do.
            if (denominator > 1e-12f * firstSq * secondSq)
                s = glm::clamp((cross * secondDotBetween - firstDotBetween * secondSq) / denominator, 0.0f,
                               1.0f);
            // Best t for the s just chosen. When it falls outside 0..1 it is pinned to that end,
            // and s must be solved again for the end point. With (0, 0, 0) to (4, 0, 0) and (3, 1,
            // 0) to (5, 5, 0), s = 0.625 gives t = -0.25; pinning t to 0 moves s to 12 / 16 =
            // 0.75, right below (3, 1, 0).
            t = (cross * s + secondDotBetween) / secondSq;
            if (t < 0.0f) {
                t = 0.0f;
                s = glm::clamp(-firstDotBetween / firstSq, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = glm::clamp((cross - firstDotBetween) / firstSq, 0.0f, 1.0f);
            }
        }
    }
    return {firstStart + first * s, secondStart + second * t};
}

glm::vec3 closestPointOnBox(const glm::vec3& point, const Box& box) {
    // The conjugate undoes the rotation only for a unit quaternion. In the box's own frame the
    // nearest point is a clamp per axis.
    const glm::vec3 local = glm::conjugate(box.rotation) * (point - box.center);
    return box.center + box.rotation * glm::clamp(local, -box.halfExtents, box.halfExtents);
}

SegmentBoxPoints closestPointsOfSegmentAndBox(const glm::vec3& start, const glm::vec3& end, const Box& box) {
    const glm::quat toLocal = glm::conjugate(box.rotation);
    const glm::vec3 origin = toLocal * (start - box.center);
    const glm::vec3 along = toLocal * (end - start);
    const glm::vec3& half = box.halfExtents;

    const auto distanceSqAt = [&](float s) {
        const glm::vec3 p = origin + along * s;
        return lengthSquared(p - glm::clamp(p, -half, half));
    };

    // The squared distance is a convex piecewise quadratic in s, with pieces that end where the
    // segment crosses a face plane. Minimise each piece in closed form.
    std::array<float, 8> cuts{};
    std::size_t cutCount = 0;
    cuts[cutCount++] = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // A segment parallel to these two faces never crosses them, and the division below would
        // be by zero.
        if (along[axis] == 0.0f) continue;
        for (const float plane : {-half[axis], half[axis]}) {
            const float s = (plane - origin[axis]) / along[axis];
            // The ends 0 and 1 are added separately, so two ends and two planes on three axes fill
            // the eight slots at most.
            if (!(s > 0.0f && s < 1.0f)) continue;
            // Keep the cuts in order as they come; there are at most eight.
            std::size_t at = cutCount++;
            for (; at > 0 && cuts[at - 1] > s; --at)
                cuts[at] = cuts[at - 1];
            cuts[at] = s;
        }
    }
    cuts[cutCount++] = 1.0f;

    float bestS = 0.0f;
    float bestDistanceSq = distanceSqAt(0.0f);
    for (std::size_t piece = 0; piece + 1 < cutCount && bestDistanceSq > 0.0f; ++piece) {
        const float from = cuts[piece];
        const float to = cuts[piece + 1];
        // No face plane is crossed within a piece, so the side its middle lies on holds for the
        // whole piece. An end of the piece may sit on the plane itself and would not tell.
        const glm::vec3 middle = origin + along * ((from + to) * 0.5f);
        // Outside a face on an axis, that axis adds (p - face)^2; inside its slab it adds nothing.
        float quadratic = 0.0f;
        float linear = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            float face = 0.0f;
            if (middle[axis] > half[axis])
                face = half[axis];
            else if (middle[axis] < -half[axis])
                face = -half[axis];
            else
                continue;
            quadratic += along[axis] * along[axis];
            linear += along[axis] * (origin[axis] - face);
        }
        // The minimum of quadratic * s^2 + 2 * linear * s, held to the piece. With half extents of
        // 1, origin (0, 4, 0) and along (0, -2, 0), quadratic is 4 and linear is -6, so 1.5 is
        // clamped to 1. A zero quadratic means the distance is constant over the piece, and any s
        // in it serves.
        const float s = quadratic > 0.0f ? glm::clamp(-linear / quadratic, from, to) : from;
        const float distanceSq = distanceSqAt(s);
        if (distanceSq < bestDistanceSq) {
            bestDistanceSq = distanceSq;
            bestS = s;
        }
    }
    const glm::vec3 onSegment = start + (end - start) * bestS;
    // Returning one point twice keeps the distance exactly zero; going through the box's frame and
    // back could add rounding error.
    if (bestDistanceSq == 0.0f) return {onSegment, onSegment};
    const glm::vec3 local = origin + along * bestS;
    return {onSegment, box.center + box.rotation * glm::clamp(local, -half, half)};
}

bool overlaps(const Sphere& a, const Sphere& b) {
    const float reach = a.radius + b.radius;
    return lengthSquared(a.center - b.center) <= reach * reach;
}

bool overlaps(const Sphere& sphere, const Capsule& capsule) {
    const float reach = sphere.radius + capsule.radius;
    return lengthSquared(sphere.center - closestPointOnSegment(sphere.center, capsule.start, capsule.end)) <=
           reach * reach;
}

bool overlaps(const Sphere& sphere, const Box& box) {
    return lengthSquared(sphere.center - closestPointOnBox(sphere.center, box)) <=
           sphere.radius * sphere.radius;
}

bool overlaps(const Capsule& a, const Capsule& b) {
    const SegmentPoints points = closestPointsOfSegments(a.start, a.end, b.start, b.end);
    const float reach = a.radius + b.radius;
    return lengthSquared(points.onFirst - points.onSecond) <= reach * reach;
}

bool overlaps(const Capsule& capsule, const Box& box) {
    const SegmentBoxPoints points = closestPointsOfSegmentAndBox(capsule.start, capsule.end, box);
    return lengthSquared(points.onSegment - points.onBox) <= capsule.radius * capsule.radius;
}

bool overlaps(const Sphere& sphere, const Shape& shape) {
    // The overload for the concrete type wins over the Shape one. A new alternative in Shape needs
    // its own overload, or the call would convert back to Shape and recurse without end.
    return std::visit([&](const auto& other) { return overlaps(sphere, other); }, shape);
}

bool overlaps(const Capsule& capsule, const Shape& shape) {
    if (const auto* sphere = std::get_if<Sphere>(&shape)) return overlaps(*sphere, capsule);
    if (const auto* other = std::get_if<Capsule>(&shape)) return overlaps(capsule, *other);
    return overlaps(capsule, std::get<Box>(shape));
}

std::optional<float> capsuleCastDistance(const Capsule& cast, const glm::vec3& direction, float maxDistance,
                                         const Shape& target) {
    if (overlaps(cast, target)) return 0.0f;
    // The distance between two convex shapes is convex in the translation, so Newton steps taken from
    // the near side never pass the first contact; a step that stops closing means they never meet.
    constexpr int kMaxSteps = 40;
    constexpr float kTouching = 1e-4f; // units; well below anything a frame can see
    float travelled = 0.0f;
    for (int step = 0; step < kMaxSteps; ++step) {
        const glm::vec3 offset = direction * travelled;
        const Separation now = separation(cast.start + offset, cast.end + offset, cast.radius, target);
        if (now.gap <= kTouching) return travelled;
        // How much the gap shrinks per unit travelled, which holds only for a unit direction. Zero
        // or less means sliding past or moving away.
        const float closingSpeed = -glm::dot(direction, now.normal);
        if (closingSpeed <= 1e-6f) return std::nullopt;
        // Two spheres of radius 0.5 with centres 10 apart, one heading straight at the other, have
        // a gap of 9 and a closing speed of 1, so one step lands on 9 and the next pass returns
        // it.
        travelled += now.gap / closingSpeed;
        // Travel never overshoots the contact, so passing maxDistance proves the contact lies
        // beyond it. The negated comparison also rejects NaN.
        if (!(travelled <= maxDistance)) return std::nullopt;
    }
    // Running out of steps counts as a hit at the distance reached, which has already passed the
    // maxDistance check.
    return travelled;
}

} // namespace throng::physics
