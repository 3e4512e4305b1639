#pragma once
// An orbiting follow camera for scenes outside the match: keeps its offset from the followed
// object, swings the offset round it with the "Mouse X" axis and eases towards its place.

#include "platform/core/world.h"

namespace throng {

class PlayerFollow : public Component {
public:
    static constexpr const char* kindName = "PlayerFollow";

    // Scene references
    Ref<SceneObject> PlayerTransform; // the followed object
    // Tuning
    glm::vec3 cameraOffset{0.0f}; // from the followed object; taken from the scene layout at creation
    float SmoothFactor = 0.5f;    // share of the way to its place covered each frame
    bool LookAtPlayer = false;
    bool RotateAroundPlayer = true; // the mouse swings the offset (and the camera looks at the object)
    float RotationsSpeed = 5;       // degrees per unit of "Mouse X"

    static void describe(KindBuilder<PlayerFollow>& k);
    void onCreate() override;
    void lateTick() override;

    // Spherical blend of two points as vectors from the world origin: direction by angle and
    // length in step, t held to [0, 1].
    static glm::vec3 slerpPoints(const glm::vec3& from, const glm::vec3& to, float t);
};

} // namespace throng
