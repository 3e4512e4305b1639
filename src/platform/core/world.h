#pragma once
// The world: every scene object and template, the frame loop, timed calls and routines, and the
// services behaviours reach (time, input, random, clock, log, application, screen, and the
// extension services such as navigation, physics and the screen interface). Tests make a fresh
// world each; nothing global outlives it but the component kinds' descriptions.
//
// One frame, in order:
//   queued events (backend, ads) → input and screen-control events → time advances →
//   pending second steps → frame ticks (by kind, creation order within a kind) →
//   due timed calls, then routines → movement services (navigation, physics) →
//   late frame ticks → destruction takes effect.
// While a service holds the game (a full-screen ad is up) a frame is that service's alone.

#include "platform/core/app.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/random.h"
#include "platform/core/service.h"
#include "platform/core/time.h"
#include "platform/input/input.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace throng {

class World : public SlotTable {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- Core services
    Time time;
    Input input;
    Random random;
    LocalClock clock;
    Log log;
    App app;
    Screen screen;

    // An extension service, made on first use (it must be default-constructible) or added.
    template <class S>
    S& service() {
        if (S* s = findService<S>()) return *s;
        return addService(std::make_unique<S>());
    }
    template <class S>
    S* findService() const {
        // By a number per class rather than the class's name: behaviours look services up
        // every frame.
        const std::size_t number = serviceNumber<S>();
        return number < servicesByNumber_.size() ? static_cast<S*>(servicesByNumber_[number]) : nullptr;
    }
    template <class S>
    S& addService(std::unique_ptr<S> s) {
        S& ref = *s;
        addServiceErased(std::type_index(typeid(S)), serviceNumber<S>(), std::move(s));
        return ref;
    }

    // --- Objects
    // A live object, active, at the top of the scene or under a parent.
    SceneObject* createObject(std::string name, SceneObject* parent = nullptr);
    // An object of a template tree: held outside the scene, never ticked, found by no query.
    SceneObject* createTemplate(std::string name, SceneObject* parent = nullptr);
    // Copies a template (or a live object) under a parent at a world position and rotation.
    // Handles that point inside the source tree point to the copy's parts; others stay. The
    // copy's creation steps run inside this call when it is active; its second steps run
    // before its first frame tick. The copy is named like its source.
    SceneObject* clone(const SceneObject& source, const glm::vec3& position, const glm::quat& rotation,
                       SceneObject* parent = nullptr);
    // Keeps the source's local placement under the new parent.
    SceneObject* clone(const SceneObject& source, SceneObject* parent = nullptr);
    // Takes effect at the end of the frame, children with their parent. Until then the object
    // still answers lookups and queries but runs no more frame ticks.
    void destroy(SceneObject* object);
    void destroy(Component* component);

    const std::vector<SceneObject*>& roots() const { return roots_; }
    const std::vector<SceneObject*>& templates() const { return templates_; }
    // "/Root/Child" in the scene, "@Template/Child" among templates; "[i]" picks the i-th of
    // equally named siblings ("/City/Spawn[3]").
    SceneObject* find(std::string_view path) const;
    // The first component of a kind among active objects, in scene order.
    template <class T>
    T* findFirst() const;
    template <class T>
    void findAll(std::vector<T*>& out) const;

    // --- Loading: objects made while a load is open run no creation steps until it ends; then
    // every active object runs its creation step, and later every second step before the first
    // frame tick. Fixtures built in code use the same path.
    class LoadScope {
    public:
        explicit LoadScope(World& w) : world_(w) { world_.beginLoad(); }
        ~LoadScope() { world_.endLoad(); }
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;

    private:
        World& world_;
    };
    LoadScope loading() { return LoadScope(*this); }
    void beginLoad();
    void endLoad();
    bool isLoading() const { return loadDepth_ > 0; }

    // --- The frame
    // One frame, or a held one while a service holds the game (see Service::holdsGame).
    void step(double frameSeconds);
    // A front end's window changed shape: the screen takes the new size and the services
    // follow it (cameras that fitted the old shape fit the new one).
    void resizeScreen(const Screen& next);
    // Runs the pending second steps now (the frame does this before its ticks).
    void runPendingStarts();
    // Thread-safe: queues a call for the start of the next frame (backend and ad answers).
    void post(std::function<void()> event);

