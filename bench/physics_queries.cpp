// Broad-phase costs at crowd scale: spheres of radius 0.5 spread over a 200 x 200 area, every one
// moving every frame, then sphere queries around them (each person checking its contacts).
// When Bullet is available its dynamic-tree broad phase does the same work beside ours, the hit
// sets of both are compared once, and the cost ratios are printed at the end.
//
// The Scene rows do the same through the physics service on scene objects, as the game does:
// people are objects with colliders, walked by a movement service, synced by the physics service
// in the frame, and queried from a frame tick. Their last argument is how the people stand:
// spheres at the top of the scene, or capsules under a parent as the game's people stand under
// their root, the parent still or drifting every frame.

#include "platform/core/world.h"
#include "platform/physics/broad_phase.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <time.h>
#include <unordered_map>
#include <vector>

#ifdef THRONG_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

using throng::physics::BroadPhase;
using throng::physics::ColliderId;
using throng::physics::Sphere;

constexpr float kPersonRadius = 0.5f;
constexpr float kHalfArea = 100.0f;
constexpr float kWalkSpeed = 3.5f;     // units/s
constexpr float kFrame = 1.0f / 60.0f; // s

// People walking straight lines, turning back at the edge of the area.
struct Crowd {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> velocities;

    explicit Crowd(int count) {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> coordinate(-kHalfArea, kHalfArea);
        std::uniform_real_distribution<float> heading(0.0f, 6.2831853f);
        for (int i = 0; i < count; ++i) {
            positions.emplace_back(coordinate(random), kPersonRadius, coordinate(random));
            const float angle = heading(random);
            velocities.emplace_back(std::cos(angle) * kWalkSpeed, 0.0f, std::sin(angle) * kWalkSpeed);
        }
    }

    void walk(float seconds) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            glm::vec3& p = positions[i];
            glm::vec3& v = velocities[i];
            p += v * seconds;
            if (std::abs(p.x) > kHalfArea) v.x = -v.x;
            if (std::abs(p.z) > kHalfArea) v.z = -v.z;
        }
    }
};

BroadPhase makeGrid(const Crowd& crowd) {
    BroadPhase grid({{-kHalfArea, -kHalfArea}, {kHalfArea, kHalfArea}, 2.0f});
    for (const glm::vec3& p : crowd.positions)
        grid.add(Sphere{p, kPersonRadius});
    return grid;
}

void moveGrid(BroadPhase& grid, const Crowd& crowd) {
    for (std::size_t i = 0; i < crowd.positions.size(); ++i)
        grid.setShape(ColliderId(i), Sphere{crowd.positions[i], kPersonRadius});
}

