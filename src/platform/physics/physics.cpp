/*
 * Keeps a grid of collider shapes in step with the scene, answers sphere overlaps and capsule
 * casts from it, and moves rigid bodies in fixed time steps. Objects may move without telling the
 * service: move() refreshes the active colliders, and between those syncs a query gathers
 * candidates with a widened reach, refreshes them and only then tests their exact shapes.
 * Colliders switched on since the last sync wait in fresh_ and are refreshed before a query
 * gathers. records_ and activeIndex_ are indexed by collider id, while active_ is a dense list of
 * the ids switched on.
 */
#include "platform/physics/physics.h"

#include "platform/core/workers.h"
#include "platform/core/world.h"
#include "platform/physics/body.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/rigid_body.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace throng {

namespace {

// The added half rounds to the nearest nanosecond. A float step of 0.02 is slightly below 0.02 as
// a double, so plain truncation would give 19,999,999 instead of 20,000,000.
constexpr std::int64_t kFixedStepNanoseconds = std::int64_t(double(physics::kFixedStep) * 1e9 + 0.5);
constexpr int kMaxStepsPerFrame = 25; // a longer stall drops time rather than catching up for ever
// A thread's share of a batch at the least: a gathering costs a few hundred nanoseconds, waking
// a thread some microseconds.
constexpr std::size_t kQueriesPerShare = 256;

bool sameShape(const physics::Shape& a, const physics::Shape& b) {
    // Once the alternatives are known to match, the std::get below cannot throw.
    if (a.index() != b.index()) return false;
    // Plain floats throughout; byte equality is what "unchanged" means here.
    return std::visit(
        [&](const auto& first) {
            using S = std::decay_t<decltype(first)>;
            return std::memcmp(&first, &std::get<S>(b), sizeof(S)) == 0;
        },
        a);
}

bool overlapsSphere(const physics::Sphere& query, const physics::Sphere& sphere) {
    const float reach = query.radius + sphere.radius;
    const glm::vec3 apart = sphere.center - query.center;
    // Compares squares to save the root, and touching counts: radii 1 and 0.5 with centres 1.5
    // apart give 2.25 <= 2.25, a hit.
    return glm::dot(apart, apart) <= reach * reach;
}

} // namespace

// Members are initialised in the order of their declaration, so settings_ has to be declared
// before grid_, which is built from it.
Physics::Physics() : grid_(settings_.grid), workers_(std::make_unique<Workers>(1)) {}

Physics::~Physics() {
    // Components outliving the service (a world torn down in an odd order) must not call back.
    for (physics::ColliderId id = 0; id < grid_.idCount(); ++id)
        if (grid_.contains(id)) colliderOf(id).physics_ = nullptr;
    for (RigidBody* body : bodies_)
        body->physics_ = nullptr;
}

// Replaces the whole pool, so it must not run during a gather. Batches gathered earlier stay
// readable, because their candidate lists belong to the batch and not to the pool.
void Physics::setThreads(int threads) {
    workers_ = std::make_unique<Workers>(std::max(threads, 1));
}

int Physics::threads() const {
    return workers_->threads();
}

physics::Group Physics::newGroup() {
    if (++lastGroup_ == 0) ++lastGroup_; // 0 is no group
    return lastGroup_;
}

