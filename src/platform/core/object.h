#pragma once
// Scene objects: a name, a tag, a layer, an active flag, a place in the hierarchy, a transform
// and the components that give them behaviour.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

class Component;

class SceneObject final : public Entity {
public:
    std::string name;
    std::string tag;
    // The layer, the transform, the parent, the destruction mark and the activity flags share one
    // cache line: the physics service's queries read these of every object they meet, and the
    // frame's tick loop reads the mark and the flags of every ticking component's object.
    alignas(64) int layer = 0;

    // --- Activity: an object ticks only while it and all its parents are active.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    // --- Hierarchy
    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    SceneObject* child(std::size_t index) const {
        return index < children_.size() ? children_[index] : nullptr;
    }
    // Reparents, keeping the world position and rotation when asked (the usual case).
    void setParent(SceneObject* newParent, bool keepWorldPose = true);
    // A descendant by a relative path "A/B/C"; nullptr when any step is missing.
    SceneObject* find(std::string_view path) const;
    // "/Root/Child/Leaf" for messages and traces.
    std::string path() const;
    std::size_t siblingIndex() const;

    // --- Transform. Local values are relative to the parent; world values are derived.
    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};

private:
    SceneObject* parent_ = nullptr;
    bool markedForDestroy_ = false;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool isTemplate_ = false;
    bool detached_ = false; // a clone being assembled: in no tree yet

public:
    // Composed here rather than behind calls: behaviours ask for places every frame, and most
    // objects hang from one at the top of the scene (people under their root).
    glm::vec3 position() const { return parent_ ? parent_->transformPoint(localPosition) : localPosition; }
    glm::quat rotation() const { return parent_ ? parent_->rotation() * localRotation : localRotation; }
    void setPosition(const glm::vec3& world);
    void setRotation(const glm::quat& world);
    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 transformPoint(const glm::vec3& local) const {
        return position() + rotation() * (lossyScale() * local);
    }
    glm::vec3 inverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 lossyScale() const { return parent_ ? parent_->lossyScale() * localScale : localScale; }

    // --- Change counter. A stamp that grows whenever the transform of this object or of one of
    // its parents has changed, or the object has gone to another parent, since the last look;
    // an equal stamp means the same world placement, so a cache of something derived from it
    // (a collider's world shape) checks the stamp instead of composing the chain again. The
    // fields are public and written freely, so each object compares them with the values it saw
    // at its last look: a write is seen at the next look. Main thread only.
    std::uint64_t transformStamp() const {
        std::uint64_t stamp = ownTransformStamp();
        for (const SceneObject* at = parent_; at; at = at->parent_)
            stamp = std::max(stamp, at->ownTransformStamp());
        return stamp;
    }
    // transformStamp() when the parent's transformStamp() has just been taken: a look over many
    // siblings walks their shared chain once.
    std::uint64_t transformStampUnder(std::uint64_t parentStamp) const {
        return std::max(ownTransformStamp(), parentStamp);
    }

    // --- Components
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* get() const;
    // Depth first, this object first, skipping inactive descendants unless asked.
    template <class T>
    T* getInChildren(bool includeInactive = false) const;
    template <class T>
    void getAllInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    // This object, then its parent chain.
    template <class T>
    T* getInParent() const;
    // Adds a component at run time; it is created at once when the object is active.
    template <class T>
    T* add();
    Component* add(const ComponentKind& kind);
    Component* addByKindName(std::string_view kind);
    // Takes the component off at the end of the frame, as a destroy does.
    void remove(Component* component);

    bool isTemplate() const { return isTemplate_; }
    bool markedForDestroy() const { return markedForDestroy_; }

private:
    friend class World;
    friend class Component;
    void refreshActiveInHierarchy(bool parentActive);

    // The transform as this object last saw it, with the stamp it had then.
    struct SeenTransform {
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};
        const SceneObject* parent = nullptr;
    };
    std::uint64_t ownTransformStamp() const {
        // Bytes, not float compares: a NaN written once counts as one change, not one per look.
        const bool same = std::memcmp(&seenTransform_.position, &localPosition, sizeof(localPosition)) == 0 &&
                          std::memcmp(&seenTransform_.rotation, &localRotation, sizeof(localRotation)) == 0 &&
                          std::memcmp(&seenTransform_.scale, &localScale, sizeof(localScale)) == 0 &&
                          seenTransform_.parent == parent_;
        return same ? ownStamp_ : restamp();
    }
    std::uint64_t restamp() const;
    mutable SeenTransform seenTransform_;
    mutable std::uint64_t ownStamp_ = nextTransformStamp();
    static std::uint64_t nextTransformStamp();

    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    // Beside components_, each one's kind, or null once it is removed: a look-up by kind reads
    // this one packed list and touches only the component it returns.
    std::vector<const ComponentKind*> liveKinds_;
};

// The object among candidates named by a path segment ("Name" or "Name[2]").
SceneObject* findAmong(const std::vector<SceneObject*>& candidates, std::string_view segment);

// The component, of the given kind, as a T, or null. Every component of a kind is of the kind's
// one class, so whether a kind is a T is worked out by a type test once per kind and kept:
// searches walk every component of the scene each frame, and a type test per component costs
// more than the walk.
template <class T>
T* componentOfKindAs(const ComponentKind& kind, Component* component) {
    static constexpr std::size_t kKinds = 1024;
    static std::array<std::atomic<std::int8_t>, kKinds> isT{}; // 0 not known yet, 1 a T, -1 not
    const std::size_t index = kind.registrationIndex;
    if (index >= kKinds) return dynamic_cast<T*>(component);
    std::int8_t known = isT[index].load(std::memory_order_relaxed);
    if (known == 0) {
        known = dynamic_cast<T*>(component) ? 1 : -1;
        isT[index].store(known, std::memory_order_relaxed);
    }
    return known > 0 ? static_cast<T*>(component) : nullptr;
}

// The component as a T, or null.
template <class T>
T* componentAs(Component* component) {
    return componentOfKindAs<T>(component->kind(), component);
}

template <class T>
T* SceneObject::get() const {
    // Behaviours look up their siblings every frame: match the kind first, which is a pointer
    // compare, and fall back to the kind's kept type test for bases such as the collider.
    if constexpr (requires { T::kindName; }) {
        const ComponentKind* wanted = &kindOf<T>();
        for (std::size_t i = 0; i < liveKinds_.size(); ++i)
            if (liveKinds_[i] == wanted) return static_cast<T*>(components_[i].get());
    }
    for (std::size_t i = 0; i < liveKinds_.size(); ++i)
        if (liveKinds_[i])
            if (T* typed = componentOfKindAs<T>(*liveKinds_[i], components_[i].get())) return typed;
    return nullptr;
}

template <class T>
T* SceneObject::getInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return nullptr;
    if (T* here = get<T>()) return here;
    for (SceneObject* c : children_) {
        if (!includeInactive && !c->activeSelf_) continue;
        if (T* found = c->getInChildren<T>(includeInactive)) return found;
    }
    return nullptr;
}

template <class T>
void SceneObject::getAllInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeSelf_) return;
    for (std::size_t i = 0; i < liveKinds_.size(); ++i)
        if (liveKinds_[i])
            if (T* typed = componentOfKindAs<T>(*liveKinds_[i], components_[i].get())) out.push_back(typed);
    for (SceneObject* c : children_)
        c->getAllInChildren<T>(out, includeInactive);
}

template <class T>
T* SceneObject::getInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* found = o->get<T>()) return found;
    return nullptr;
}

template <class T>
T* SceneObject::add() {
    return static_cast<T*>(add(kindOf<T>()));
}

} // namespace throng
