#pragma once
// The physics service: every switched-on collider of the world on one uniform grid over the city,
// sphere-overlap queries and capsule casts on it, and the rigid bodies it advances at a fixed rate
// in the frame's movement step.
//
// Keeping the grid current cheaply. Game code moves objects by writing their transforms, which
// tells nobody, so the grid is brought up to date in three ways:
//   - every collider is synced to its object once a frame, at the end of the movement step
//     (after navigation has walked its agents and the bodies have moved): one pass over a dense
//     list, for a person a compare and a grid write;
//   - a collider switched on during the frame (a clone) goes into the grid at once, and is synced
//     again at the next query, so "clone, then place it" is found at the placed spot;
//   - a query looks `moveMargin` further than asked and syncs each candidate it finds before the
//     exact test, so objects moved by game code since the last sync are found where they are now,
//     as long as they moved less than the margin. Further jumps (a teleport across the city) are
//     seen from the next sync, or at once after syncTransforms(); the character mover syncs
//     itself.
// A refresh makes a collider's world shape anew only when its object's own transform, its parent,
// the parent's transform stamp (platform/core/object.h) or the collider's own values differ from
// the last refresh. The synced shape sits on the collider's line beside its values, the grid's
// entry of a collider says where the collider and its object are, and what the shape was made
// from is kept in a record of the service's own; so a candidate that has not moved costs its
// entry, the line of its object that holds the transform, its collider's line, for a person
// under a parent the record, and a stamp look up the parent chain (the parents are few and
// shared, so they stay in the caches); a sphere at the top of the scene needs no record. The
// stamp tells whoever looks whether an object moved, not the grid which objects did, so the margin still
// bounds what a query sees of moves made by game code; a second full pass at frame start would
// cost as much as the first for the few objects that move outside the movement step, and
// scanning every collider per query would be far over a query's budget. The figures are in
// docs/performance.md (bench/physics_queries.cpp).
//
// Contact checks come in bulk (every member of every crowd, every frame), so they can also be
// gathered ahead as a batch (OverlapBatch): the grid part of each query runs on worker threads
// while nothing changes the grid, and each answer, taken later on the calling thread, is made as
// the plain query would make it then. The grid lists every collider whose entry changed in the
// meantime (a clone switched on, a person refreshed to a new spot, a collider switched off), so
// taking an answer costs a look at those few beside the exact tests. Answers are the same as the
// plain query's on any number of threads.
//
// Hits come back in collider creation order. A collider's id is taken when it is created and
// kept while it is switched off and on again; once it is destroyed, the id and its record serve
// the next collider created, so memory follows the colliders alive, not all there ever were.

#include "platform/core/service.h"
#include "platform/core/types.h"
#include "platform/physics/broad_phase.h"
#include "platform/physics/colliders.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

namespace throng {

class World;
class RigidBody;
class SceneObject;
class Workers;

struct CastHit {
    Collider* collider = nullptr; // valid until the end of the frame
    float distance = 0.0f;        // along the cast; 0 for a collider overlapped at the start
};

struct PhysicsSettings {
    // The city stands on 0..200 in x and z; the grid covers a margin around it. Colliders beyond
    // still work, piled into the edge cells.
    physics::GridSettings grid{{-50.0f, -50.0f}, {250.0f, 250.0f}, 2.0f};
    float moveMargin = 0.5f; // units an object may move between syncs and still be found
};

// Sphere-overlap queries gathered together ahead of their answers (Physics::gather); filled and
// read on the calling thread.
class OverlapBatch {
public:
    void clear();
    // Adds a query and returns its number; its answer comes from Physics::overlapSphere(batch, n, ...).
    std::size_t add(const glm::vec3& center, float radius, LayerMask mask = LayerMask::all(),
                    physics::Group ignoredGroup = 0);
    std::size_t size() const { return queries_.size(); }

private:
    friend class Physics;
    struct Query {
        glm::vec3 center{0.0f};
        float radius = 0.0f;
        LayerMask mask;
        physics::Group ignoredGroup = 0;
        std::uint32_t lane = 0; // whose list holds its candidates
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::vector<Query> queries_;
    std::vector<std::vector<physics::ColliderId>> candidates_; // by lane
    std::uint64_t gathered_ = 0; // its number among the service's gatherings; 0 before
};

class Physics : public Service {
public:
    Physics();
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    const PhysicsSettings& settings() const { return settings_; }
    // Rebuilds the grid on the new area; colliders keep their order.
    void configure(const PhysicsSettings& settings);

    // Threads for gathering batches, the caller included (1, the default, gathers on the caller).
    void setThreads(int threads);
    int threads() const;

    // A group number no other caller holds, for Collider::setGroup.
    physics::Group newGroup();

    // --- Queries. Each clears `out` first; hits come in collider creation order and stay valid
    // until the end of the frame.
    // Every collider on the layers in `mask` that overlaps the sphere (touching counts), but for
    // those in `ignoredGroup` (when not 0), which are passed over without being looked at.
    void overlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                       LayerMask mask = LayerMask::all(), physics::Group ignoredGroup = 0);
    // Runs the grid part of every query in `batch` on the worker threads. The batch serves until
    // the movement step.
    void gather(OverlapBatch& batch);
    // The same answer as overlapSphere(center, radius, out, mask, ignoredGroup) gives now, taken
    // from query `index` of a gathered batch when it asked exactly this; otherwise (a batch out of
    // date, a query asked from elsewhere) by the plain query.
    void overlapSphere(const OverlapBatch& batch, std::size_t index, const glm::vec3& center, float radius,
                       std::vector<Collider*>& out, LayerMask mask = LayerMask::all(),
                       physics::Group ignoredGroup = 0);
    // Every collider on the layers in `mask` that a capsule (segment point1..point2, radius)
    // touches while it moves up to maxDistance along `direction` (any length), including those it
    // overlaps before moving.
    void capsuleCast(const glm::vec3& point1, const glm::vec3& point2, float radius,
                     const glm::vec3& direction, float maxDistance, std::vector<CastHit>& out,
                     LayerMask mask = LayerMask::all());

