#pragma once
// The leader's capsule character mover: moves its object by a vector while keeping it on the
// navigation mesh, sliding along the mesh's edges instead of leaving it (so it cannot walk into
// buildings or off the streets). Without a navigation mesh in the world it moves freely. It is a
// collider too (an upright capsule), found by queries at its new place as soon as it has moved.

#include "platform/physics/colliders.h"

#include <glm/glm.hpp>

namespace throng {

class CharacterMover : public Collider {
public:
    static constexpr const char* kindName = "CharacterMover";

    float radius = 0.5f; // units
    float height = 2.0f; // units end to end, caps included

    CharacterMover() : Collider(ShapeKind::Capsule) {}
    static void describe(KindBuilder<CharacterMover>& k);

    // On the mesh the object keeps its height above the surface and the vertical part of `delta`
    // is dropped; a start off the mesh is first put on its nearest point (within a few metres).
    void move(const glm::vec3& delta);

    physics::Shape worldShape(const Pose& pose) const override;
    using Collider::worldShape;
};

} // namespace throng
