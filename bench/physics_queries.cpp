// Broad-phase costs at crowd scale: spheres of radius 0.5 spread over a 200 x 200 area, every one
// moving every frame, then sphere queries around them (each person checking its contacts).
// When Bullet is available its dynamic-tree broad phase does the same work beside ours, the hit
// sets of both are compared once, and the cost ratios are printed at the end.

#include "physics/broad_phase.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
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
    std::vector<ColliderId> hits;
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

BENCHMARK(CrowdWalkOnly)->Arg(1000)->Arg(10000);
BENCHMARK(UpdateThrong)->Arg(1000)->Arg(10000);
BENCHMARK(QueryThrong)->Args({1000, 1})->Args({1000, 2})->Args({10000, 1})->Args({10000, 2});

#ifdef THRONG_HAVE_BULLET

// Bullet's collision world on its dynamic AABB tree, with sphere shapes and contact tests.
struct BulletWorld {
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

    void query(const glm::vec3& at, float radius, std::vector<ColliderId>& hits) {
        hits.clear();
        btSphereShape shape(radius);
        btCollisionObject probe;
        probe.setCollisionShape(&shape);
        probe.getWorldTransform().setIdentity();
        probe.getWorldTransform().setOrigin({at.x, at.y, at.z});
        Collect collect;
        collect.hits = &hits;
        world.contactTest(&probe, collect);
        // Same answer shape as ours: each collider once, in id order.
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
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

BENCHMARK(UpdateBullet)->Arg(1000)->Arg(10000);
BENCHMARK(QueryBullet)->Args({1000, 1})->Args({1000, 2})->Args({10000, 1})->Args({10000, 2});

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
            for (const char* counter : {"per_collider", "per_query"}) {
                const auto found = run.counters.find(counter);
                if (found != run.counters.end()) costs[run.run_name.str()] = found->second.value;
            }
        }
    }
    std::map<std::string, double> costs; // seconds per item
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef THRONG_HAVE_BULLET
    compareHitSets();
#endif
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, cost] : reporter.costs) {
        if (name.rfind("Update", 0) != 0 && name.rfind("Query", 0) != 0) continue;
        std::printf("%-26s %8.1f ns per %s", name.c_str(), cost * 1e9,
                    name.rfind("Update", 0) == 0 ? "collider" : "query");
        const std::size_t bullet = name.find("Bullet");
        if (bullet != std::string::npos) {
            std::string ours = name;
            ours.replace(bullet, 6, "Throng");
            const auto found = reporter.costs.find(ours);
            if (found != reporter.costs.end()) std::printf("   Bullet / Throng = %.1f", cost / found->second);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
