/*
 * Exposes a rigid body's settings as named fields, turns forces into velocity changes, and
 * registers the body with the Physics service from activation to deactivation, through the pointer
 * that onCreate looks up.
 */
#include "platform/physics/body.h"

#include "platform/core/codecs.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigid_body.h"

#include <cstdio>

namespace throng {

void RigidBody::describe(KindBuilder<RigidBody>& k) {
    k.field("mass", &RigidBody::mass);
    k.field("useGravity", &RigidBody::useGravity);
    k.field("isKinematic", &RigidBody::isKinematic);
    k.field("velocity", &RigidBody::velocity);
    k.field("drag", &RigidBody::drag);
    k.field("friction", &RigidBody::friction);
}

void RigidBody::addForce(const glm::vec3& force) {
    if (isKinematic || !(mass > 0.0f)) return;
    // The force acts for one fixed step, so a steady push needs a call per step; mass 2 gains half
    // the velocity of mass 1.
    velocity += force * (physics::kFixedStep / mass);
}

void RigidBody::onCreate() {
    // The negated comparison also catches a NaN mass, which a test for mass <= 0 would let
    // through.
    if (!(mass > 0.0f)) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", double(mass));
        log().error("RigidBody on " + object().path() + ": mass " + value + " must be above 0; using 1");
        mass = 1.0f;
    }
    physics_ = &world().service<Physics>();
}

void RigidBody::onActivate() {
    if (physics_) physics_->addBody(*this);
}

void RigidBody::onDeactivate() {
    if (physics_) physics_->removeBody(*this);
}

} // namespace throng
