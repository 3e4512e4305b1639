#include "platform/physics/rigid_body.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace throng::physics {

namespace {

constexpr float kContactSkin = 0.001f; // units; a surface this close already holds the body
constexpr float kSupportSlope = 0.7f;  // a normal steeper than this (y part) carries the body's weight
constexpr int kGround = -1;            // surface index of the ground plane
constexpr std::size_t kMaxSurfaces = 8;

struct Surface {
    int index = kGround; // box index, or kGround
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float depth = 0.0f; // how far the body sinks into it
};

struct Surfaces {
    std::array<Surface, kMaxSurfaces> items{};
    std::size_t count = 0;

    void add(const Surface& surface) {
        if (count < items.size()) items[count++] = surface;
    }
    bool holds(int index) const {
        return std::any_of(items.begin(), items.begin() + std::ptrdiff_t(count),
                           [&](const Surface& s) { return s.index == index; });
    }
};

// Normal of `box` facing the body and how deep the body sinks, or nothing when it is apart by more than skin.
std::optional<Surface> boxSurface(const glm::vec3& center, float radius, const Box& box, int index,
                                  float skin) {
    const glm::vec3 outside = center - closestPointOnBox(center, box);
    const float distance = glm::length(outside);
    if (distance > 0.0f) {
        if (distance - radius > skin) return std::nullopt;
        return Surface{index, outside / distance, std::max(0.0f, radius - distance)};
    }
    // The centre is inside: leave through the nearest face.
    const glm::vec3 local = glm::conjugate(box.rotation) * (center - box.center);
    const glm::vec3 toFace = box.halfExtents - glm::abs(local);
    int axis = 0;
    if (toFace.y < toFace[axis]) axis = 1;
    if (toFace.z < toFace[axis]) axis = 2;
    glm::vec3 localNormal(0.0f);
    localNormal[axis] = local[axis] >= 0.0f ? 1.0f : -1.0f;
    return Surface{index, box.rotation * localNormal, toFace[axis] + radius};
}

Surfaces touchedSurfaces(const RigidBody& body, const StaticWorld& world) {
    Surfaces touched;
    if (world.hasGround) {
        const float gap = body.position.y - body.radius - world.groundHeight;
        if (gap <= kContactSkin) touched.add({kGround, glm::vec3(0.0f, 1.0f, 0.0f), std::max(0.0f, -gap)});
    }
    for (std::size_t i = 0; i < world.boxes.size(); ++i)
        if (auto surface = boxSurface(body.position, body.radius, world.boxes[i], int(i), kContactSkin))
            touched.add(*surface);
    return touched;
}

// Takes away the velocity into the surface, and with it some of the sliding speed (no bounce).
void holdAgainst(glm::vec3& velocity, const glm::vec3& normal, float friction) {
    const float into = glm::dot(velocity, normal);
    if (into >= 0.0f) return;
    velocity -= into * normal;
    const float speed = glm::length(velocity);
    const float lost = friction * -into;
    velocity = speed > lost ? velocity * ((speed - lost) / speed) : glm::vec3(0.0f);
}

// First time in (0, maxTime] at which height + speed t + accel t^2 / 2 comes down to `level`.
std::optional<float> timeToLevel(float height, float speed, float accel, float level, float maxTime) {
    const float a = 0.5f * accel;
    const float c = height - level;
    float first = -1.0f;
    if (a == 0.0f) {
        if (speed < 0.0f) first = -c / speed;
    } else {
        const float discriminant = speed * speed - 4.0f * a * c;
        if (discriminant < 0.0f) return std::nullopt;
        // The cancellation-free pair of roots.
        const float q = -0.5f * (speed + std::copysign(std::sqrt(discriminant), speed));
        const float roots[2] = {q / a, q != 0.0f ? c / q : q / a};
        for (const float root : roots)
            if (root >= 0.0f && (first < 0.0f || root < first)) first = root;
    }
    if (first < 0.0f || first > maxTime) return std::nullopt;
    return first;
}

} // namespace

void addOneTimeForce(RigidBody& body, const glm::vec3& force) {
    if (body.isKinematic || !(body.mass > 0.0f)) return;
    body.velocity += force * (kFixedStep / body.mass);
}

StepResult stepBody(RigidBody& body, const StaticWorld& world, float step) {
    StepResult result;
    if (body.isKinematic || !(step > 0.0f)) return result;
    const glm::vec3 accel = body.useGravity ? kGravity : glm::vec3(0.0f);
    if (body.drag > 0.0f) body.velocity *= std::max(0.0f, 1.0f - body.drag * step);

    // Surfaces touched at the start hold the body: out of any overlap, and no motion into them.
    Surfaces held = touchedSurfaces(body, world);
    glm::vec3 position = body.position;
    glm::vec3 velocity = body.velocity;
    bool inFlight = held.count == 0;
    // A held body takes the whole step's pull at once, so the surface can cancel it at once.
    if (!inFlight) velocity += accel * step;
    for (std::size_t i = 0; i < held.count; ++i) {
        const Surface& surface = held.items[i];
        position += surface.normal * surface.depth;
        holdAgainst(velocity, surface.normal, body.friction);
        result.supported |= surface.normal.y > kSupportSlope;
    }

    // Then move, stopping at the first surface met and sliding along it for the rest of the step.
    float timeLeft = step;
    for (int pass = 0; pass < 3 && timeLeft > 0.0f; ++pass) {
        const glm::vec3 travel =
            inFlight ? velocity * timeLeft + 0.5f * accel * timeLeft * timeLeft : velocity * timeLeft;
        std::optional<float> hitTime;
        int hitIndex = kGround;
        if (world.hasGround && !held.holds(kGround)) {
            const float level = world.groundHeight + body.radius;
            hitTime = timeToLevel(position.y, velocity.y, inFlight ? accel.y : 0.0f, level, timeLeft);
        }
        const float travelLength = glm::length(travel);
        if (travelLength > 0.0f) {
            // Boxes take the straight chord of a curved path; over one step the two differ by
            // about accel * step^2 / 8, half a millimetre under gravity.
            const Capsule moving{position, position, body.radius};
            for (std::size_t i = 0; i < world.boxes.size(); ++i) {
                if (held.holds(int(i))) continue;
                const auto distance =
                    capsuleCastDistance(moving, travel / travelLength, travelLength, world.boxes[i]);
                if (!distance) continue;
                const float time = *distance / travelLength * timeLeft;
                if (!hitTime || time < *hitTime) {
                    hitTime = time;
                    hitIndex = int(i);
                }
            }
        }
        if (!hitTime) {
            position += travel;
            if (inFlight) velocity += accel * timeLeft;
            break;
        }

        const float t = *hitTime;
        position += inFlight ? velocity * t + 0.5f * accel * t * t : velocity * t;
        if (inFlight) velocity += accel * t;
        Surface surface{hitIndex, glm::vec3(0.0f, 1.0f, 0.0f), 0.0f};
        if (hitIndex != kGround) {
            const auto touched = boxSurface(position, body.radius, world.boxes[std::size_t(hitIndex)],
                                            hitIndex, std::numeric_limits<float>::infinity());
            surface.normal = touched->normal;
        }
        if (!result.impact.happened)
            result.impact = {true,     hitIndex == kGround, hitIndex, step - timeLeft + t,
                             position, surface.normal,      velocity};
        holdAgainst(velocity, surface.normal, body.friction);
        result.supported |= surface.normal.y > kSupportSlope;
        held.add(surface);
        timeLeft -= t;
        inFlight = false;
    }

    body.position = position;
    body.velocity = velocity;
    return result;
}

} // namespace throng::physics
