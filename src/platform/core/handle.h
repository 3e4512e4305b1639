#pragma once
// Handles to scene objects and components that read as absent once their target is destroyed.
// A handle is a slot index plus the generation the slot had when the handle was made; the world
// bumps the generation when it frees the slot, so stale handles resolve to nothing.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace throng {

class World;
class Entity;

// The world's slots, each with the entity in it (none once freed) and the generation it has now.
// Handles read it in place: resolving one is a look into this table, not a call.
class SlotTable {
public:
    Entity* resolve(std::uint32_t slot, std::uint32_t generation) const {
        return slot < slots_.size() && slots_[slot].generation == generation ? slots_[slot].entity : nullptr;
    }
    // Starts fetching a slot into the caches ahead of its resolve().
    void fetch(std::uint32_t slot) const {
        if (slot < slots_.size()) __builtin_prefetch(&slots_[slot]);
    }
    // Grows whenever a slot is freed. While it stands, every handle resolves to what it resolved
    // to before (a new entity takes a freed slot under a generation no handle has yet).
    std::uint64_t releases() const { return releases_; }

protected:
    struct Slot {
        Entity* entity = nullptr;
        std::uint32_t generation = 1; // 0 is never a live generation
    };
    std::vector<Slot> slots_;
    std::uint64_t releases_ = 0;
};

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
    const SlotTable* slotTable() const { return slotTable_; }

private:
    friend class World;
    World* world_ = nullptr;
    const SlotTable* slotTable_ = nullptr; // the world's, as handles see it
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        if (target) table_ = target->slotTable(), slot_ = target->slot(), generation_ = target->generation();
    }
    template <class U>
    requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : Ref(other.get()) {}

    // The target, or nullptr once it has been destroyed (or was never set).
    T* get() const {
        if (!table_) return nullptr;
        Entity* entity = table_->resolve(slot_, generation_);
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

    void reset() { table_ = nullptr, slot_ = 0, generation_ = 0; }

    // The same slot, generation and table: a handle that resolves as this one does, without
    // resolving either.
    bool sameHandle(const Ref& other) const {
        return table_ == other.table_ && slot_ == other.slot_ && generation_ == other.generation_;
    }

    // Whether the handle names this entity, told without the slot table: while an entity lives,
    // its slot holds it under its own generation, so get() would return it.
    bool names(const T& target) const {
        return table_ && table_ == target.slotTable() && slot_ == target.slot() &&
               generation_ == target.generation();
    }

    const SlotTable* table() const { return table_; }

    // Starts fetching the slot get() reads; nothing of the target itself.
    void fetch() const {
        if (table_) table_->fetch(slot_);
    }

private:
    const SlotTable* table_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

} // namespace throng