    // --- Single instances (GM, Instance, ...): set at creation, cleared when the world goes.
    template <class T>
    void setSingleInstance(Ref<T>& slot, T* self) {
        slot = self;
        singleInstanceResets_.push_back([&slot] { slot.reset(); });
    }

    // --- Counts for traces and tests
    std::size_t liveObjectCount() const { return liveObjects_; }
    std::size_t pendingTimedCalls() const { return timedCalls_.size(); }
    std::size_t runningRoutines() const;

private:
    friend class SceneObject;
    friend class Component;

    struct TickBucket {
        const ComponentKind* kind;
        std::vector<Component*> items;
    };
    struct TimedCall {
        Ref<Component> owner;
        const Operation* operation;
        std::int64_t due;
        std::uint64_t sequence;
    };
    struct RoutineEntry {
        std::uint64_t id;
        Ref<Component> owner;
        Routine::Handle handle;
        std::int64_t resumeAt;
        std::int64_t suspendedFrame;
        bool stopped = false;
    };

    void bind(Entity& entity);
    void release(Entity& entity);
    SceneObject* makeObject(std::string name, SceneObject* parent, bool isTemplate);
    Component* attach(SceneObject& object, const ComponentKind& kind);
    void refreshActivity(SceneObject& object);
    void runCreation(Component& c);
    void activateComponent(Component& c);
    void deactivateComponent(Component& c);
    void queueStart(Component& c);
    void addToTicks(Component& c);
    void removeFromTicks(Component& c);
    void forgetInTicks(const std::vector<Component*>& leaving);
    void markForDestroy(SceneObject& o);
    void runDestruction();
    void destroyNow(SceneObject& o);
    void destroyComponentNow(Component& c);
    void runTimedCalls();
    void runRoutines();
    void sweepDeadOwners();
    void addServiceErased(std::type_index type, std::size_t number, std::unique_ptr<Service> s);
    static std::size_t nextServiceNumber();
    template <class S>
    static std::size_t serviceNumber() {
        static const std::size_t number = nextServiceNumber();
        return number;
    }
    void scheduleCall(Component& owner, std::string_view operation, double delaySeconds);
    RoutineHandle startRoutine(Component& owner, Routine routine);
    void stopRoutine(RoutineHandle handle);
    void stopRoutinesOf(const Component& owner);
    void resumeRoutine(RoutineEntry& r);

    std::vector<std::unique_ptr<SceneObject>> owned_; // objects, by slot; components live on their object
    std::vector<std::uint32_t> freeSlots_;
    std::vector<SceneObject*> roots_;
    std::vector<SceneObject*> templates_;
    std::size_t liveObjects_ = 0;
    std::uint64_t nextCreationSequence_ = 1;
    int loadDepth_ = 0;
    std::vector<SceneObject*> loadedObjects_;

    std::vector<Ref<Component>> pendingStarts_;
    std::vector<TickBucket> ticks_;
    std::vector<TickBucket> lateTicks_;
    bool ticksNeedCompaction_ = false;

    std::vector<SceneObject*> destroyQueue_;
    std::vector<Component*> removeQueue_;

    std::vector<TimedCall> timedCalls_;
    std::uint64_t nextCallSequence_ = 1;
    std::vector<RoutineEntry> routines_;
    std::uint64_t nextRoutineId_ = 1;

    std::unordered_map<std::type_index, std::unique_ptr<Service>> services_;
    std::vector<Service*> servicesByNumber_; // the same services, by serviceNumber<S>()
    std::vector<Service*> serviceOrder_;

    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;

    std::vector<std::function<void()>> singleInstanceResets_;
};

template <class T>
T* World::findFirst() const {
    for (SceneObject* root : roots_)
        if (T* found = root->getInChildren<T>()) return found;
    return nullptr;
}

template <class T>
void World::findAll(std::vector<T*>& out) const {
    for (SceneObject* root : roots_)
        if (root->activeInHierarchy()) root->getAllInChildren<T>(out);
}

} // namespace throng