// Rebuilds the grid under new settings and carries each live collider over with its shape, layer,
// group, enabled state and owner. Ids change here, so whatever holds an id has to be renumbered or
// emptied before this returns.
void Physics::configure(const PhysicsSettings& settings) {
    servingGathering_ = 0; // a batch's candidates are ids of the old grid
    settings_ = settings;
    settings_.moveMargin = std::max(0.0f, settings_.moveMargin);
    physics::BroadPhase grid(settings_.grid);
    // Read back from the new grid, so settings_ holds the values the grid itself reports.
    settings_.grid = grid.settings();
    // Re-adding in the order of creation keeps that order; only the numbers close up.
    std::vector<physics::ColliderId> live;
    for (physics::ColliderId id = 0; id < grid_.idCount(); ++id)
        if (grid_.contains(id)) live.push_back(id);
    // Ids are reused after a removal, so their numeric order is not the order of creation and has
    // to be restored by sorting.
    std::sort(live.begin(), live.end(),
              [this](physics::ColliderId a, physics::ColliderId b) { return grid_.addedBefore(a, b); });
    std::vector<Record> records;
    std::vector<std::int32_t> activeIndex;
    for (const physics::ColliderId id : live) {
        const physics::ColliderId newId = grid.add(grid_.shape(id), grid_.layer(id));
        grid.setGroup(newId, grid_.group(id));
        if (!grid_.isEnabled(id)) grid.setEnabled(newId, false);
        grid.setOwner(newId, grid_.owner(id));
        colliderOf(id).id_ = newId;
        // Positions in active_ stay as they were and only the id stored there changes, which is
        // why the old activeIndex_ value can be carried over below.
        if (activeIndex_[id] >= 0) active_[std::size_t(activeIndex_[id])] = newId;
        // Appending keeps records and activeIndex in line with the new ids only because an empty
        // grid numbers its colliders from 0 upwards: live ids 0, 2 and 5 become 0, 1 and 2.
        records.push_back(records_[id]);
        activeIndex.push_back(activeIndex_[id]);
    }
    // The old grid is read throughout the loop above, so it can be replaced only now.
    grid_ = std::move(grid);
    records_ = std::move(records);
    activeIndex_ = std::move(activeIndex);
    // fresh_ still holds ids of the old grid. The full sync refreshes the active colliders under
    // their new ids and empties that list.
    syncTransforms();
}

// --- Colliders -----------------------------------------------------------------------------

int Physics::layerOf(const SceneObject& object, const Collider& collider) {
    // Callers ask only at registration and when the object's layer number has changed, so a bad
    // layer is logged once per change and not on each refresh.
    const int layer = gridLayer(object.layer);
    if (layer != object.layer)
        collider.log().error(std::string(collider.kind().name) + " on " + object.path() + ": layer " +
                             std::to_string(object.layer) + " is outside 0..31; using layer 0");
    return layer;
}

void Physics::addCollider(Collider& collider) {
    assert(collider.id_ == Collider::kNoId && "a collider registers once, in its creation step");
    SceneObject& object = collider.object();
    const int layer = layerOf(object, collider);
    const physics::ColliderId id = grid_.add(collider.worldShape(), layer);
    // Registered but switched off: queries find the collider only after activate.
    grid_.setEnabled(id, false);
    // Passes on a group that was set before the collider had an id.
    grid_.setGroup(id, collider.group_);
    collider.id_ = id;
    // A reused id already has its slots; only an id past the end makes both arrays grow, and they
    // grow together.
    if (records_.size() <= id) {
        records_.resize(std::size_t(id) + 1);
        activeIndex_.resize(std::size_t(id) + 1, -1);
    }
    grid_.setOwner(id, {&collider, &object});
    records_[id] = {};
    activeIndex_[id] = -1;
    // Holds the object's own number, not the corrected one. With layer 40 kept as 40, the next
    // refresh sees no change and does not log again.
    collider.syncedLayer_ = object.layer;
    // The cast is paid once here. Later refreshes read the flag to tell a mover from a
    // CapsuleCollider, as both carry the capsule kind.
    collider.mover_ = dynamic_cast<const CharacterMover*>(&collider) != nullptr;
    // Makes the first refresh that consults the record fill it instead of comparing against an
    // empty one.
    collider.kept_ = false;
    const physics::Shape& shape = grid_.shape(id);
    // Spheres and capsules keep a copy of their shape in the collider, so that a query can test
    // them without reading the grid's shape. A sphere is stored as a capsule whose two ends
    // coincide.
    if (const auto* sphere = std::get_if<physics::Sphere>(&shape))
        collider.synced_ = {sphere->center, sphere->center, sphere->radius};
    if (const auto* capsule = std::get_if<physics::Capsule>(&shape)) collider.synced_ = *capsule;
}

void Physics::setGroup(Collider& collider) {
    if (collider.id_ != Collider::kNoId) grid_.setGroup(collider.id_, collider.group_);
}

void Physics::activate(Collider& collider) {
    const physics::ColliderId id = collider.id_;
    // A second activation must not enter the id in active_ twice.
    if (activeIndex_[id] >= 0) return;
    // The sync loop walks active colliders only, so the shape may date from before the object was
    // last moved. It is brought up to date before queries can see it.
    refresh(id);
    grid_.setEnabled(id, true);
    activeIndex_[id] = std::int32_t(active_.size());
    active_.push_back(id);
    // An object is often placed after it is switched on, perhaps far beyond the move margin, so
    // the next query refreshes it once more before gathering.
    fresh_.push_back(id);
}

