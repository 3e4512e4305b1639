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
    constexpr std::size_t kMaxDepth = 32;
    std::array<const SceneObject*, kMaxDepth> chain{};
    std::size_t depth = 0;
    for (const SceneObject* at = &object; at; at = at->parent()) {
        if (depth == kMaxDepth) return {object.position(), object.rotation(), object.lossyScale()};
        chain[depth++] = at;
    }
    const SceneObject& root = *chain[depth - 1];
    Pose pose{root.localPosition, root.localRotation, root.localScale};
    for (std::size_t i = depth - 1; i-- > 0;) {
        const SceneObject& at = *chain[i];
        pose.position += pose.rotation * (pose.scale * at.localPosition);
        pose.rotation = pose.rotation * at.localRotation;
        pose.scale *= at.localScale;
    }
    return pose;
}

// --- Collider ------------------------------------------------------------------------------

physics::Shape Collider::worldShape() const {
    return worldShape(worldPoseOf(object()));
}

void Collider::onCreate() {
    physics_ = &world().service<Physics>();
    physics_->addCollider(*this);
}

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

physics::Capsule capsuleAt(const Pose& pose, const glm::vec3& worldCenter, float radius, float height,
                           CapsuleDirection direction) {
    const glm::vec3 scale = glm::abs(pose.scale);
    const int along = int(direction) < 0 || int(direction) > 2 ? 1 : int(direction);
    // The radius takes the larger of the two scales across the capsule, the length the one along it.
    const float across = glm::max(scale[(along + 1) % 3], scale[(along + 2) % 3]);
    const float worldRadius = radius * across;
    const float halfSegment = glm::max(0.0f, height * scale[along] * 0.5f - worldRadius);
    glm::vec3 axis(0.0f);
    axis[along] = 1.0f;
    const glm::vec3 offset = pose.rotation * axis * halfSegment;
    return {worldCenter - offset, worldCenter + offset, worldRadius};
}

void CapsuleCollider::describe(KindBuilder<CapsuleCollider>& k) {
    k.field("center", &CapsuleCollider::center);
    k.field("radius", &CapsuleCollider::radius);
    k.field("height", &CapsuleCollider::height);
    k.field("direction", &CapsuleCollider::direction);
    k.field("isTrigger", &CapsuleCollider::isTrigger);
}

physics::Capsule CapsuleCollider::capsuleOf(const Pose& pose) const {
    return capsuleAt(pose, worldCenter(pose), radius, height, direction);
}

void BoxCollider::describe(KindBuilder<BoxCollider>& k) {
    k.field("center", &BoxCollider::center);
    k.field("size", &BoxCollider::size);
    k.field("isTrigger", &BoxCollider::isTrigger);
}

physics::Shape BoxCollider::worldShape(const Pose& pose) const {
    return physics::Box{worldCenter(pose), glm::abs(pose.scale * size) * 0.5f, glm::normalize(pose.rotation)};
}

} // namespace throng
