#pragma once
// Rotations as the scene sees them: Y up, +Z forward, +X right. Euler angles are in degrees with
// pitch about x, yaw about y and roll about z, applied roll first, then pitch, then yaw.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace throng::math {

inline constexpr glm::vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr glm::vec3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

// eulerDegrees: (pitch, yaw, roll). The result is yaw(y) * pitch(x) * roll(z).
glm::quat fromEulerDegrees(const glm::vec3& eulerDegrees);
// Each angle in [0, 360). Pitch comes back in [0, 90] or [270, 360); at pitch ±90 the yaw and roll
// axes coincide and the whole turn about them is reported as yaw.
glm::vec3 toEulerDegrees(const glm::quat& rotation);

// Turn of `degrees` about `axis` (any length but zero; a zero axis gives no turn).
glm::quat rotationAbout(const glm::vec3& axis, float degrees);

// A world direction expressed in the frame of an object turned by `rotation`, and back.
inline glm::vec3 inverseTransformDirection(const glm::quat& rotation, const glm::vec3& worldDirection) {
    return glm::inverse(rotation) * worldDirection;
}
inline glm::vec3 transformDirection(const glm::quat& rotation, const glm::vec3& localDirection) {
    return rotation * localDirection;
}

inline glm::vec3 forward(const glm::quat& rotation) {
    return rotation * kForward;
}
inline glm::vec3 right(const glm::quat& rotation) {
    return rotation * kRight;
}
inline glm::vec3 up(const glm::quat& rotation) {
    return rotation * kUp;
}

// Turn whose forward is `forwardDirection` and whose up leans towards `upHint`. A zero forward gives
// no turn; a forward along the up hint still faces it, with the up chosen for it.
glm::quat lookRotation(const glm::vec3& forwardDirection, const glm::vec3& upHint = kUp);

} // namespace throng::math
