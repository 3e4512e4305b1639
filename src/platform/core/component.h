#pragma once
// The base of every component. A behaviour overrides the steps it needs:
//   onCreate     creation step: when the object first becomes active (inside the cloning call
//                for an active clone; in the first phase of a scene load)
//   onStart      second step: before the component's first frame tick
//   tick         frame tick, lateTick after every frame tick of the frame
//   onActivate / onDeactivate when the object becomes active / inactive in the hierarchy
//   onDestroy    when the destruction takes effect at the end of the frame
// A kind whose ticks read other objects may also define `void fetchAhead() const`, which only
// starts fetching those into the caches (it must not read through a pointer it has not
// resolved): the tick loop calls it a few components before the component's tick.

#include "platform/core/kind.h"
#include "platform/core/routine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace throng {

class SceneObject;
class World;
class Time;
class Input;
class Random;
class Log;

// Each component starts on a cache line of its own, so the fields every frame reads (the tick
// loop's flags and object, the vtable) lie in one line and a behaviour's own fields begin on the
// next.
class alignas(64) Component : public Entity {
public:
    static constexpr int tickOrder = TickOrder::rest;

    ~Component() override = default;

    SceneObject& object() const { return *object_; }
    const ComponentKind& kind() const { return *kind_; }
    bool created() const { return created_; }
    bool started() const { return started_; }
    bool removed() const { return removed_; }

    // A disabled component runs no ticks; its object and the other components carry on.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    virtual void onCreate() {}
    virtual void onStart() {}
    virtual void tick() {}
    virtual void lateTick() {}
    virtual void onActivate() {}
    virtual void onDeactivate() {}
    virtual void onDestroy() {}

    // A value set on the component that it cannot work with, as one line naming the field and its
    // limit ("gameTime: expected 1..3600 s, found -5"); empty when every value can work. Scene
    // loading refuses a file whose component reports one.
    virtual std::string fieldProblem() const { return {}; }

    // --- Timed calls by operation name, in game time; they end with this component.
    void invoke(std::string_view operation, double delaySeconds);
    void cancelInvoke(std::string_view operation);
    void cancelAllInvokes();
    bool isInvoking(std::string_view operation) const;

    // --- Delayed routines, owned by this component.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(RoutineHandle& handle);
    void stopAllRoutines();

    // Calls a named operation of this component's kind; false (and a log line) if it has none.
    bool call(std::string_view operation, const OperationArgument& argument = {});

    // --- Shortcuts to the world's services and to sibling components.
    Time& time() const;
    Input& input() const;
    Random& random() const;
    Log& log() const;
    template <class T>
    T* get() const {
        return objectAs<T>(object_);
    }

private:
    friend class World;
    friend class SceneObject;
    template <class T, class O>
    static T* objectAs(O* o) {
        return o->template get<T>();
    }

    SceneObject* object_ = nullptr;
    const ComponentKind* kind_ = nullptr;
    std::uint64_t creationSequence_ = 0;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool removed_ = false;
    bool active_ = false; // onActivate ran without a matching onDeactivate
};

template <class T>
ComponentKind makeKind() {
    static_assert(std::is_base_of_v<Component, T>, "a component kind must derive from Component");
    ComponentKind k;
    k.name = T::kindName;
    k.type = &typeid(T);
    k.tickOrder = T::tickOrder;
    // A kind ticks only when it overrides the tick; the world skips the others entirely.
    k.ticks = !std::is_same_v<decltype(&T::tick), decltype(&Component::tick)>;
    k.lateTicks = !std::is_same_v<decltype(&T::lateTick), decltype(&Component::lateTick)>;
    if constexpr (requires(const T& t) { t.fetchAhead(); })
        k.fetchAhead = [](const Component& c) { static_cast<const T&>(c).fetchAhead(); };
    k.create = [] { return std::unique_ptr<Component>(new T()); };
    k.self = [](Component* c) -> void* { return static_cast<T*>(c); };
    KindBuilder<T> builder(k);
    if constexpr (requires { T::describe(builder); }) T::describe(builder);
    return k;
}

} // namespace throng

#include "platform/core/object.h"