    // Brings every collider to where its object is now (after teleporting things far).
    void syncTransforms();
    // Brings one collider to where its object is now.
    void sync(Collider& collider);

    std::size_t colliderCount() const { return active_.size(); } // switched on
    std::size_t bodyCount() const { return bodies_.size(); }     // switched on
    // Bytes the service holds for its colliders and grid (capacity, not size).
    std::size_t memoryBytes() const;

    void frameStart(World& world) override;
    // Advances the bodies by whole fixed steps, then syncs every collider.
    void move(World& world) override;
    int order() const override { return 10; } // after navigation has moved its agents

private:
    friend class Collider;
    friend class RigidBody;

    // The collider's own values that its world shape is made from, compared as bytes.
    struct ShapeValues {
        glm::vec3 center{0.0f};
        glm::vec3 size{0.0f}; // radius, height and direction; or the box's size
        bool operator==(const ShapeValues& other) const;
    };

    // What the collider's synced shape was made from (the object's own transform, its parent and
    // the parent's transform stamp, the collider's values), by collider id, while the collider's
    // kept_ says so: the sync compares these instead of making the shape anew.
    struct Record {
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};
        ShapeValues values;
        const SceneObject* parent = nullptr;
        std::uint64_t parentStamp = 0; // the parent's transform stamp then
    };

    // A registered collider and its object, kept with its grid entry: a query's candidates lead
    // from the entry it has just read to the two lines it looks at (the object's transform, the
    // collider's values and synced shape).
    Collider& colliderOf(physics::ColliderId id) const {
        return *static_cast<Collider*>(grid_.owner(id).collider);
    }
    SceneObject& objectOf(physics::ColliderId id) const {
        return *static_cast<SceneObject*>(grid_.owner(id).object);
    }

    void addCollider(Collider& collider);
    void setGroup(Collider& collider);
    void activate(Collider& collider);
    void deactivate(Collider& collider);
    void removeCollider(Collider& collider);
    void addBody(RigidBody& body);
    void removeBody(RigidBody& body);

    // Brings the grid's copy of one collider up to date.
    void refresh(physics::ColliderId id);
    // Asks the caches for the lines refresh() reads, from the collider's grid entry: its object's
    // transform, its collider's values and synced shape, and but for spheres the record.
    void prefetchLook(physics::ColliderId id) const;
    // The common person: a sphere at the top of the scene, unscaled, without offset. Brings it up
    // to date and returns true; false for any other collider.
    bool refreshTopSphere(physics::ColliderId id, const SceneObject& object, Collider& collider);
    void refreshLayer(physics::ColliderId id, const SceneObject& object, Collider& collider);
    // Puts a sphere's or capsule's shape made now in the grid when it differs from the synced one.
    // Returns whether it did.
    bool keepShape(physics::ColliderId id, Collider& collider, const Pose& pose);
    static ShapeValues valuesOf(const Collider& collider);
    // The layer the grid files a collider on: its object's, or 0 for a layer out of range.
    static int gridLayer(std::int32_t objectLayer) {
        return objectLayer >= 0 && objectLayer < physics::kLayerCount ? objectLayer : 0;
    }
    // The object's world placement, its parent's composed once for all the siblings that follow.
    Pose poseUnderParent(const SceneObject& object, const SceneObject& parent, std::uint64_t parentStamp);
    void syncFresh();
    // The exact tests over candidates_, then the hits in creation order into `out`.
    void answerSphere(const physics::Sphere& query, LayerMask mask, std::vector<Collider*>& out);
    bool batchServes(const OverlapBatch& batch, std::size_t index, const glm::vec3& center, float radius,
                     LayerMask mask, physics::Group ignoredGroup) const;
    int layerOf(const SceneObject& object, const Collider& collider);
    void stepBodies(int steps);

    PhysicsSettings settings_;
    physics::BroadPhase grid_;
    std::vector<Record> records_;             // by collider id
    std::vector<std::int32_t> activeIndex_;   // by collider id: in active_ while switched on, else -1
    std::vector<physics::ColliderId> active_; // switched on, for the per-frame sync
    std::vector<physics::ColliderId> fresh_;  // switched on since the last sync
    std::vector<RigidBody*> bodies_;          // switched on
    std::vector<physics::ColliderId> candidates_;
    std::vector<physics::ColliderId> hits_;
    std::vector<physics::CastHit> castCandidates_;
    std::vector<physics::Box> nearbyBoxes_;
    std::unique_ptr<Workers> workers_;
    std::uint64_t gatherings_ = 0;       // batches gathered so far
    std::uint64_t servingGathering_ = 0; // the one the grid's open journal serves; 0 for none
    physics::Group lastGroup_ = 0;
    // The parent whose placement poseUnderParent composed last, with its transform stamp then: an
    // equal stamp means the same placement (stamps are never handed out twice).
    struct ParentPose {
        const SceneObject* parent = nullptr;
        std::uint64_t stamp = 0;
        Pose pose;
        bool composable = false; // short enough a chain for one step below it to match composedPoseOf
    };
    ParentPose lastParent_;

    bool clockStarted_ = false;
    std::int64_t lastTime_ = 0;      // ns of game time at the last look
    std::int64_t unsteppedTime_ = 0; // ns not yet taken by a fixed step
};

} // namespace throng
