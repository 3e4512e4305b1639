#pragma once
// Bodies that fall under gravity, take one-time pushes and come to rest on the ground plane and on
// static boxes (buildings). No bouncing: a contact takes away the speed into the surface and
// friction takes some of the speed along it. Plain data and functions, stepped at a fixed rate by
// whoever owns the bodies.

#include "platform/physics/shapes.h"

#include <glm/glm.hpp>
#include <span>

namespace throng::physics {

inline constexpr float kFixedStep = 0.02f;               // s
inline constexpr glm::vec3 kGravity{0.0f, -9.81f, 0.0f}; // units/s^2

struct RigidBody {
    glm::vec3 position{0.0f}; // centre of the sphere the body collides as
    glm::vec3 velocity{0.0f}; // units/s
    float mass = 1.0f;        // kg
    float radius = 0.5f;      // units
    float friction = 0.6f;    // sliding speed lost per unit of speed a contact takes into the surface
    float drag = 0.0f;        // share of the velocity lost per second
    bool useGravity = true;
    bool isKinematic = false; // moved by its owner only; steps leave it alone
};

// A push applied once: velocity changes by force x kFixedStep / mass.
void addOneTimeForce(RigidBody& body, const glm::vec3& force);

// What bodies collide with. The boxes are whatever the caller gathered near the body.
struct StaticWorld {
    bool hasGround = true;
    float groundHeight = 0.0f;
    std::span<const Box> boxes;
};

// The first surface the body ran into during a step, if it ran into one. Resting on a surface it
// already touched is not an impact.
struct Impact {
    bool happened = false;
    bool withGround = false;
    int boxIndex = -1;        // into StaticWorld::boxes, when not the ground
    float time = 0.0f;        // s after the start of the step
    glm::vec3 position{0.0f}; // body centre at the moment of contact
    glm::vec3 normal{0.0f};   // of the surface, pointing at the body
    glm::vec3 velocity{0.0f}; // just before contact
};

struct StepResult {
    Impact impact;
    bool supported = false; // ends the step resting on something below it
};

// Advances the body by `step` seconds. Free flight follows the exact parabola, so where and when a
// throw lands does not depend on the step length.
StepResult stepBody(RigidBody& body, const StaticWorld& world, float step = kFixedStep);

} // namespace throng::physics