void Physics::deactivate(Collider& collider) {
    const physics::ColliderId id = collider.id_;
    const std::int32_t index = activeIndex_[id];
    if (index < 0) return;
    grid_.setEnabled(id, false);
    // Removes in constant time by moving the last id into the gap: taking 4 out of {4, 7, 9}
    // leaves {9, 7}, and the index of 9 becomes 0.
    const physics::ColliderId last = active_.back();
    active_[std::size_t(index)] = last;
    activeIndex_[last] = index;
    active_.pop_back();
    // Has to come after the index of the moved id is written: when the collider is itself the last
    // one, that write gave it a valid index again.
    activeIndex_[id] = -1;
}

void Physics::removeCollider(Collider& collider) {
    // Needs the id and its active index, so it runs before either is given up. An entry left in
    // fresh_ does no harm, since syncFresh skips ids that are not active.
    deactivate(collider);
    const physics::ColliderId id = collider.id_;
    grid_.remove(id);
    // The id and its record go to the next collider created.
    records_[id] = {};
    collider.id_ = Collider::kNoId;
}

bool Physics::ShapeValues::operator==(const ShapeValues& other) const {
    // Comparing bytes lets a NaN equal itself, so it does not force a new shape on each refresh; 0
    // and -0 count as different, which costs one extra update at most.
    return std::memcmp(this, &other, sizeof(ShapeValues)) == 0;
}

// Collects the collider's own fields that its world shape depends on. A new field that affects a
// shape has to be added here too, or a change to it alone goes unnoticed by refresh. Unused slots
// are 0 so that they compare equal.
inline Physics::ShapeValues Physics::valuesOf(const Collider& collider) {
    switch (collider.shapeKind_) {
    case Collider::ShapeKind::Sphere: {
        const auto& sphere = static_cast<const SphereCollider&>(collider);
        return {sphere.center, {sphere.radius, 0.0f, 0.0f}};
    }
    case Collider::ShapeKind::Capsule: {
        // A mover is a Collider of capsule kind but not a CapsuleCollider, so it has to be told
        // apart before the cast below.
        if (collider.mover_) {
            const auto& mover = static_cast<const CharacterMover&>(collider);
            return {mover.center, {mover.radius, mover.height, 0.0f}};
        }
        const auto& capsule = static_cast<const CapsuleCollider&>(collider);
        return {capsule.center, {capsule.radius, capsule.height, float(capsule.direction)}};
    }
    case Collider::ShapeKind::Box:
        break;
    }
    const auto& box = static_cast<const BoxCollider&>(collider);
    return {box.center, box.size};
}

inline void Physics::refreshLayer(physics::ColliderId id, const SceneObject& object, Collider& collider) {
    if (object.layer != collider.syncedLayer_) [[unlikely]] {
        collider.syncedLayer_ = object.layer;
        grid_.setLayer(id, layerOf(object, collider));
    }
}

// Its sphere costs less than any compare of kept values; those are dropped so that the other
// paths start afresh.
inline bool Physics::refreshTopSphere(physics::ColliderId id, const SceneObject& object, Collider& collider) {
    // Returns true when the collider has been dealt with completely, and false when refresh has to
    // take the general path.
    if (collider.shapeKind_ != Collider::ShapeKind::Sphere) return false;
    const auto& sphere = static_cast<const SphereCollider&>(collider);
    // Without parent, scale or offset the world sphere is just the local position and the raw
    // radius. Rotation need not be looked at, as it cannot move a centred sphere.
    if (object.parent() || object.localScale != glm::vec3(1.0f) || sphere.center != glm::vec3(0.0f))
        return false;
    collider.kept_ = false;
    // Compared as numbers and not as bytes, so 0 and -0 are the same place here.
    if (object.localPosition == collider.synced_.start && sphere.radius == collider.synced_.radius)
        return true;
    collider.synced_ = {object.localPosition, object.localPosition, sphere.radius};
    grid_.setShape(id, physics::Sphere{object.localPosition, sphere.radius});
    return true;
}

