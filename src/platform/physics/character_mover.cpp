/*
 * Moves an object along the navigation mesh, or straight by the given vector when no mesh point
 * lies near it. It reads the object's position, lets the navigation service bound the horizontal
 * part, writes the position back and then has the physics service refresh the capsule.
 */
#include "platform/physics/character_mover.h"

#include "platform/core/codecs.h"
#include "platform/core/world.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"

namespace throng {

namespace {
constexpr float kMeshSearch = 5.0f; // m; a start further off the mesh than this moves freely
}

void CharacterMover::describe(KindBuilder<CharacterMover>& k) {
    k.field("center", &CharacterMover::center);
    k.field("radius", &CharacterMover::radius);
    k.field("height", &CharacterMover::height);
    k.field("isTrigger", &CharacterMover::isTrigger);
}

physics::Shape CharacterMover::worldShape(const Pose& pose) const {
    return capsuleAt(pose, worldCenter(pose), radius, height, CapsuleDirection::Y);
}

void CharacterMover::move(const glm::vec3& delta) {
    SceneObject& self = object();
    const glm::vec3 from = self.position();
    glm::vec3 to = from + delta;
    const Navigation* navigation = world().findService<Navigation>();
    if (navigation && navigation->hasMesh()) {
        if (const auto onMesh = navigation->samplePosition(from, kMeshSearch)) {
            // Taken before the move and added back after it: at y 1.5 over a mesh point at 0.5 the
            // object keeps 1.0, so an end point at 0.8 puts it at 1.8.
            const float heightAbove = from.y - onMesh->y;
            const glm::vec3 wanted = *onMesh + glm::vec3(delta.x, 0.0f, delta.z);
            to = navigation->moveAlongSurface(*onMesh, wanted) + glm::vec3(0.0f, heightAbove, 0.0f);
        }
    }
    self.setPosition(to);
    // Must follow setPosition, since sync reads the object's transform.
    if (auto* physics = world().findService<Physics>()) physics->sync(*this);
}

} // namespace throng
