/*
 * Keeps a camera at an offset from the followed object. The offset is measured once at creation;
 * late in each frame it may be turned by the mouse, is added to the object's current position, and
 * the camera covers part of the way to that point. Turning to face the object comes last, so it
 * uses the position just written.
 */
#include "presentation/player_follow.h"

#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"

#include <cmath>

namespace throng {

void PlayerFollow::describe(KindBuilder<PlayerFollow>& k) {
    k.field("PlayerTransform", &PlayerFollow::PlayerTransform);
    k.field("cameraOffset", &PlayerFollow::cameraOffset);
    k.field("SmoothFactor", &PlayerFollow::SmoothFactor);
    k.field("LookAtPlayer", &PlayerFollow::LookAtPlayer);
    k.field("RotateAroundPlayer", &PlayerFollow::RotateAroundPlayer);
    k.field("RotationsSpeed", &PlayerFollow::RotationsSpeed);
}

// The offset measured here replaces whatever value the scene gave cameraOffset. With nothing to
// follow it stays as it was, and lateTick does nothing.
void PlayerFollow::onCreate() {
    const SceneObject* followed = PlayerTransform.get();
    if (!followed) {
        log().error("PlayerFollow " + object().path() +
                    ": PlayerTransform is not set, so there is nothing to follow");
        return;
    }
    cameraOffset = object().position() - followed->position();
}

// Turns the direction of from towards to while blending the lengths separately. From (2, 0, 0) to
// (0, 4, 0) at t = 0.5 the length is 3 and the turn 45 degrees, giving about (2.12, 2.12, 0).
glm::vec3 PlayerFollow::slerpPoints(const glm::vec3& from, const glm::vec3& to, float t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    const float fromLength = glm::length(from);
    const float toLength = glm::length(to);
    // A point at the origin has no direction, and dividing by its length would blow up, so the
    // blend is straight.
    if (fromLength < math::kVectorTolerance || toLength < math::kVectorTolerance)
        return glm::mix(from, to, t);
    const glm::vec3 a = from / fromLength;
    const glm::vec3 b = to / toLength;
    const float length = glm::mix(fromLength, toLength, t);
    const glm::vec3 normal = glm::cross(a, b);
    const float sine = glm::length(normal);
    const float cosine = glm::dot(a, b);
    glm::vec3 axis;
    // Near-parallel directions give a cross product too short to normalise. If they point the same
    // way, a plain blend is accurate enough.
    if (sine > 1e-6f)
        axis = normal / sine;
    else if (cosine > 0)
        return glm::normalize(glm::mix(a, b, t)) * length;
    // Opposite directions leave the plane open: turn through any one containing them.
    else
        axis = glm::normalize(glm::cross(a, std::abs(a.x) < 0.9f ? math::kRight : math::kUp));
    return glm::angleAxis(std::atan2(sine, cosine) * t, axis) * a * length;
}

void PlayerFollow::lateTick() {
    const SceneObject* followed = PlayerTransform.get();
    if (!followed) return;
    SceneObject& self = object();
    // The turned offset is stored back, so mouse movement adds up from frame to frame.
    if (RotateAroundPlayer)
        cameraOffset =
            math::rotationAbout(math::kUp, input().axis("Mouse X") * RotationsSpeed) * cameraOffset;
    const glm::vec3 target = followed->position() + cameraOffset;
    // About the world origin, not the followed object: far out in the city the arc is nearly
    // straight, so it eases in much like a plain blend.
    self.setPosition(slerpPoints(self.position(), target, SmoothFactor));
    if (LookAtPlayer || RotateAroundPlayer) {
        const glm::vec3 toFollowed = followed->position() - self.position();
        // A camera exactly on the object has no direction to look in and keeps its rotation.
        if (!math::isZero(toFollowed)) self.setRotation(math::lookRotation(toFollowed, math::kUp));
    }
}

} // namespace throng