// Takes sphere and plain capsule colliders only; boxes and movers are handled in refresh, and a
// mover would be cast to the wrong type here. The collider's copy and the grid's shape are written
// together, since queries test the copy while the grid gathers by its own. Returns whether the
// shape changed.
inline bool Physics::keepShape(physics::ColliderId id, Collider& collider, const Pose& pose) {
    if (collider.shapeKind_ == Collider::ShapeKind::Sphere) {
        const physics::Sphere now = static_cast<const SphereCollider&>(collider).sphereAt(pose);
        if (std::memcmp(&now.center, &collider.synced_.start, sizeof(glm::vec3)) == 0 &&
            std::memcmp(&now.radius, &collider.synced_.radius, sizeof(float)) == 0)
            return false;
        collider.synced_ = {now.center, now.center, now.radius};
        grid_.setShape(id, now);
        return true;
    }
    const physics::Capsule now = static_cast<const CapsuleCollider&>(collider).capsuleOf(pose);
    if (std::memcmp(&now, &collider.synced_, sizeof(physics::Capsule)) == 0) return false;
    collider.synced_ = now;
    grid_.setShape(id, now);
    return true;
}

// Always inline: GCC takes a call that only prefetches for one without effect and drops it.
__attribute__((always_inline)) inline void Physics::prefetchLook(physics::ColliderId id) const {
    // Reads the grid entry to learn the addresses, so this helps only if that entry is already in
    // the cache.
    const physics::Owner& owner = grid_.owner(id);
    __builtin_prefetch(&static_cast<const SceneObject*>(owner.object)->layer);
    __builtin_prefetch(&static_cast<const Collider*>(owner.collider)->center);
    // A plain sphere at the top of the scene is refreshed without its record, so no record is
    // fetched for spheres.
    if (grid_.isSphere(id)) return;
    const char* record = reinterpret_cast<const char*>(&records_[id]);
    __builtin_prefetch(record);
    // The record may straddle two cache lines, so its last byte is asked for as well as its first.
    __builtin_prefetch(record + sizeof(Record) - 1);
}

// Inline in the sync loop and the queries. An object that has not moved since the last refresh costs a
// compare of its own transform and its collider's values against the record (bytes: a NaN written once counts
// as one change), and a look at its parent's stamp.
__attribute__((always_inline)) inline void Physics::refresh(physics::ColliderId id) {
    const SceneObject& object = objectOf(id);
    Collider& collider = colliderOf(id);
    // Done ahead of the early returns below, because a layer can change while the shape stays the
    // same.
    refreshLayer(id, object, collider);
    if (refreshTopSphere(id, object, collider)) return;
    Record& record = records_[id];
    const ShapeValues values = valuesOf(collider);
    const SceneObject* parent = object.parent();
    // Without a parent the stamp is 0, which also resets the record when an object is taken out
    // from under one.
    const std::uint64_t parentStamp = parent ? parent->transformStamp() : 0;
    if (collider.kept_ && std::memcmp(&record.position, &object.localPosition, sizeof(glm::vec3)) == 0 &&
        std::memcmp(&record.rotation, &object.localRotation, sizeof(glm::quat)) == 0 &&
        std::memcmp(&record.scale, &object.localScale, sizeof(glm::vec3)) == 0 && parent == record.parent &&
        parentStamp == record.parentStamp && values == record.values)
        return;
    // The record describes the inputs and not the result, so it is written even if the shape then
    // turns out unchanged; the next refresh can stop at the compare.
    collider.kept_ = true;
    record.position = object.localPosition;
    record.rotation = object.localRotation;
    record.scale = object.localScale;
    record.parent = parent;
    record.parentStamp = parentStamp;
    record.values = values;
    const Pose pose = parent ? poseUnderParent(object, *parent, parentStamp) : worldPoseOf(object);
    // These two go through the virtual worldShape and are compared with the grid's shape. A box
    // has no copy in synced_, so queries read it from the grid.
    if (collider.shapeKind_ == Collider::ShapeKind::Box || collider.mover_) {
        const physics::Shape now = collider.worldShape(pose);
        if (sameShape(now, grid_.shape(id))) return;
        if (const auto* capsule = std::get_if<physics::Capsule>(&now)) collider.synced_ = *capsule;
        grid_.setShape(id, now);
        return;
    }
    keepShape(id, collider, pose);
}

// Remembers the placement of the last parent seen, so siblings refreshed one after another climb
// the chain above them once. Both the address and the stamp have to match, since the same parent
// may have moved in between.
inline Pose Physics::poseUnderParent(const SceneObject& object, const SceneObject& parent,
                                     std::uint64_t parentStamp) {
    if (&parent != lastParent_.parent || parentStamp != lastParent_.stamp) {
        lastParent_.parent = &parent;
        lastParent_.stamp = parentStamp;
        // The object adds one link to the parent's chain. A parent chain of 31 makes 32, which
        // still fits; one of 32 makes 33, and the object is then composed on its own.
        lastParent_.composable = chainDepth(parent) < kMaxComposedDepth;
        if (lastParent_.composable) lastParent_.pose = worldPoseOf(parent);
    }
    return lastParent_.composable ? poseUnder(lastParent_.pose, object) : composedPoseOf(object);
}

