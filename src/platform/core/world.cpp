/*
 * Owns the scene's objects and services and runs the frame over them. A component is created,
 * activated, queued for its start and then ticked, and its object's activity decides when each of
 * these happens. Destroying only marks and queues; runDestruction at the end of step() runs the
 * destroy steps, takes the components off the tick lists and only then frees memory. Behaviours
 * called along the way may add, switch or destroy things, so the loops here go by index, work on
 * copies or check the state again after a call.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

namespace throng {

World::World() = default;

World::~World() {
    // Tear down like a scene unload: every live object gets its destroy steps while the
    // services they may talk to still exist.
    for (SceneObject* root : std::vector<SceneObject*>(roots_))
        destroy(root);
    runDestruction();
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    timedCalls_.clear();
    // Templates are still owned at this point, since destroy() refuses them; they go without
    // destroy steps.
    for (auto& object : owned_)
        object.reset();
    for (auto& reset : singleInstanceResets_)
        reset();
    // Services may run threads that post to this world (the backend client's worker): they end
    // here, while the queue they post to still exists.
    serviceOrder_.clear();
    servicesByNumber_.clear();
    services_.clear();
}

// --- Slots -------------------------------------------------------------------------------

void World::bind(Entity& entity) {
    // slots_ and owned_ grow together, so one index serves both. A component's entry in owned_
    // stays empty, because its object owns it.
    std::uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = std::uint32_t(slots_.size());
        slots_.emplace_back();
        owned_.emplace_back();
    }
    slots_[index].entity = &entity;
    entity.world_ = this;
    entity.slotTable_ = this;
    entity.slot_ = index;
    // The generation went up when the slot was last released, which tells the new entity from an
    // earlier one in the same slot.
    entity.generation_ = slots_[index].generation;
}

// Call this while the entity is still in memory, as its slot number is read from it.
void World::release(Entity& entity) {
    Slot& slot = slots_[entity.slot_];
    slot.entity = nullptr;
    if (++slot.generation == 0) slot.generation = 1; // 0 is never a live generation
    freeSlots_.push_back(entity.slot_);
    ++releases_;
}

// --- Objects -------------------------------------------------------------------------------

SceneObject* World::makeObject(std::string name, SceneObject* parent, bool isTemplate) {
    auto owned = std::make_unique<SceneObject>();
    SceneObject* o = owned.get();
    // Binding comes first, because the slot it picks is also the place in owned_.
    bind(*o);
    owned_[o->slot_] = std::move(owned);
    o->name = std::move(name);
    // Whatever is made under a template is a template too, even through createObject.
    o->isTemplate_ = isTemplate || (parent && parent->isTemplate_);
    o->parent_ = parent;
    if (parent)
        parent->children_.push_back(o);
    else
        (o->isTemplate_ ? templates_ : roots_).push_back(o);
    // Templates are never active, so components attached to them exist without any of their steps
    // having run.
    o->activeInHierarchy_ = !o->isTemplate_ && (!parent || parent->activeInHierarchy_);
    if (!o->isTemplate_) ++liveObjects_;
    if (isLoading()) loadedObjects_.push_back(o);
    return o;
}

SceneObject* World::createObject(std::string name, SceneObject* parent) {
    return makeObject(std::move(name), parent, false);
}

SceneObject* World::createTemplate(std::string name, SceneObject* parent) {
    return makeObject(std::move(name), parent, true);
}

Component* World::attach(SceneObject& object, const ComponentKind& kind) {
    std::unique_ptr<Component> owned = kind.create();
    Component* c = owned.get();
    c->object_ = &object;
    c->kind_ = &kind;
    c->creationSequence_ = nextCreationSequence_++;
    bind(*c);
    // components_ and liveKinds_ are parallel by index. Both are filled before any creation step
    // runs, so onCreate can already look this component up.
    object.components_.push_back(std::move(owned));
    object.liveKinds_.push_back(&kind);
    if (object.activeInHierarchy_) {
        if (isLoading()) {
            // The object may be listed more than once in a load; endLoad passes over components
            // that are already created.
            loadedObjects_.push_back(&object);
        } else {
            runCreation(*c);
            // onCreate may have disabled the component or switched its object off, so both are
            // checked after it.
            if (c->enabled_ && object.activeInHierarchy_) {
                activateComponent(*c);
                queueStart(*c);
            }
        }
    }
    return c;
}

namespace {
class TreeMap final : public CloneMap {
public:
    std::unordered_map<const Entity*, Entity*> parts;
    Entity* remap(Entity* source) const override {
        auto it = parts.find(source);
        // A reference to something inside the copied tree becomes one to its copy; a reference to
        // anything outside still points at the original.
        return it == parts.end() ? source : it->second;
    }
};
} // namespace

SceneObject* World::clone(const SceneObject& source, SceneObject* parent) {
    // Reads the source's local pose as if it already hung under the new parent, then passes the
    // resulting world pose on.
    const glm::vec3 position = parent ? parent->transformPoint(source.localPosition) : source.localPosition;
    const glm::quat rotation = parent ? parent->rotation() * source.localRotation : source.localRotation;
    return clone(source, position, rotation, parent);
}

SceneObject* World::clone(const SceneObject& source, const glm::vec3& position, const glm::quat& rotation,
                          SceneObject* parent) {
    TreeMap map;
    std::vector<std::pair<const Component*, Component*>> pairs;

    // Assemble the copy detached, so nothing in it is created before every field is in place.
    auto copyTree = [&](auto& self, const SceneObject& from, SceneObject* to) -> void {
        to->tag = from.tag;
        to->layer = from.layer;
        to->activeSelf_ = from.activeSelf_;
        to->localPosition = from.localPosition;
        to->localRotation = from.localRotation;
        to->localScale = from.localScale;
        map.parts[&from] = to;
        for (const auto& c : from.components_) {
            if (c->removed_) continue;
            // The copy is still inactive here, so attach() makes the component but runs none of
            // its steps; refreshActivity below gets them going.
            Component* copy = attach(*to, *c->kind_);
            copy->enabled_ = c->enabled_;
            map.parts[c.get()] = copy;
            pairs.emplace_back(c.get(), copy);
        }
        for (const SceneObject* child : from.children_) {
            // Copies of a template's children are ordinary objects.
            SceneObject* childCopy = makeObject(child->name, to, false);
            self(self, *child, childCopy);
        }
    };

    // The root is made without makeObject, so it is in no sibling list until the copy is done. The
    // walk therefore cannot run into its own copy when the new parent lies inside the source. It
    // has to be counted in liveObjects_ by hand.
    auto owned = std::make_unique<SceneObject>();
    SceneObject* root = owned.get();
    bind(*root);
    owned_[root->slot_] = std::move(owned);
    root->name = source.name;
    root->detached_ = true;
    ++liveObjects_;
    const bool wasLoading = isLoading();
    copyTree(copyTree, source, root);
    // Fields are copied once the whole tree is mapped, so a reference to a part visited later is
    // redirected as well. State fields keep the values a fresh component has.
    for (auto& [from, to] : pairs)
        for (const FieldInfo& f : from->kind_->fields)
            if (!f.isState) f.copy(from->kind_->self(const_cast<Component*>(from)), to->kind_->self(to), map);

    root->detached_ = false;
    root->parent_ = parent;
    if (parent)
        parent->children_.push_back(root);
    else
        roots_.push_back(root);
    // Comes after parent_ is set, as the world pose is converted to a local one through it.
    root->setPosition(position);
    root->setRotation(rotation);
    if (wasLoading) loadedObjects_.push_back(root);
    root->activeInHierarchy_ = false;
    // Creation steps run from here, parents before children, or wait for endLoad during a load.
    refreshActivity(*root);
    return root;
}

// Brings one object and its subtree in line with the activity flags. On the way up each component
// is created if it never was, then activated and queued for its start; on the way down it is
// deactivated. An object's own components come before its children.
void World::refreshActivity(SceneObject& o) {
    // A root counts as having an active parent, a clone being assembled does not.
    const bool parentActive = o.parent_ ? o.parent_->activeInHierarchy_ : !o.detached_;
    const bool active = !o.isTemplate_ && o.activeSelf_ && parentActive;
    // The children depend on this object only through this value, so when it stays the same there
    // is nothing to do below.
    if (active == o.activeInHierarchy_) return;
    // Set before any step runs, so a nested call compares with the new state.
    o.activeInHierarchy_ = active;
    if (isLoading()) {
        if (active) loadedObjects_.push_back(&o);
    } else {
        // Behaviours may switch objects on and off from these steps; stop as soon as this
        // object's state has been changed under us (the nested call did the rest).
        for (std::size_t i = 0; i < o.components_.size() && o.activeInHierarchy_ == active; ++i) {
            Component& c = *o.components_[i];
            if (c.removed_) continue;
            if (active) {
                if (!c.created_) runCreation(c);
                // onCreate may just have disabled the component or switched the object off.
                if (c.enabled_ && o.activeInHierarchy_) {
                    activateComponent(c);
                    queueStart(c);
                }
            } else {
                deactivateComponent(c);
            }
        }
    }
    // A nested call that changed the state has seen to the children too.
    if (o.activeInHierarchy_ != active) return;
    for (std::size_t i = 0; i < o.children_.size(); ++i)
        refreshActivity(*o.children_[i]);
}

void World::runCreation(Component& c) {
    // Set before the call, so switching the object off and on within onCreate does not create it
    // again.
    c.created_ = true;
    c.onCreate();
}

void World::activateComponent(Component& c) {
    // This guard and the one in deactivateComponent make the two steps alternate, however often
    // either is asked for.
    if (c.active_) return;
    c.active_ = true;
    c.onActivate();
}

void World::deactivateComponent(Component& c) {
    if (!c.active_) return;
    c.active_ = false;
    c.onDeactivate();
}

void World::queueStart(Component& c) {
    // A component switched off and on again before its start stays in the queue once; one that has
    // started never starts again.
    if (c.started_ || c.startQueued_) return;
    c.startQueued_ = true;
    pendingStarts_.emplace_back(&c);
}

void World::beginLoad() {
    ++loadDepth_;
}

void World::endLoad() {
    // Loads can nest; only the outermost end runs the creation steps.
    if (--loadDepth_ > 0) return;
    // First phase for everything the load made: each active object's creation steps.
    std::vector<SceneObject*> loaded = std::move(loadedObjects_);
    loadedObjects_.clear();
    std::vector<Ref<SceneObject>> handles(loaded.begin(), loaded.end());
    for (auto& h : handles) {
        SceneObject* o = h.get();
        // Objects that are inactive now get their creation steps from refreshActivity, when they
        // first become active.
        if (!o || !o->activeInHierarchy_) continue;
        for (std::size_t i = 0; i < o->components_.size() && o->activeInHierarchy_; ++i) {
            Component& c = *o->components_[i];
            if (c.removed_ || c.created_) continue;
            runCreation(c);
            if (c.enabled_ && o->activeInHierarchy_) {
                activateComponent(c);
                queueStart(c);
            }
        }
    }
}

void World::destroy(SceneObject* object) {
    // Everything below a marked object is marked as well, so destroying a child after its parent
    // does nothing more.
    if (!object || object->markedForDestroy_) return;
    if (object->isTemplate_) {
        log.error("destroy: " + object->path() + " is a template; templates live as long as the world");
        return;
    }
    markForDestroy(*object);
    destroyQueue_.push_back(object);
}

void World::destroy(Component* component) {
    if (!component || component->removed_) return;
    // From here on the component no longer ticks and its timed calls and routines are dropped,
    // though it stays in memory until runDestruction.
    component->removed_ = true;
    SceneObject& o = *component->object_;
    // The kind is set to null rather than erased, which hides the component from look-ups at once
    // and keeps liveKinds_ in step with components_.
    for (std::size_t i = 0; i < o.components_.size(); ++i)
        if (o.components_[i].get() == component) o.liveKinds_[i] = nullptr;
    removeQueue_.push_back(component);
}

void World::markForDestroy(SceneObject& o) {
    // Marking the whole subtree lets the frame's loops check just a component's own object,
    // without walking up its parents.
    o.markedForDestroy_ = true;
    for (SceneObject* c : o.children_)
        markForDestroy(*c);
}

SceneObject* World::find(std::string_view path) const {
    if (path.empty()) return nullptr;
    const bool isTemplate = path.front() == '@';
    // Accepts what SceneObject::path() writes: "/Root/Leaf" searches the roots and "@Root/Leaf"
    // the templates. "Root/Leaf" without the slash means the roots too.
    if (path.front() == '/' || isTemplate) path.remove_prefix(1);
    auto slash = path.find('/');
    SceneObject* root = findAmong(isTemplate ? templates_ : roots_, path.substr(0, slash));
    if (!root || slash == std::string_view::npos) return root;
    return root->find(path.substr(slash + 1));
}

// --- The frame -----------------------------------------------------------------------------

void World::post(std::function<void()> event) {
    // Other threads may post; the event itself runs on the thread that calls step().
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(event));
}

std::size_t World::nextServiceNumber() {
    // One counter serves all worlds, so a world may have gaps in servicesByNumber_, which are
    // null.
    static std::atomic<std::size_t> next{0};
    return next++;
}

void World::addServiceErased(std::type_index type, std::size_t number, std::unique_ptr<Service> s) {
    Service* raw = s.get();
    services_[type] = std::move(s);
    if (servicesByNumber_.size() <= number) servicesByNumber_.resize(number + 1, nullptr);
    servicesByNumber_[number] = raw;
    serviceOrder_.push_back(raw);
    // Stable, so services with equal order() run in the order they were added.
    std::stable_sort(serviceOrder_.begin(), serviceOrder_.end(),
                     [](Service* a, Service* b) { return a->order() < b->order(); });
}

void World::step(double frameSeconds) {
    for (Service* s : serviceOrder_)
        if (s->holdsGame()) {
            // Posted events are not taken out in a held frame; they wait until the game runs
            // again.
            s->heldFrame(*this, frameSeconds);
            return;
        }
    std::vector<std::function<void()>> events;
    {
        std::lock_guard lock(postedMutex_);
        // Taken out under the lock but run without it, so an event may post another. That one runs
        // in the next frame.
        events.swap(posted_);
    }
    for (auto& e : events)
        e();

    input.beginFrame(float(std::min(frameSeconds, double(time.maxDeltaTime))));
    // Copies: a service may be made during another's step (the first collider of a click).
    for (Service* s : std::vector<Service*>(serviceOrder_))
        s->frameStart(*this);

    const std::int64_t before = time.unscaledNow_;
    // Time moves before the starts and ticks, so they see this frame's values.
    time.advance(frameSeconds);

    // Starts come before the ticks, so a component started here also ticks in this frame.
    runPendingStarts();

    // How far ahead of the ticking component the loop fetches components, and then their objects
    // and what their ticks reach through them: a person's tick takes less time than a fetch.
    constexpr std::size_t kFetchComponents = 8;
    constexpr std::size_t kFetchWhatTheyReach = 4;
    auto runBuckets = [](std::vector<TickBucket>& buckets, bool late) {
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            auto& items = buckets[b].items;
            const std::size_t count = items.size();
            void (*const fetchAhead)(const Component&) = buckets[b].kind->fetchAhead;
            for (std::size_t i = 0; i < count; ++i) {
                // The people's components and objects lie apart in memory: the next ones are
                // fetched while this one ticks instead of each check below waiting for them. A
                // component's own line and the two after it hold what a behaviour reads first;
                // what they point to is fetched once they are in.
                if (i + kFetchComponents < count) {
                    const char* ahead = reinterpret_cast<const char*>(items[i + kFetchComponents]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 64);
                    __builtin_prefetch(ahead + 128);
                }
                if (i + kFetchWhatTheyReach < count && items[i + kFetchWhatTheyReach]) {
                    const Component& next = *items[i + kFetchWhatTheyReach];
                    __builtin_prefetch(&next.object_->markedForDestroy_);
                    if (fetchAhead) fetchAhead(next);
                }
                // Components that are switched off stay in the lists, and an earlier tick of this
                // frame may have disabled or destroyed this one, so its state is checked at its
                // turn.
                Component* c = items[i];
                if (!c || !c->enabled_ || c->removed_ || !c->object_->activeInHierarchy_ ||
                    c->object_->markedForDestroy_)
                    continue;
                late ? c->lateTick() : c->tick();
            }
        }
    };
    runBuckets(ticks_, false);
    runTimedCalls();
    runRoutines();
    for (Service* s : std::vector<Service*>(serviceOrder_))
        s->move(*this);
    // Late ticks follow the movement step and so see where things ended up.
    runBuckets(lateTicks_, true);
    // Last of the phases, because the tick lists hold plain pointers that have to stay valid until
    // every tick is over.
    runDestruction();
    // The unscaled step goes in, after clamping, so a timeScale of 0 does not hold this clock.
    clock.advanceFrame(time.unscaledNow_ - before);
}

void World::resizeScreen(const Screen& next) {
    const Screen before = screen;
    // Stored first: services find the new screen in the world and get the old one as the argument.
    // If the size is unchanged, other fields are still taken over but nobody is told.
    screen = next;
    if (before.width == next.width && before.height == next.height) return;
    for (Service* s : std::vector<Service*>(serviceOrder_))
        s->screenResized(*this, before);
}

void World::runPendingStarts() {
    // The queue may grow meanwhile: a component that an onStart brings to life starts in this same
    // pass.
    for (std::size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = pendingStarts_[i].get();
        if (!c) continue;
        // Cleared even when the start is skipped below, so the next activation can queue it again.
        c->startQueued_ = false;
        // Switched off again before its turn: it starts when it next becomes active.
        if (c->started_ || c->removed_ || !c->enabled_ || !c->object_->activeInHierarchy_ ||
            c->object_->markedForDestroy_)
            continue;
        c->started_ = true;
        addToTicks(*c);
        c->onStart();
    }
    pendingStarts_.clear();
}

// Buckets are sorted by tickOrder and then by registration, and each holds one kind's components
// in creation order. A component is entered once, at its start, and stays through later switching
// on and off.
void World::addToTicks(Component& c) {
    auto add = [&](std::vector<TickBucket>& buckets) {
        auto before = [](const ComponentKind* a, const ComponentKind* b) {
            return a->tickOrder != b->tickOrder ? a->tickOrder < b->tickOrder
                                                : a->registrationIndex < b->registrationIndex;
        };
        // Finds the first bucket that does not sort before this kind: either the kind's own or the
        // place to insert it.
        auto it = std::find_if(buckets.begin(), buckets.end(),
                               [&](const TickBucket& t) { return !before(t.kind, c.kind_); });
        if (it == buckets.end() || it->kind != c.kind_) it = buckets.insert(it, TickBucket{c.kind_, {}});
        auto& items = it->items;
        // Creation order within a kind: usually an append; an object woken late slots in.
        if (items.empty() || !items.back() || items.back()->creationSequence_ < c.creationSequence_) {
            items.push_back(&c);
        } else {
            // With sequences 5 and 9 in the list, a component numbered 7 that starts late goes
            // between them.
            auto at = std::upper_bound(items.begin(), items.end(), &c, [](Component* a, Component* b) {
                return b && a->creationSequence_ < b->creationSequence_;
            });
            items.insert(at, &c);
        }
    };
    if (c.kind_->ticks) add(ticks_);
    if (c.kind_->lateTicks) add(lateTicks_);
}

void World::forgetInTicks(const std::vector<Component*>& leaving) {
    // Before anything is freed. A tick list holds its kind's started components in creation
    // order, so each leaving one is found by a binary search, and a list that loses some is
    // closed up once: the lists hold every person's behaviours, and a frame takes a few people.
    std::vector<std::pair<std::vector<Component*>*, std::size_t>> places;
    std::vector<std::vector<Component*>*> shortened;
    for (Component* c : leaving) {
        // Components enter the lists only when they start, so the others need no search.
        if (!c->started_) continue;
        for (auto* buckets : {&ticks_, &lateTicks_}) {
            auto bucket = std::find_if(buckets->begin(), buckets->end(),
                                       [&](const TickBucket& b) { return b.kind == c->kind_; });
            if (bucket == buckets->end()) continue;
            std::vector<Component*>& items = bucket->items;
            auto at = std::lower_bound(
                items.begin(), items.end(), c->creationSequence_,
                [](const Component* a, std::uint64_t s) { return a->creationSequence_ < s; });
            if (at == items.end() || *at != c) continue;
            places.emplace_back(&items, std::size_t(at - items.begin()));
            if (std::find(shortened.begin(), shortened.end(), &items) == shortened.end())
                shortened.push_back(&items);
        }
    }
    // Only after all searches: they read every entry they land on, so a null there would be
    // dereferenced. Closing the gaps also waits, as it shifts the recorded indices.
    for (auto& [items, index] : places)
        (*items)[index] = nullptr;
    for (std::vector<Component*>* items : shortened)
        std::erase(*items, nullptr);
}

void World::runTimedCalls() {
    std::vector<TimedCall> due;
    // Calls not yet due move to the front and stay; the rest are taken out before any of them
    // runs. An operation can therefore schedule new calls, and even one with no delay waits for
    // the next frame.
    auto split = std::stable_partition(timedCalls_.begin(), timedCalls_.end(),
                                       [&](const TimedCall& c) { return !time.reached(c.due); });
    if (split == timedCalls_.end()) return;
    due.assign(std::make_move_iterator(split), std::make_move_iterator(timedCalls_.end()));
    timedCalls_.erase(split, timedCalls_.end());
    // Calls due together run in the order they were scheduled.
    std::sort(due.begin(), due.end(),
              [](const TimedCall& a, const TimedCall& b) { return a.sequence < b.sequence; });
    for (auto& call : due) {
        Component* owner = call.owner.get();
        // An owner that is merely disabled or inactive still gets its call.
        if (!owner || owner->removed_ || owner->object_->markedForDestroy_) continue;
        call.operation->call(*owner, {});
    }
}

void World::scheduleCall(Component& owner, std::string_view operation, double delaySeconds) {
    const Operation* op = owner.kind_->operation(operation);
    if (!op) {
        log.error("invoke: " + owner.kind_->name + " on " + owner.object_->path() + " has no operation \"" +
                  std::string(operation) + "\"");
        return;
    }
    // Due in game time, so the call comes later in slow motion and waits while timeScale is 0.
    timedCalls_.push_back(
        {Ref<Component>(&owner), op, time.now_ + Time::toNanoseconds(delaySeconds), nextCallSequence_++});
}

RoutineHandle World::startRoutine(Component& owner, Routine routine) {
    Routine::Handle h = routine.release();
    if (!h) return {};
    const std::uint64_t id = nextRoutineId_++;
    routines_.push_back({id, Ref<Component>(&owner), h, 0, time.frameCount_});
    // Runs at once up to its first wait.
    resumeRoutine(routines_.back());
    // The routine may already be over, if it returned before its first wait.
    return {id};
}

void World::resumeRoutine(RoutineEntry& entry) {
    // The id and the handle are copied out, because a routine started during the resume can make
    // routines_ reallocate; the entry is then found again by id.
    const std::uint64_t id = entry.id;
    Routine::Handle h = entry.handle;
    h.resume(); // may start other routines, so `entry` may move
    auto it =
        std::find_if(routines_.begin(), routines_.end(), [&](const RoutineEntry& r) { return r.id == id; });
    if (it == routines_.end()) return;
    if (h.done()) {
        // Only flagged here: erasing the entry would shift the list under the loop in runRoutines,
        // which frees the frame afterwards.
        it->stopped = true;
        return;
    }
    const RoutineWait& wait = h.promise().wait;
    // For nextFrame the time is already reached, and suspendedFrame alone holds the routine back.
    it->resumeAt = time.now_ + (wait.nextFrame ? 0 : wait.nanoseconds);
    it->suspendedFrame = time.frameCount_;
}

void World::runRoutines() {
    // Routines started during this loop land past count. They have already run to their first wait
    // and take their turn from the next frame on.
    const std::size_t count = routines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineEntry& r = routines_[i];
        if (r.stopped) continue;
        Component* owner = r.owner.get();
        if (!owner || owner->removed_ || owner->object_->markedForDestroy_) {
            r.stopped = true;
            continue;
        }
        // No routine is resumed in the frame it was suspended in, so even seconds(0) waits for the
        // next one.
        if (r.suspendedFrame >= time.frameCount_ || !time.reached(r.resumeAt)) continue;
        resumeRoutine(r);
    }
    std::erase_if(routines_, [](RoutineEntry& r) {
        if (!r.stopped) return false;
        r.handle.destroy();
        return true;
    });
}

void World::stopRoutine(RoutineHandle handle) {
    for (auto& r : routines_)
        if (r.id == handle.id) r.stopped = true;
}

void World::stopRoutinesOf(const Component& owner) {
    for (auto& r : routines_)
        if (r.owner.get() == &owner) r.stopped = true;
}

std::size_t World::runningRoutines() const {
    // Stopped routines can stay in the list until the next clean-up, so its size would count too
    // many.
    return std::size_t(
        std::count_if(routines_.begin(), routines_.end(), [](const RoutineEntry& r) { return !r.stopped; }));
}

// --- Destruction ---------------------------------------------------------------------------

void World::runDestruction() {
    // Works in three stages: run the deactivation and destroy steps, clear out the tick lists,
    // then unlink and free. No memory goes before all the steps have run, so a destroy step can
    // still reach other objects that are leaving.
    if (destroyQueue_.empty() && removeQueue_.empty()) return;
    std::vector<SceneObject*> doomed;
    std::vector<Component*> removedComponents;
    std::vector<Component*> leavingComponents; // every one that goes, with its object or alone
    // Destroy steps may destroy more; keep going until nothing new is queued.
    while (!destroyQueue_.empty() || !removeQueue_.empty()) {
        // The queues are emptied into this round's own lists, so what the steps below destroy is
        // queued for another round.
        auto objects = std::move(destroyQueue_);
        destroyQueue_.clear();
        auto components = std::move(removeQueue_);
        removeQueue_.clear();
        for (Component* c : components) {
            if (c->object_->markedForDestroy_) continue; // goes with its object
            deactivateComponent(*c);
            if (c->created_) c->onDestroy();
            removedComponents.push_back(c);
            leavingComponents.push_back(c);
        }
        for (SceneObject* o : objects) {
            std::vector<SceneObject*> tree;
            auto collect = [&](auto& self, SceneObject* at) -> void {
                tree.push_back(at);
                for (SceneObject* child : at->children_)
                    self(self, child);
            };
            collect(collect, o);
            // The whole tree is deactivated before the first onDestroy in it, parents before
            // children.
            for (SceneObject* t : tree)
                for (auto& c : t->components_) {
                    deactivateComponent(*c);
                    leavingComponents.push_back(c.get());
                }
            for (SceneObject* t : tree)
                for (std::size_t i = 0; i < t->components_.size(); ++i)
                    if (t->components_[i]->created_ && !t->components_[i]->removed_)
                        t->components_[i]->onDestroy();
            doomed.push_back(o);
        }
    }

    // Needs the components in memory, as the search compares their kinds and creation numbers.
    forgetInTicks(leavingComponents);

    for (Component* c : removedComponents) {
        auto& list = c->object_->components_;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; });
        auto& kinds = c->object_->liveKinds_;
        // Both lists lose the same index. The kind goes first, while the iterator that gives the
        // index is still valid.
        kinds.erase(kinds.begin() + (it - list.begin()));
        release(*c);
        list.erase(it);
    }
    // One pass over each list that loses objects, so tearing down many siblings stays linear.
    const std::unordered_set<SceneObject*> leaving(doomed.begin(), doomed.end());
    std::unordered_set<std::vector<SceneObject*>*> lists;
    for (SceneObject* o : doomed)
        lists.insert(o->parent_ ? &o->parent_->children_ : &roots_);
    // Unlinking comes before any freeing, because it goes through the parents. It also takes a
    // child queued on its own out of a parent that is leaving too, so destroyNow meets it once.
    for (std::vector<SceneObject*>* list : lists)
        std::erase_if(*list, [&](SceneObject* o) { return leaving.contains(o); });
    for (SceneObject* o : doomed)
        destroyNow(*o);
    // Routines and timed calls end with their owners.
    std::erase_if(timedCalls_, [](const TimedCall& c) { return !c.owner; });
    std::erase_if(routines_, [](RoutineEntry& r) {
        if (r.owner) return false;
        r.handle.destroy();
        return true;
    });
}

// Frees a subtree from the leaves up. The caller has already unlinked the top object from its
// siblings; the children need no unlinking, as their list goes with the parent.
void World::destroyNow(SceneObject& o) {
    for (SceneObject* child : o.children_)
        destroyNow(*child);
    // Slots are released before the components are freed, because release() reads from them.
    for (auto& c : o.components_)
        release(*c);
    o.components_.clear();
    o.liveKinds_.clear();
    --liveObjects_;
    // Copied out because the reset below frees the object itself; nothing may touch o after that.
    const std::uint32_t slot = o.slot_;
    release(o);
    owned_[slot].reset();
}

} // namespace throng
