#pragma once
// Colliders: the shapes scene objects are found by in overlap queries and casts, and that rigid
// bodies land on. A collider sits on its object's layer and follows its object (position,
// rotation and scale); the physics service keeps the grid up to date (see physics/physics.h).
// Inactive objects and switched-off colliders are found by nothing.

#include "platform/core/component.h"
#include "platform/physics/broad_phase.h"
#include "platform/physics/shapes.h"

#include <cstddef>
#include <glm/glm.hpp>
#include <span>

namespace throng {

class Physics;

// A world placement as the transform hierarchy composes it (scale is the lossy product).
struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// The placement of an object with parents, walking up the chain once. Chains deeper than
// kMaxComposedDepth objects are composed through the object's own position() and friends.
inline constexpr std::size_t kMaxComposedDepth = 32;
Pose composedPoseOf(const SceneObject& object);

// One step of that composition: the placement of `object` whose parent stands at `parentPose`.
// composedPoseOf(object) equals poseUnder(composedPoseOf(*object.parent()), object) bit for bit
// while the object's chain is at most kMaxComposedDepth long.
inline Pose poseUnder(const Pose& parentPose, const SceneObject& object) {
    Pose pose = parentPose;
    pose.position += pose.rotation * (pose.scale * object.localPosition);
    pose.rotation = pose.rotation * object.localRotation;
    pose.scale *= object.localScale;
    return pose;
}

// Objects in the chain from `object` to the top of the scene, itself included.
std::size_t chainDepth(const SceneObject& object);

// The object's world placement; for an object at the top of the scene, its own fields.
inline Pose worldPoseOf(const SceneObject& object) {
    if (!object.parent()) return {object.localPosition, object.localRotation, object.localScale};
    return composedPoseOf(object);
}

class Collider : public Component {
private:
    friend class Physics;
    static constexpr physics::ColliderId kNoId = ~physics::ColliderId{0};

    // Kept off the line below: a query reads none of these.
    Physics* physics_ = nullptr;     // from the creation step on
    physics::ColliderId id_ = kNoId; // in the service's grid; reused after destruction
    physics::Group group_ = 0;

public:
    // Offset from the object, in its local space. It starts a cache line that also holds the
    // shape's own values (radius, height, size) and the physics service's copy of the shape as it
    // last synced it: a query reads this line and its object's transform line of every candidate.
    alignas(64) glm::vec3 center{0.0f};
    bool isTrigger = false; // found by queries, but bodies pass through it

    // Queries asked with this group as their ignored one pass the collider over unread
    // (Physics::overlapSphere); 0, the default, is no group. Numbers come from Physics::newGroup.
    void setGroup(physics::Group group);
    physics::Group group() const { return group_; }

    // The shape as it stands in the world now.
    physics::Shape worldShape() const;
    virtual physics::Shape worldShape(const Pose& pose) const = 0;

    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

protected:
    enum class ShapeKind : std::uint8_t { Sphere, Capsule, Box };
    explicit Collider(ShapeKind kind) : shapeKind_(kind) {}
    glm::vec3 worldCenter(const Pose& pose) const;

private:
    ShapeKind shapeKind_;
    // The physics service's, filled when it registers the collider.
    bool mover_ = false;           // a character mover: a capsule with values of its own
    bool kept_ = false;            // the service's record holds what synced_ was made from
    std::int32_t syncedLayer_ = 0; // the object's layer as last synced
    // The shape as last synced; a sphere's centre is `start` (a box's is in the grid's own).
    physics::Capsule synced_;
};

class SphereCollider : public Collider {
public:
    static constexpr const char* kindName = "SphereCollider";

    float radius = 0.5f; // units, before the object's scale (its largest axis)

    SphereCollider() : Collider(ShapeKind::Sphere) {}
    static void describe(KindBuilder<SphereCollider>& k);
    physics::Shape worldShape(const Pose& pose) const override { return sphereAt(pose); }
    using Collider::worldShape;
    // Inline: this is every person's per-frame path.
    physics::Sphere sphereAt(const Pose& pose) const {
        const glm::vec3 scale = glm::abs(pose.scale);
        return {worldCenter(pose), radius * glm::max(scale.x, glm::max(scale.y, scale.z))};
    }
};

// The axis a capsule's length runs along, in the object's local space.
enum class CapsuleDirection { X, Y, Z };
std::span<const char* const> enumNames(CapsuleDirection);

class CapsuleCollider : public Collider {
public:
    static constexpr const char* kindName = "CapsuleCollider";

    float radius = 0.5f; // units
    float height = 2.0f; // units end to end, caps included
    CapsuleDirection direction = CapsuleDirection::Y;

    CapsuleCollider() : Collider(ShapeKind::Capsule) {}
    static void describe(KindBuilder<CapsuleCollider>& k);
    physics::Shape worldShape(const Pose& pose) const override { return capsuleOf(pose); }
    using Collider::worldShape;
    physics::Capsule capsuleOf(const Pose& pose) const;
};

class BoxCollider : public Collider {
public:
    static constexpr const char* kindName = "BoxCollider";

    glm::vec3 size{1.0f}; // full extents, before the object's scale

    BoxCollider() : Collider(ShapeKind::Box) {}
    static void describe(KindBuilder<BoxCollider>& k);
    physics::Shape worldShape(const Pose& pose) const override;
    using Collider::worldShape;
};

// A capsule of `radius` and `height` along `direction` about the world point `center`; shared by
// the capsule collider and the character mover. Inline: the physics sync makes every person's anew
// whenever their root moves.
inline physics::Capsule capsuleAt(const Pose& pose, const glm::vec3& worldCenter, float radius, float height,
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

inline physics::Capsule CapsuleCollider::capsuleOf(const Pose& pose) const {
    return capsuleAt(pose, worldCenter(pose), radius, height, direction);
}

inline glm::vec3 Collider::worldCenter(const Pose& pose) const {
    // People carry no offset; skip the rotation for them.
    if (center == glm::vec3(0.0f)) return pose.position;
    return pose.position + pose.rotation * (pose.scale * center);
}

} // namespace throng