void Physics::syncTransforms() {
    // At crowd scale a collider's record, object, collider and grid entry all miss the caches, and
    // one after another they are most of the sync. Each is asked for a few colliders ahead, the
    // record first and what it points to once it has come, so the misses overlap.
    constexpr std::size_t kEntriesAhead = 16;
    // Must stay below kEntriesAhead, as prefetchLook reads the entry fetched first. The collider
    // at position 16 has its entry asked for at i = 0, its object and values at i = 8, and is
    // refreshed at i = 16.
    constexpr std::size_t kObjectsAhead = 8;
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kEntriesAhead < count) grid_.prefetchEntry(active_[i + kEntriesAhead]);
        if (i + kObjectsAhead < count) {
            const physics::ColliderId ahead = active_[i + kObjectsAhead];
            prefetchLook(ahead);
        }
        refresh(active_[i]);
    }
    // Ids in fresh_ that are still active have just been refreshed with the rest.
    fresh_.clear();
}

// For callers that moved an object and need queries to find it at once, however far it went. An
// inactive collider is left alone, as activate refreshes it anyway.
void Physics::sync(Collider& collider) {
    if (collider.physics_ != this || collider.id_ == Collider::kNoId) return;
    if (activeIndex_[collider.id_] >= 0) refresh(collider.id_);
}

void Physics::syncFresh() {
    // An id may have been switched off or removed since it was listed. One switched off and on
    // again is listed twice, which costs only a second compare.
    for (const physics::ColliderId id : fresh_)
        if (activeIndex_[id] >= 0) refresh(id);
    fresh_.clear();
}

std::size_t Physics::memoryBytes() const {
    // Counts reserved capacity and not elements in use. The worker pool and the callers' batches
    // are not included.
    return sizeof(*this) + grid_.memoryBytes() + records_.capacity() * sizeof(Record) +
           activeIndex_.capacity() * sizeof(std::int32_t) +
           (active_.capacity() + fresh_.capacity() + candidates_.capacity() + hits_.capacity()) *
               sizeof(physics::ColliderId) +
           castCandidates_.capacity() * sizeof(physics::CastHit) + bodies_.capacity() * sizeof(RigidBody*) +
           nearbyBoxes_.capacity() * sizeof(physics::Box);
}

// --- Queries -------------------------------------------------------------------------------

void Physics::overlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                            LayerMask mask, physics::Group ignoredGroup) {
    out.clear();
    // The margin covers small moves since the last sync, but a collider just switched on may have
    // been placed anywhere, so those are refreshed before gathering.
    if (!fresh_.empty()) syncFresh();
    const physics::Sphere query{center, std::max(radius, 0.0f)};
    // With radius 2 and a margin of 0.5 the gathering reaches 2.5, so a collider that came up to
    // 0.5 nearer since its last sync is still a candidate. One that moves further between syncs
    // has to be passed to sync().
    grid_.gatherSphereBounds({center, query.radius + settings_.moveMargin}, candidates_, mask.bits,
                             ignoredGroup);
    answerSphere(query, mask, out);
}

void OverlapBatch::clear() {
    queries_.clear();
    // Marks the batch as not gathered, so answers asked of it fall back to the plain query.
    gathered_ = 0;
}

std::size_t OverlapBatch::add(const glm::vec3& center, float radius, LayerMask mask,
                              physics::Group ignoredGroup) {
    Query& query = queries_.emplace_back();
    query.center = center;
    query.radius = std::max(radius, 0.0f);
    query.mask = mask;
    query.ignoredGroup = ignoredGroup;
    // A query added after a gathering has no candidates yet, so the whole batch has to be gathered
    // again before it serves.
    gathered_ = 0;
    // The caller keeps this index to ask for the answer later.
    return queries_.size() - 1;
}

