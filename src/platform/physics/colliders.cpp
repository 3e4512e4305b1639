/*
 * Composes the world placement of objects under parents and ties a collider's life to the physics
 * service. Creation looks the service up and registers the collider, activation and deactivation
 * switch it in the grid, and destruction takes it out. Outside that span the pointer to the
 * service is null and calls that would go to it are skipped.
 */
#include "platform/physics/colliders.h"

#include "platform/core/codecs.h"
#include "platform/core/world.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/physics.h"

#include <array>

namespace throng {

Pose composedPoseOf(const SceneObject& object) {
    // Parents first: the same composition as SceneObject's own position() and rotation(), done
    // in one walk instead of one per quantity.
    std::array<const SceneObject*, kMaxComposedDepth> chain{};
    std::size_t depth = 0;
    for (const SceneObject* at = &object; at; at = at->parent()) {
        if (depth == kMaxComposedDepth) return {object.position(), object.rotation(), object.lossyScale()};
        chain[depth++] = at;
    }
    const SceneObject& root = *chain[depth - 1];
    Pose pose{root.localPosition, root.localRotation, root.localScale};
    // Runs from the root's child down to the object: a chain of three visits indices 1 and 0, a
    // lone object none.
    for (std::size_t i = depth - 1; i-- > 0;)
        pose = poseUnder(pose, *chain[i]);
    return pose;
}

std::size_t chainDepth(const SceneObject& object) {
    std::size_t depth = 0;
    for (const SceneObject* at = &object; at; at = at->parent())
        ++depth;
    return depth;
}

// --- Collider ------------------------------------------------------------------------------

physics::Shape Collider::worldShape() const {
    return worldShape(worldPoseOf(object()));
}

void Collider::onCreate() {
    physics_ = &world().service<Physics>();
    physics_->addCollider(*this);
}

// Before creation the number is only stored; addCollider hands it to the grid later.
void Collider::setGroup(physics::Group group) {
    group_ = group;
    if (physics_) physics_->setGroup(*this);
}

void Collider::onActivate() {
    if (physics_) physics_->activate(*this);
}

void Collider::onDeactivate() {
    if (physics_) physics_->deactivate(*this);
}

void Collider::onDestroy() {
    if (physics_) physics_->removeCollider(*this);
    // From here on a late setGroup or activation no longer reaches the service.
    physics_ = nullptr;
}

void SphereCollider::describe(KindBuilder<SphereCollider>& k) {
    k.field("center", &SphereCollider::center);
    k.field("radius", &SphereCollider::radius);
    k.field("isTrigger", &SphereCollider::isTrigger);
}

std::span<const char* const> enumNames(CapsuleDirection) {
    static constexpr const char* kNames[] = {"X", "Y", "Z"};
    return kNames;
}

void CapsuleCollider::describe(KindBuilder<CapsuleCollider>& k) {
    k.field("center", &CapsuleCollider::center);
    k.field("radius", &CapsuleCollider::radius);
    k.field("height", &CapsuleCollider::height);
    k.field("direction", &CapsuleCollider::direction);
    k.field("isTrigger", &CapsuleCollider::isTrigger);
}

void BoxCollider::describe(KindBuilder<BoxCollider>& k) {
    k.field("center", &BoxCollider::center);
    k.field("size", &BoxCollider::size);
    k.field("isTrigger", &BoxCollider::isTrigger);
}

physics::Shape BoxCollider::worldShape(const Pose& pose) const {
    // The absolute value keeps the extents positive under a mirroring scale: size 2 at scale -3
    // gives a half extent of 3.
    return physics::Box{worldCenter(pose), glm::abs(pose.scale * size) * 0.5f, glm::normalize(pose.rotation)};
}

} // namespace throng
