/*
 * Registers the three collider types, the rigid body and the character mover through one templated
 * call.
 */
#include "platform/physics/physics_kinds.h"

#include "platform/physics/body.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/colliders.h"

namespace throng {

void registerPhysicsKinds() {
    registerKinds<SphereCollider, CapsuleCollider, BoxCollider, RigidBody, CharacterMover>();
}

} // namespace throng