void Physics::gather(OverlapBatch& batch) {
    // Reads the grid only: colliders switched on since the last sync stay as they are, and are
    // brought up to date by the first answer, as by the first plain query.
    batch.candidates_.resize(std::size_t(workers_->threads()));
    for (std::vector<physics::ColliderId>& list : batch.candidates_)
        list.clear();
    const float margin = settings_.moveMargin;
    // Each lane appends to its own list, and each query is written by one lane, so no locking is
    // needed. A query remembers its lane and its stretch of that list: if the list held 40 ids and
    // the query adds 3, first is 40 and count is 3.
    workers_->forEach(batch.queries_.size(), kQueriesPerShare,
                      [&](std::size_t lane, std::size_t begin, std::size_t end) {
                          std::vector<physics::ColliderId>& list = batch.candidates_[lane];
                          for (std::size_t i = begin; i < end; ++i) {
                              OverlapBatch::Query& query = batch.queries_[i];
                              query.lane = std::uint32_t(lane);
                              query.first = std::uint32_t(list.size());
                              grid_.appendSphereBounds({query.center, query.radius + margin}, list,
                                                       query.mask.bits, query.ignoredGroup);
                              query.count = std::uint32_t(list.size() - query.first);
                          }
                      });
    // Opened after the gathering, so the journal holds what changed in the grid since the
    // candidates were listed.
    grid_.openJournal();
    // The journal matches the newest gathering only. A batch gathered earlier no longer has the
    // serving number, and its answers come from the plain query.
    batch.gathered_ = servingGathering_ = ++gatherings_;
}

bool Physics::batchServes(const OverlapBatch& batch, std::size_t index, const glm::vec3& center, float radius,
                          LayerMask mask, physics::Group ignoredGroup) const {
    // A gathered_ of 0 has to be refused by itself, because servingGathering_ is 0 too while no
    // batch is served.
    if (batch.gathered_ == 0 || batch.gathered_ != servingGathering_ || index >= batch.queries_.size())
        return false;
    const OverlapBatch::Query& query = batch.queries_[index];
    // Bytes: the same place, not merely an equal one (a batch asked at -0 answers for -0 only).
    return std::memcmp(&query.center, &center, sizeof center) == 0 &&
           query.radius == std::max(radius, 0.0f) && query.mask == mask && query.ignoredGroup == ignoredGroup;
}

void Physics::overlapSphere(const OverlapBatch& batch, std::size_t index, const glm::vec3& center,
                            float radius, std::vector<Collider*>& out, LayerMask mask,
                            physics::Group ignoredGroup) {
    // A mismatch is not an error: the caller gets the same kind of answer at the price of a fresh
    // gathering.
    if (!batchServes(batch, index, center, radius, mask, ignoredGroup))
        return overlapSphere(center, radius, out, mask, ignoredGroup);
    out.clear();
    // Has to come before the journal is read, since refreshing these colliders can change their
    // grid entries.
    if (!fresh_.empty()) syncFresh();
    const OverlapBatch::Query& query = batch.queries_[index];
    // The gathering of now: what was gathered then, less the colliders changed since, plus
    // those of them that the gathering would list now.
    candidates_.clear();
    const std::vector<physics::ColliderId>& gathered = batch.candidates_[query.lane];
    // Changed colliders are left out here because the loop below tests them anew; keeping them
    // could list one twice.
    for (std::size_t i = query.first; i < query.first + query.count; ++i)
        if (!grid_.changedInJournal(gathered[i])) candidates_.push_back(gathered[i]);
    // Uses the same widened reach as gather, so that colliders changed since are judged by the
    // same measure.
    const physics::Sphere reach{query.center, query.radius + settings_.moveMargin};
    for (const physics::ColliderId id : grid_.changedColliders())
        if (grid_.meetsSphereBounds(id, reach, mask.bits, ignoredGroup)) candidates_.push_back(id);
    answerSphere({query.center, query.radius}, mask, out);
}

