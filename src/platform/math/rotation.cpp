#include "platform/math/rotation.h"

#include "platform/math/game_math.h"

#include <cmath>
#include <glm/gtx/quaternion.hpp>

namespace throng::math {

namespace {

float wrapDegrees(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    // A tiny negative angle wraps to 360 in float; that is 0.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

} // namespace

glm::quat fromEulerDegrees(const glm::vec3& eulerDegrees) {
    const glm::vec3 radians = glm::radians(eulerDegrees);
    return glm::angleAxis(radians.y, kUp) * glm::angleAxis(radians.x, kRight) *
           glm::angleAxis(radians.z, kForward);
}

glm::vec3 toEulerDegrees(const glm::quat& rotation) {
    // glm's own YXZ extraction picks a noisy yaw at pitch ±90; this one settles it. m[column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    const float pitchCos = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1]);
    const float pitch = std::atan2(-m[2][1], pitchCos);
    float yaw = 0.0f;
    float roll = 0.0f;
    if (pitchCos > 0.001f) {
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    } else {
        yaw = std::atan2(-m[0][2], m[0][0]);
    }
    return {wrapDegrees(glm::degrees(pitch)), wrapDegrees(glm::degrees(yaw)),
            wrapDegrees(glm::degrees(roll))};
}

glm::quat rotationAbout(const glm::vec3& axis, float degrees) {
    if (isZero(axis)) return glm::identity<glm::quat>();
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

glm::quat lookRotation(const glm::vec3& forwardDirection, const glm::vec3& upHint) {
    if (isZero(forwardDirection)) return glm::identity<glm::quat>();
    const glm::vec3 facing = glm::normalize(forwardDirection);
    // Looking along the up hint leaves no plane to put the up in: take the shortest turn instead.
    if (isZero(glm::cross(facing, upHint))) return glm::rotation(kForward, facing);
    return glm::quatLookAtLH(facing, upHint);
}

} // namespace throng::math
