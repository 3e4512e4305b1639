#pragma once
// A keyboard character controller for scenes outside the match: the "Horizontal" and "Vertical"
// axes steer relative to the main camera, the figure turns towards where it is steered, walks
// forwards on the ground and falls under gravity in the air.

#include "platform/core/world.h"

namespace throng {

class Animator;
class CharacterMover;

class PlayerController : public Component {
public:
    static constexpr const char* kindName = "PlayerController";

    // Scene references (taken from the same object at creation)
    Ref<Animator> animator;                  // gets "run" while walking
    Ref<CharacterMover> characterController; // moves the figure
    // Tuning
    float Speed = 5;           // units/s at full tilt
    float RotationSpeed = 240; // turn rate factor: degrees/s per radian still to turn
    float Gravity = 20;        // units/s^2
    // State
    glm::vec3 moveDir{0.0f}; // current velocity, units/s

    // The plane the figure lands on when no navigation mesh holds it up.
    static constexpr float kGroundHeight = 0;

    static void describe(KindBuilder<PlayerController>& k);
    void onCreate() override;
    void tick() override;

    // Whether the last move ended standing on something.
    bool isGrounded() const { return grounded_; }

private:
    glm::vec3 steering() const;
    bool moveAndLand(CharacterMover& mover, const glm::vec3& delta);

    bool grounded_ = false; // nothing has held the figure up before its first move
};

} // namespace throng