// Expects candidates_ to be filled and out to be emptied by the caller. Refreshes each candidate,
// tests its exact shape without the margin, and appends the hits in the order in which the
// colliders were added to the grid.
void Physics::answerSphere(const physics::Sphere& query, LayerMask mask, std::vector<Collider*>& out) {
    hits_.clear();
    // The candidates' lines miss the caches at crowd scale: asked for together, their misses
    // overlap instead of following one another. The gathering has just read their entries, which
    // say where the lines are.
    for (const physics::ColliderId id : candidates_)
        prefetchLook(id);
    for (const physics::ColliderId id : candidates_) {
        // Objects waiting to be destroyed are still in the grid but are no longer reported.
        if (objectOf(id).markedForDestroy()) continue;
        refresh(id);
        const Collider& collider = colliderOf(id);
        // The gathering filtered by the layer the grid knew then; refresh may just have taken over
        // a new one, so the mask is checked again.
        if (!mask.has(gridLayer(collider.syncedLayer_))) continue;
        bool hit = false;
        switch (collider.shapeKind_) {
        case Collider::ShapeKind::Sphere:
            hit = overlapsSphere(query, {collider.synced_.start, collider.synced_.radius});
            break;
        case Collider::ShapeKind::Capsule:
            hit = physics::overlaps(query, collider.synced_);
            break;
        case Collider::ShapeKind::Box:
            hit = physics::overlaps(query, std::get<physics::Box>(grid_.shape(id)));
            break;
        }
        if (hit) hits_.push_back(id);
    }
    // Sorting the hits rather than the candidates: fewer to sort, the same order.
    grid_.sortByAdding(hits_);
    for (const physics::ColliderId id : hits_)
        out.push_back(&colliderOf(id));
}

void Physics::capsuleCast(const glm::vec3& point1, const glm::vec3& point2, float radius,
                          const glm::vec3& direction, float maxDistance, std::vector<CastHit>& out,
                          LayerMask mask) {
    out.clear();
    if (!fresh_.empty()) syncFresh();
    const float directionLength = glm::length(direction);
    // A zero direction or a distance of 0 or less turns the cast into a test at the starting
    // place.
    const bool moves = directionLength > 0.0f && maxDistance > 0.0f;
    // Only the heading of the direction counts: (0, 0, 2) with maxDistance 5 reaches 5 units, not
    // 10.
    const glm::vec3 unitDirection = moves ? direction / directionLength : glm::vec3(0.0f);
    const float distance = moves ? maxDistance : 0.0f;
    const physics::Capsule cast{point1, point2, std::max(radius, 0.0f)};
    // Only the gathering uses the widened capsule; the distance reported below comes from the true
    // radius and the refreshed shape.
    const physics::Capsule widened{point1, point2, cast.radius + settings_.moveMargin};
    grid_.capsuleCast(widened, unitDirection, distance, castCandidates_, mask.bits);
    for (const physics::CastHit& candidate : castCandidates_) {
        if (objectOf(candidate.collider).markedForDestroy()) continue;
        refresh(candidate.collider);
        if (!mask.has(gridLayer(colliderOf(candidate.collider).syncedLayer_))) continue;
        if (const auto hit =
                physics::capsuleCastDistance(cast, unitDirection, distance, grid_.shape(candidate.collider)))
            out.push_back({&colliderOf(candidate.collider), *hit});
    }
}

// --- The frame -----------------------------------------------------------------------------

void Physics::frameStart(World& world) {
    // Game time advances after this; the movement step counts the frame's time from here.
    if (!clockStarted_) {
        clockStarted_ = true;
        lastTime_ = world.time.nowNanoseconds();
    }
}

void Physics::move(World& world) {
    // The sync below changes nearly every entry; a batch is not worth bringing up to date past it.
    servingGathering_ = 0;
    grid_.closeJournal();
    const std::int64_t now = world.time.nowNanoseconds();
    // If no frameStart came first, the clock starts now and this call adds no time.
    if (!clockStarted_) {
        clockStarted_ = true;
        lastTime_ = now;
    }
    unsteppedTime_ += now - lastTime_;
    lastTime_ = now;
    int steps = 0;
    // Frame times are rounded to whole nanoseconds; a step a hair short still counts.
    while (unsteppedTime_ >= kFixedStepNanoseconds - Time::tolerance && steps < kMaxStepsPerFrame) {
        unsteppedTime_ -= kFixedStepNanoseconds;
        ++steps;
    }
    // After a stall at most one step's worth is carried on: with 20 ms steps and 1 s waiting, 25
    // steps use 500 ms and the remaining 500 ms are cut to 20.
    if (steps == kMaxStepsPerFrame) unsteppedTime_ = std::min(unsteppedTime_, kFixedStepNanoseconds);
    // Bodies move before the sync, so that their colliders are refreshed at the new places in this
    // same frame.
    if (steps > 0 && !bodies_.empty()) stepBodies(steps);
    syncTransforms();
}

// --- Bodies --------------------------------------------------------------------------------

void Physics::addBody(RigidBody& body) {
    // A body already listed keeps its index, so adding it twice does nothing.
    if (body.bodyIndex_ >= 0) return;
    body.bodyIndex_ = int(bodies_.size());
    bodies_.push_back(&body);
}

