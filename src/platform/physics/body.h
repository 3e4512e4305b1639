#pragma once
// A rigid body on a scene object: falls under gravity, takes one-time pushes and comes to rest
// on the ground (y = 0) and on static box colliders (buildings). The physics service advances it
// in fixed steps of 0.02 s in the frame's movement step and writes its object's position. It
// collides as the sphere of its object's collider (a sphere, or the radius of a capsule; a point
// without one).

#include "platform/core/component.h"

#include <glm/glm.hpp>

namespace throng {

class Physics;

class RigidBody : public Component {
public:
    static constexpr const char* kindName = "RigidBody";

    float mass = 1.0f; // kg; must be above 0
    bool useGravity = true;
    bool isKinematic = false; // moved by game code only; steps leave it alone
    glm::vec3 velocity{0.0f}; // units/s
    float drag = 0.0f;        // share of the velocity lost per second
    float friction = 0.6f;    // sliding speed lost per unit of speed a contact takes

    static void describe(KindBuilder<RigidBody>& k);

    // A push applied once: the velocity changes by force x 0.02 s / mass.
    void addForce(const glm::vec3& force);
    // Ended its last step held up by the ground or a roof.
    bool isSupported() const { return supported_; }

    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;

private:
    friend class Physics;
    Physics* physics_ = nullptr;
    int bodyIndex_ = -1; // in the service's body list while switched on
    bool supported_ = false;
};

} // namespace throng