benchmark::Counter perItem(double items) {
    return benchmark::Counter(items,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The walking alone, to read the update figures against.
void CrowdWalkOnly(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    for (auto _ : state) {
        crowd.walk(kFrame);
        benchmark::DoNotOptimize(crowd.positions.data());
    }
    state.counters["per_collider"] = perItem(double(state.range(0)));
}

void UpdateThrong(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    BroadPhase grid = makeGrid(crowd);
    for (auto _ : state) {
        crowd.walk(kFrame);
        moveGrid(grid, crowd);
        benchmark::ClobberMemory();
    }
    state.counters["per_collider"] = perItem(double(state.range(0)));
}

// One iteration is one query around one person; the crowd walks a frame after everyone has asked.
template <typename World>
void runQueries(benchmark::State& state, Crowd& crowd, World& world, float radius) {
    const std::size_t count = crowd.positions.size();
    std::vector<typename World::Hit> hits;
    std::size_t next = 0;
    std::size_t total = 0;
    for (auto _ : state) {
        world.query(crowd.positions[next], radius, hits);
        total += hits.size();
        benchmark::DoNotOptimize(hits.data());
        if (++next == count) {
            next = 0;
            state.PauseTiming();
            crowd.walk(kFrame);
            world.update(crowd);
            state.ResumeTiming();
        }
    }
    state.counters["per_query"] = perItem(1.0);
    state.counters["hits"] = benchmark::Counter(double(total) / double(state.iterations()));
}

struct ThrongWorld {
    using Hit = ColliderId;
    BroadPhase grid;
    explicit ThrongWorld(const Crowd& crowd) : grid(makeGrid(crowd)) {}
    void update(const Crowd& crowd) { moveGrid(grid, crowd); }
    void query(const glm::vec3& at, float radius, std::vector<ColliderId>& hits) const {
        grid.overlapSphere({at, radius}, hits);
    }
};

void QueryThrong(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    ThrongWorld world(crowd);
    runQueries(state, crowd, world, float(state.range(1)));
}

// A whole frame on the bare grid: everyone walks, the grid follows, everyone asks once (radius 1).
void FrameThrong(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    ThrongWorld world(crowd);
    std::vector<ColliderId> hits;
    for (auto _ : state) {
        crowd.walk(kFrame);
        world.update(crowd);
        for (const glm::vec3& at : crowd.positions) {
            world.query(at, 1.0f, hits);
            benchmark::DoNotOptimize(hits.data());
        }
    }
    state.counters["per_person"] = perItem(double(state.range(0)));
}

// --- Through the physics service on scene objects ------------------------------------------

// How the people stand in the scene: spheres at the top of it, or as the game has them, capsules
// standing on the ground under one parent object, which stays put or drifts a little every frame
// (so every person's world placement changes through its parent).
enum class Layout { TopSpheres = 0, CapsulesStillParent = 1, CapsulesMovingParent = 2 };

constexpr const char* layoutName(Layout layout) {
    switch (layout) {
    case Layout::TopSpheres:
        return "spheres at the top";
    case Layout::CapsulesStillParent:
        return "capsules under a still parent";
    case Layout::CapsulesMovingParent:
        return "capsules under a moving parent";
    }
    return "";
}

// Walks the people in the movement step, as navigation does, before physics syncs.
class Walkers : public throng::Service {
public:
    std::vector<throng::SceneObject*> people;
    std::vector<glm::vec3> velocities;
    throng::SceneObject* parent = nullptr; // drifts when set
    int frames = 0;
    void move(throng::World&) override {
        // A drift back and forth that keeps the people within a hair of where they walk.
        if (parent) parent->localPosition.x = (++frames % 2) * 1e-3f;
        for (std::size_t i = 0; i < people.size(); ++i) {
            glm::vec3& p = people[i]->localPosition;
            glm::vec3& v = velocities[i];
            p += v * kFrame;
            if (std::abs(p.x) > kHalfArea) v.x = -v.x;
            if (std::abs(p.z) > kHalfArea) v.z = -v.z;
        }
    }
};

// Asks around every person once from a frame tick (radius 1), as contact checks do.
class ContactProbe : public throng::Component {
public:
    static constexpr const char* kindName = "BenchContactProbe";
    Walkers* walkers = nullptr;
    std::vector<throng::Collider*> hits;
    std::size_t hitCount = 0;
    void tick() override {
        throng::Physics& physics = world().service<throng::Physics>();
        for (const throng::SceneObject* person : walkers->people) {
            // At the height of a sphere person's centre, which a standing capsule also covers.
            const glm::vec3 at = person->position();
            physics.overlapSphere({at.x, kPersonRadius, at.z}, 1.0f, hits);
            hitCount += hits.size();
        }
    }
};

struct SceneWorld {
    using Hit = throng::Collider*;
    throng::World world;
    Walkers& walkers;
    throng::Physics& physics;

    SceneWorld(const Crowd& crowd, bool withColliders, Layout layout = Layout::TopSpheres)
        : walkers(world.addService(std::make_unique<Walkers>())), physics(world.service<throng::Physics>()) {
        throng::registerKinds<throng::SphereCollider, throng::CapsuleCollider, ContactProbe>();
        throng::PhysicsSettings settings;
        settings.grid = {{-kHalfArea, -kHalfArea}, {kHalfArea, kHalfArea}, 2.0f};
        physics.configure(settings);
        throng::SceneObject* parent = layout == Layout::TopSpheres ? nullptr : world.createObject("People");
        if (layout == Layout::CapsulesMovingParent) walkers.parent = parent;
        for (std::size_t i = 0; i < crowd.positions.size(); ++i) {
            throng::SceneObject* person = world.createObject("Person", parent);
            person->localPosition = crowd.positions[i];
            if (withColliders && layout == Layout::TopSpheres)
                person->add<throng::SphereCollider>()->radius = kPersonRadius;
            if (withColliders && layout != Layout::TopSpheres) {
                // The walkers' capsule, standing on the ground: its lowest point where the
                // sphere's is, so the same people meet.
                person->localPosition.y = 0.0f;
                auto* capsule = person->add<throng::CapsuleCollider>();
                capsule->radius = kPersonRadius;
                capsule->height = 1.8f;
                capsule->center = {0.0f, 0.9f, 0.0f};
            }
            walkers.people.push_back(person);
        }
        walkers.velocities = crowd.velocities;
        world.step(kFrame);
    }
    // Blocks of 18 x 18 buildings every 25 units under one parent, as the city generator lays
    // them out; the people walk through them, so about half the queries meet one.
    void addBuildings() {
        throng::registerKinds<throng::BoxCollider>();
        throng::SceneObject* city = world.createObject("City");
        for (float x = -kHalfArea + 12.5f; x < kHalfArea; x += 25.0f)
            for (float z = -kHalfArea + 12.5f; z < kHalfArea; z += 25.0f) {
                throng::SceneObject* building = world.createObject("Building", city);
                building->localPosition = {x, 5.0f, z};
                building->localScale = {18.0f, 10.0f, 18.0f};
                building->layer = 5;
                building->add<throng::BoxCollider>();
            }
        world.step(kFrame);
    }
    // Walks everyone to the crowd's places (the parent drifting, when it does) and syncs.
    void update(const Crowd& crowd) {
        if (walkers.parent) walkers.parent->localPosition.x = (++walkers.frames % 2) * 1e-3f;
        for (std::size_t i = 0; i < crowd.positions.size(); ++i) {
            const float standing = walkers.people[i]->localPosition.y;
            walkers.people[i]->localPosition = {crowd.positions[i].x, standing, crowd.positions[i].z};
        }
        physics.syncTransforms();
    }
    void query(const glm::vec3& at, float radius, std::vector<throng::Collider*>& hits) {
        physics.overlapSphere(at, radius, hits);
    }
};

// Frames of walking objects without colliders: what the Scene update rows are read against.
void SceneWalkOnly(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    SceneWorld scene(crowd, false);
    for (auto _ : state)
        scene.world.step(kFrame);
    state.counters["per_person"] = perItem(double(state.range(0)));
}

// Frames of walking people with colliders: the service syncs at frame start and after the walk.
// The second argument is the Layout. The colliders are switched off and on again in a shuffled
// order, as a match's comings and goings leave them, so the sync meets people in no order of
// their places in memory.
void UpdateScene(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    SceneWorld scene(crowd, true, Layout(state.range(1)));
    std::vector<throng::Collider*> colliders;
    for (throng::SceneObject* person : scene.walkers.people)
        colliders.push_back(person->get<throng::Collider>());
    std::shuffle(colliders.begin(), colliders.end(), std::mt19937(99));
    for (throng::Collider* collider : colliders)
        collider->setEnabled(false);
    for (throng::Collider* collider : colliders)
        collider->setEnabled(true);
    scene.world.step(kFrame);
    for (auto _ : state)
        scene.world.step(kFrame);
    state.counters["per_person"] = perItem(double(state.range(0)));
    state.counters["bytes_per_collider"] =
        double(scene.physics.memoryBytes()) / double(state.range(0)) + double(sizeof(throng::SphereCollider));
}

// The third argument is the Layout; the queries stand at a sphere person's centre height, which
// a standing capsule also covers.
void QueryScene(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    const auto layout = Layout(state.range(2));
    SceneWorld scene(crowd, true, layout);
    scene.update(crowd);
    runQueries(state, crowd, scene, float(state.range(1)));
    state.SetLabel(layoutName(layout));
}

// Whole frames: walk, sync, and one radius-1 query per person from a frame tick. The third
// argument is the Layout.
void FrameScene(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    const auto layout = Layout(state.range(2));
    SceneWorld scene(crowd, true, layout);
    if (state.range(1) != 0) scene.addBuildings();
    ContactProbe* probe = scene.world.createObject("Probe")->add<ContactProbe>();
    probe->walkers = &scene.walkers;
    for (auto _ : state)
        scene.world.step(kFrame);
    state.SetLabel(layoutName(layout));
    state.counters["per_person"] = perItem(double(state.range(0)));
    state.counters["hits"] =
        benchmark::Counter(double(probe->hitCount) / double(state.iterations()) / double(state.range(0)));
}

// Through the service, every person must find the same people as on the bare grid.
void compareSceneHits() {
    for (const int count : {1000, 10000}) {
        Crowd crowd(count);
        ThrongWorld bare(crowd);
        SceneWorld scene(crowd, true);
        std::unordered_map<const throng::Collider*, ColliderId> ids;
        for (std::size_t i = 0; i < scene.walkers.people.size(); ++i)
            ids[scene.walkers.people[i]->get<throng::SphereCollider>()] = ColliderId(i);
        for (int frame = 0; frame < 120; ++frame)
            crowd.walk(kFrame);
        bare.update(crowd);
        scene.update(crowd);
        std::vector<ColliderId> bareHits;
        std::vector<throng::Collider*> sceneHits;
        std::vector<ColliderId> sceneIds;
        int differing = 0;
        for (const glm::vec3& at : crowd.positions) {
            bare.query(at, 1.0f, bareHits);
            scene.query(at, 1.0f, sceneHits);
            sceneIds.clear();
            for (const throng::Collider* hit : sceneHits)
                sceneIds.push_back(ids.at(hit));
            differing += sceneIds != bareHits;
        }
        std::printf("hit sets through the service, %d colliders, radius 1: %s (%d differ)\n", count,
                    differing == 0 ? "identical to the bare grid" : "DIFFERENT", differing);
    }
}

BENCHMARK(FrameThrong)->Arg(1000)->Arg(10000);
BENCHMARK(SceneWalkOnly)->Arg(1000)->Arg(10000);
BENCHMARK(UpdateScene)->Args({1000, 0})->Args({10000, 0})->Args({10000, 2});
BENCHMARK(QueryScene)
    ->Args({1000, 1, 0})
    ->Args({1000, 2, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 2, 0})
    ->Args({1000, 1, 2})
    ->Args({10000, 1, 2});
// The second argument adds 64 buildings the queries also find.
BENCHMARK(FrameScene)
    ->Args({1000, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({1000, 0, 1})
    ->Args({10000, 0, 1})
    ->Args({1000, 0, 2})
    ->Args({10000, 0, 2});

BENCHMARK(CrowdWalkOnly)->Arg(1000)->Arg(10000);
BENCHMARK(UpdateThrong)->Arg(1000)->Arg(10000);
BENCHMARK(QueryThrong)->Args({1000, 1})->Args({1000, 2})->Args({10000, 1})->Args({10000, 2});

#ifdef THRONG_HAVE_BULLET

// Bullet's collision world on its dynamic AABB tree, with sphere shapes and contact tests.
struct BulletWorld {
    using Hit = ColliderId;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    btSphereShape personShape{kPersonRadius};
    std::vector<btCollisionObject> people;

    struct Collect : btCollisionWorld::ContactResultCallback {
        std::vector<ColliderId>* hits = nullptr;
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper* other, int, int) override {
            hits->push_back(ColliderId(other->getCollisionObject()->getUserIndex()));
            return 0;
        }
    };

    explicit BulletWorld(const Crowd& crowd) : people(crowd.positions.size()) {
        probe.setCollisionShape(&probeShape);
        probe.getWorldTransform().setIdentity();
        for (std::size_t i = 0; i < people.size(); ++i) {
            btCollisionObject& person = people[i];
            person.setCollisionShape(&personShape);
            person.setUserIndex(int(i));
            person.getWorldTransform().setIdentity();
            const glm::vec3& p = crowd.positions[i];
            person.getWorldTransform().setOrigin({p.x, p.y, p.z});
            world.addCollisionObject(&person);
        }
    }
    ~BulletWorld() {
        for (btCollisionObject& person : people)
            world.removeCollisionObject(&person);
    }

    void update(const Crowd& crowd) {
        for (std::size_t i = 0; i < people.size(); ++i) {
            const glm::vec3& p = crowd.positions[i];
            people[i].getWorldTransform().setOrigin({p.x, p.y, p.z});
        }
        world.updateAabbs();
    }

    // One probe for every query, as a caller asking many would keep it: its making is no part
    // of the query's cost.
    btSphereShape probeShape{1.0f};
    btCollisionObject probe;

    void query(const glm::vec3& at, float radius, std::vector<ColliderId>& hits) {
        hits.clear();
        if (probeShape.getRadius() != radius) probeShape.setUnscaledRadius(radius);
        probe.getWorldTransform().setOrigin({at.x, at.y, at.z});
        Collect collect;
        collect.hits = &hits;
        world.contactTest(&probe, collect);
        // Same answer shape as ours: each collider once, in id order.
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    }
};

// Bullet's broad phase alone: the people whose boxes meet the query sphere's box, with no exact
// test. A lower bound for any query built on its tree, and so a second reference.
struct BulletBroadPhase : BulletWorld {
    struct Collect : btBroadphaseAabbCallback {
        std::vector<ColliderId>* hits = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            hits->push_back(
                ColliderId(static_cast<const btCollisionObject*>(proxy->m_clientObject)->getUserIndex()));
            return true;
        }
    };

    using BulletWorld::BulletWorld;

    void query(const glm::vec3& at, float radius, std::vector<ColliderId>& hits) {
        hits.clear();
        Collect collect;
        collect.hits = &hits;
        broadphase.aabbTest({at.x - radius, at.y - radius, at.z - radius},
                            {at.x + radius, at.y + radius, at.z + radius}, collect);
        std::sort(hits.begin(), hits.end());
    }
};

void UpdateBullet(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    BulletWorld world(crowd);
    for (auto _ : state) {
        crowd.walk(kFrame);
        world.update(crowd);
        benchmark::ClobberMemory();
    }
    state.counters["per_collider"] = perItem(double(state.range(0)));
}

void QueryBullet(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    BulletWorld world(crowd);
    runQueries(state, crowd, world, float(state.range(1)));
}

void QueryBulletBroad(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    BulletBroadPhase world(crowd);
    runQueries(state, crowd, world, float(state.range(1)));
}

// Both worlds after a few seconds of walking must find the same people around every person.
void compareHitSets() {
    for (const int count : {1000, 10000}) {
        Crowd crowd(count);
        ThrongWorld ours(crowd);
        BulletWorld reference(crowd);
        for (int frame = 0; frame < 120; ++frame)
            crowd.walk(kFrame);
        ours.update(crowd);
        reference.update(crowd);
        std::vector<ColliderId> ourHits;
        std::vector<ColliderId> referenceHits;
        for (const float radius : {1.0f, 2.0f}) {
            int differing = 0;
            std::size_t hitCount = 0;
            for (const glm::vec3& at : crowd.positions) {
                ours.query(at, radius, ourHits);
                reference.query(at, radius, referenceHits);
                differing += ourHits != referenceHits;
                hitCount += ourHits.size();
            }
            std::printf("hit sets, %d colliders, radius %.0f: %s (%d queries, %zu hits, %d differ)\n", count,
                        double(radius), differing == 0 ? "identical" : "DIFFERENT", count, hitCount,
                        differing);
        }
    }
}

void FrameBullet(benchmark::State& state) {
    Crowd crowd(int(state.range(0)));
    BulletWorld world(crowd);
    std::vector<ColliderId> hits;
    for (auto _ : state) {
        crowd.walk(kFrame);
        world.update(crowd);
        for (const glm::vec3& at : crowd.positions) {
            world.query(at, 1.0f, hits);
            benchmark::DoNotOptimize(hits.data());
        }
    }
    state.counters["per_person"] = perItem(double(state.range(0)));
}

// The ratios the targets are read from, measured side by side. Every side answers the same
// radius-1 queries around every person of one crowd walking the same frames: the service with
// spheres at the top of the scene and with capsules under a moving parent, the bare grid, and
// Bullet's contactTest and its broad phase alone, each on a tree of its own. A round walks a frame and brings
// every side up to date, then times every side's queries around everybody in processor time,
// slice by slice, the sides taking turns to go first at each slice, so that none always meets the
// caches as one particular other left them. The second argument is the slice: everybody (each
// side's tables warm from its own queries, as when one frame's contact checks run one after
// another), or a few hundred (each side's tables as cold as the others left them, as when other
// work runs between the checks; a spell of the machine running slower then falls on all sides
// alike). One iteration is one round; the counters are medians over the rounds, and the
// summary at the end gives each ratio's median with its range over the rounds.
enum RatioSide { SpheresSide, CapsulesSide, GridSide, ContactSide, BroadSide, kRatioSides };
constexpr const char* kRatioSideNames[kRatioSides] = {"service, spheres at the top",
                                                      "service, capsules under a moving parent", "bare grid",
                                                      "Bullet contactTest", "Bullet broad phase alone"};
std::vector<std::string> ratioSummary; // printed after the run

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

void QueryRatios(benchmark::State& state) {
    const int count = int(state.range(0));
    constexpr float kRadius = 1.0f;
    Crowd crowd(count);
    SceneWorld spheres(crowd, true, Layout::TopSpheres);
    SceneWorld capsules(crowd, true, Layout::CapsulesMovingParent);
    ThrongWorld grid(crowd);
    // Two trees, as the service has two worlds: one side's queries must not warm the other's.
    BulletWorld bullet(crowd);
    BulletBroadPhase bulletBroad(crowd);
    std::vector<throng::Collider*> sceneHits;
    std::vector<ColliderId> idHits;
    std::array<std::size_t, kRatioSides> hitCounts{};
    // Seconds spent on the queries around people first..last-1.
    const auto sweep = [&](RatioSide side, std::size_t first, std::size_t last) {
        std::size_t hits = 0;
        const double start = threadSeconds();
        for (std::size_t person = first; person < last; ++person) {
            const glm::vec3& at = crowd.positions[person];
            switch (side) {
            case SpheresSide:
                spheres.query(at, kRadius, sceneHits);
                hits += sceneHits.size();
                break;
            case CapsulesSide:
                capsules.query(at, kRadius, sceneHits);
                hits += sceneHits.size();
                break;
            case GridSide:
                grid.query(at, kRadius, idHits);
                hits += idHits.size();
                break;
            case ContactSide:
                bullet.query(at, kRadius, idHits);
                hits += idHits.size();
                break;
            case BroadSide:
                bulletBroad.query(at, kRadius, idHits);
                hits += idHits.size();
                break;
            case kRatioSides:
                break;
            }
        }
        hitCounts[side] += hits;
        return threadSeconds() - start;
    };
    const auto update = [&] {
        crowd.walk(kFrame);
        spheres.update(crowd);
        capsules.update(crowd);
        grid.update(crowd);
        bullet.update(crowd);
        bulletBroad.update(crowd);
    };
    const auto slice = std::size_t(state.range(1));
    const auto playRound = [&](std::size_t round) {
        std::array<double, kRatioSides> seconds{};
        hitCounts = {};
        for (std::size_t first = 0, turns = round; first < crowd.positions.size(); first += slice, ++turns) {
            const std::size_t last = std::min(first + slice, crowd.positions.size());
            for (std::size_t turn = 0; turn < kRatioSides; ++turn) {
                const auto side = RatioSide((turns + turn) % kRatioSides);
                seconds[side] += sweep(side, first, last);
            }
        }
        return seconds;
    };
    update();
    playRound(0); // every side's tables touched once before the first round
    std::array<std::vector<double>, kRatioSides> perQuery;
    std::size_t round = 0;
    for (auto _ : state) {
        update();
        const std::array<double, kRatioSides> seconds = playRound(round);
        for (int side = 0; side < kRatioSides; ++side)
            perQuery[side].push_back(seconds[side] / double(count));
        ++round;
    }
    const char* shortNames[kRatioSides] = {"spheres_ns", "capsules_ns", "grid_ns", "contact_ns", "broad_ns"};
    for (int side = 0; side < kRatioSides; ++side)
        state.counters[shortNames[side]] = medianOf(perQuery[side]) * 1e9;
    // The last round's hits: the service's spheres and Bullet's contacts are exactly the bare
    // grid's; the capsules stand a drift of the parent away, Bullet's boxes reach further.
    char hitsLine[256];
    std::snprintf(
        hitsLine, sizeof hitsLine,
        "ratio at %5d people, slices of %5zu, hits of the last round: %zu spheres, %zu capsules, %zu "
        "bare grid, %zu contactTest, %zu broad phase (%s)",
        count, slice, hitCounts[SpheresSide], hitCounts[CapsulesSide], hitCounts[GridSide],
        hitCounts[ContactSide], hitCounts[BroadSide],
        hitCounts[SpheresSide] == hitCounts[GridSide] && hitCounts[ContactSide] == hitCounts[GridSide]
            ? "spheres and contacts as the grid's"
            : "DIFFERENT");
    ratioSummary.push_back(hitsLine);
    for (const RatioSide ours : {SpheresSide, CapsulesSide, GridSide})
        for (const RatioSide reference : {ContactSide, BroadSide}) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < round; ++i)
                ratios.push_back(perQuery[ours][i] / perQuery[reference][i]);
            const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
            char line[256];
            std::snprintf(
                line, sizeof line,
                "ratio at %5d people, slices of %5zu, %zu rounds: %-40s / %-24s = %.2f (%.2f-%.2f); "
                "%.0f / %.0f ns",
                count, slice, round, kRatioSideNames[ours], kRatioSideNames[reference], medianOf(ratios),
                *least, *most, medianOf(perQuery[ours]) * 1e9, medianOf(perQuery[reference]) * 1e9);
            ratioSummary.push_back(line);
        }
}