void Physics::removeBody(RigidBody& body) {
    const int i = body.bodyIndex_;
    // Checks that the slot really holds this body before touching the list, so a repeated removal
    // is harmless.
    if (i < 0 || i >= int(bodies_.size()) || bodies_[std::size_t(i)] != &body) return;
    bodies_[std::size_t(i)] = bodies_.back();
    // The last body takes the freed slot: removing index 1 of four moves the body at 3 to 1. When
    // the body removed is the last, this writes its own index, so the -1 has to come afterwards.
    bodies_[std::size_t(i)]->bodyIndex_ = i;
    bodies_.pop_back();
    body.bodyIndex_ = -1;
}

namespace {

// The sphere a body collides as: its collider's, in world space, as an offset from the object.
struct BodySphere {
    glm::vec3 offset{0.0f};
    float radius = 0.0f;
};

BodySphere bodySphereOf(const RigidBody& body, const Pose& pose) {
    const Collider* collider = body.get<Collider>();
    // Without a collider the body moves as a point at the object's position.
    if (!collider) return {};
    const physics::Shape shape = collider->worldShape(pose);
    if (const auto* sphere = std::get_if<physics::Sphere>(&shape))
        return {sphere->center - pose.position, sphere->radius};
    // A capsule is reduced to a sphere of its radius at its middle, so its length plays no part in
    // body collisions.
    if (const auto* capsule = std::get_if<physics::Capsule>(&shape))
        return {(capsule->start + capsule->end) * 0.5f - pose.position, capsule->radius};
    const physics::Box& box = std::get<physics::Box>(shape);
    // The smallest half extent gives the largest centred sphere that fits in the box: half extents
    // 1, 0.5 and 2 give radius 0.5.
    return {box.center - pose.position,
            glm::min(box.halfExtents.x, glm::min(box.halfExtents.y, box.halfExtents.z))};
}

} // namespace

void Physics::stepBodies(int steps) {
    // Borrows the query scratch list; its contents are overwritten at each step.
    std::vector<physics::ColliderId>& nearby = candidates_;
    for (RigidBody* body : bodies_) {
        SceneObject& object = body->object();
        if (body->isKinematic || object.markedForDestroy()) continue;
        const Pose pose = worldPoseOf(object);
        const BodySphere sphere = bodySphereOf(*body, pose);
        physics::RigidBody state;
        // The simulation follows the centre of the sphere and not the object's origin; the offset
        // is taken off again at the end.
        state.position = pose.position + sphere.offset;
        state.velocity = body->velocity;
        state.mass = body->mass;
        state.radius = sphere.radius;
        state.friction = body->friction;
        state.drag = body->drag;
        state.useGravity = body->useGravity;
        for (int step = 0; step < steps; ++step) {
            // The static boxes within one step's reach of the body.
            const float speed = glm::length(state.velocity);
            // Covers the radius, the way at the present speed, what gravity can add in one step,
            // and a little slack. With a 0.02 s step and gravity 9.81, radius 0.5 at speed 10
            // gives 0.5 + 0.2 + 0.004 + 0.01, about 0.714.
            const float reach = state.radius + speed * physics::kFixedStep +
                                glm::length(physics::kGravity) * physics::kFixedStep * physics::kFixedStep +
                                0.01f;
            // Gathered anew for each step, because the body has moved and its speed has changed.
            // The boxes stand as the grid last synced them.
            grid_.overlapBounds({state.position - reach, state.position + reach}, nearby);
            nearbyBoxes_.clear();
            for (const physics::ColliderId id : nearby) {
                const Collider& collider = colliderOf(id);
                // Bodies land only on solid boxes whose object has no rigid body. Spheres,
                // capsules, triggers and other bodies do not stop them.
                if (collider.shapeKind_ != Collider::ShapeKind::Box || collider.isTrigger ||
                    objectOf(id).get<RigidBody>())
                    continue;
                nearbyBoxes_.push_back(std::get<physics::Box>(grid_.shape(id)));
            }
            const physics::StaticWorld statics{true, 0.0f, nearbyBoxes_};
            // Overwritten at each step, so after the loop it tells whether the last step ended
            // supported.
            body->supported_ = physics::stepBody(state, statics).supported;
        }
        body->velocity = state.velocity;
        // Written once, after the last step. The steps leave the object's rotation alone, so the
        // offset worked out at the start still holds.
        object.setPosition(state.position - sphere.offset);
    }
}

} // namespace throng
