#include "physics/physics_kinds.h"

#include "physics/body.h"
#include "physics/character_mover.h"
#include "physics/colliders.h"

namespace throng {

void registerPhysicsKinds() {
    registerKinds<SphereCollider, CapsuleCollider, BoxCollider, RigidBody, CharacterMover>();
}

} // namespace throng
