#pragma once
// Handles to scene objects and components that read as absent once their target is destroyed.
// A handle is a slot index plus the generation the slot had when the handle was made; the world
// bumps the generation when it frees the slot, so stale handles resolve to nothing.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace throng {

class World;

// What scene objects and components share: a place in the world's slot table.
class Entity {
public:
    Entity() = default;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    virtual ~Entity() = default;

    World& world() const { return *world_; }
    std::uint32_t slot() const { return slot_; }
    std::uint32_t generation() const { return generation_; }

private:
    friend class World;
    World* world_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

// Looks a slot up; defined in world.cpp so this header stays light.
Entity* resolveSlot(const World* world, std::uint32_t slot, std::uint32_t generation);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        if (target) world_ = &target->world(), slot_ = target->slot(), generation_ = target->generation();
    }
    template <class U>
    requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : Ref(other.get()) {}

    // The target, or nullptr once it has been destroyed (or was never set).
    T* get() const {
        if (!world_) return nullptr;
        Entity* entity = resolveSlot(world_, slot_, generation_);
        if constexpr (std::is_same_v<T, Entity>)
            return entity;
        else
            return static_cast<T*>(entity);
    }
    T* operator->() const {
        T* target = get();
        assert(target && "dereferenced an absent handle: check it with `if (ref)` first");
        return target;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }

    // The same target (or both absent); a destroyed target compares equal to an absent handle.
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

    // A handle of another kind to the same target, absent if the target is not of that kind.
    template <class U>
    Ref<U> as() const {
        return Ref<U>(dynamic_cast<U*>(get()));
    }

    void reset() { world_ = nullptr, slot_ = 0, generation_ = 0; }

private:
    World* world_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

} // namespace throng