BENCHMARK(QueryRatios)
    ->Args({1000, 1000})
    ->Args({1000, 250})
    ->Args({10000, 10000})
    ->Args({10000, 250})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(UpdateBullet)->Arg(1000)->Arg(10000);
BENCHMARK(FrameBullet)->Arg(1000)->Arg(10000);
BENCHMARK(QueryBullet)->Args({1000, 1})->Args({1000, 2})->Args({10000, 1})->Args({10000, 2});
BENCHMARK(QueryBulletBroad)->Args({1000, 1})->Args({1000, 2})->Args({10000, 1})->Args({10000, 2});

#endif

// Prints as usual and keeps each run's cost per item for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the run; without, the single run does.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            for (const char* counter : {"per_collider", "per_query", "per_person"}) {
                const auto found = run.counters.find(counter);
                if (found != run.counters.end()) costs[run.run_name.str()] = found->second.value;
            }
            const auto bytes = run.counters.find("bytes_per_collider");
            if (bytes != run.counters.end()) memory[run.run_name.str()] = bytes->second.value;
        }
    }
    std::map<std::string, double> costs;  // seconds per item
    std::map<std::string, double> memory; // bytes per collider
};

// "QueryBullet/1000/1" -> "QueryScene/1000/1"
std::string renamed(const std::string& name, const std::string& from, const std::string& to) {
    std::string result = name;
    const std::size_t at = result.find(from);
    if (at != std::string::npos) result.replace(at, from.size(), to);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef THRONG_HAVE_BULLET
    compareHitSets();
#endif
    compareSceneHits();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The scene frames carry buildings and layout arguments the others lack: "FrameScene/1000/0/0"
    // stands beside "FrameThrong/1000".
    const auto costOf = [&](const std::string& name) {
        // Beyond the people count, a scene row's arguments say buildings and layout.
        const std::size_t count = name.find('/');
        const std::size_t extra = count == std::string::npos ? count : name.find('/', count + 1);
        const std::string countOnly = name.substr(0, extra);
        for (const std::string& candidate : {name, name + "/0", name + "/0/0", countOnly}) {
            const auto found = reporter.costs.find(candidate);
            if (found != reporter.costs.end()) return found->second;
        }
        return 0.0;
    };
    for (const auto& [name, cost] : reporter.costs) {
        const bool update = name.rfind("Update", 0) == 0;
        const bool frame = name.rfind("Frame", 0) == 0;
        if (!update && !frame && name.rfind("Query", 0) != 0) continue;
        std::printf("%-26s %8.1f ns per %s", name.c_str(), cost * 1e9,
                    frame    ? "person and frame"
                    : update ? "collider"
                             : "query");
        for (const char* reference : {"BulletBroad", "Bullet"}) {
            if (name.find(reference) == std::string::npos) continue;
            if (const double ours = costOf(renamed(name, reference, "Throng")); ours > 0)
                std::printf("   %s / Throng = %.1f", reference, cost / ours);
            if (const double scene = costOf(renamed(name, reference, "Scene")); scene > 0)
                std::printf("   %s / Scene = %.1f", reference, cost / scene);
            // The service's people as the game has them: capsules under a moving parent.
            if (const double capsules = costOf(renamed(name, reference, "Scene") + "/2"); capsules > 0)
                std::printf("   %s / Scene capsules = %.1f", reference, cost / capsules);
            break;
        }
        if (name.find("Scene") != std::string::npos) {
            // A query row's last argument is the layout, which the bare grid lacks.
            const std::string bareName = renamed(name, "Scene", "Throng");
            const bool layoutArgument = name.rfind("QueryScene", 0) == 0;
            if (const double bare =
                    costOf(layoutArgument ? bareName.substr(0, bareName.rfind('/')) : bareName);
                bare > 0)
                std::printf("   Scene / Throng = %.2f", cost / bare);
        }
        std::printf("\n");
    }
    // The service's own share of a frame: the scene update less the same frame without colliders.
    for (const char* row : {"1000/0", "10000/0", "10000/2"}) {
        const std::string name = row;
        const double update = costOf("UpdateScene/" + name);
        const double walk = costOf("SceneWalkOnly/" + name.substr(0, name.find('/')));
        if (update > 0 && walk > 0)
            std::printf("sync through the service, %-7s (people/layout): %6.1f ns per person and frame\n",
                        row, (update - walk) * 1e9);
    }
    for (const std::string& line : ratioSummary)
        std::printf("%s\n", line.c_str());
    for (const auto& [name, bytes] : reporter.memory)
        std::printf(
            "%-26s %8.0f bytes per collider: %zu in the component, the rest in the service and its grid\n",
            name.c_str(), bytes, sizeof(throng::SphereCollider));
    benchmark::Shutdown();
    return 0;
}
