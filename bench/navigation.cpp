// Navigation agents on the generated city: our movement step beside Detour's crowd run raw with
// the avoidance settings of Detour's own demo (high quality), on the same streets, starts and
// destinations. Printed per agent per frame, with how many agents overlap and how many trips
// they finish.

#include "platform/nav/navigation.h"

#include "platform/core/world.h"
#include "platform/nav/city.h"
#include "platform/nav/nav_agent.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace throng;

// Walks crowds across one generated city and measures simulated frames, once through a Detour
// crowd driven directly and once through Navigation inside a World. Both take geometry, start
// points and destinations from the lazily built scenario(), run untimed warm-up frames, then add
// up time, trips, waiting agents and overlaps in a Tally that report() turns into counters. A
// replacement Detour allocator keeps a running byte count, read before and after setup to get
// memory per agent, so main has to install it before anything else runs. Two smaller benchmarks
// time single nearest-point searches on the same city.
constexpr float kRadius = 0.4f;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kArrived = 1.0f; // m; closer than this to its destination, an agent gets the next one

// --- Detour's memory, counted ----------------------------------------------------------------

std::atomic<long long> detourBytes{0};

// Puts a 16-byte header before the block and stores the requested size in it, because Detour's
// free callback receives only a pointer. Sixteen bytes rather than sizeof(size_t) keep the
// returned address on a 16-byte boundary whenever malloc's is. The header itself isn't counted.
void* countingAlloc(size_t size, dtAllocHint) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + 16));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    detourBytes += (long long)size;
    return block + 16;
}

// Steps back over the header to recover the size. The pointer must have come from countingAlloc; a
// block from Detour's default allocator has no header, and both the count and the free would go
// wrong.
void countingFree(void* p) {
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - 16;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    detourBytes -= (long long)size;
    std::free(block);
}

// --- The scenario ----------------------------------------------------------------------------

struct Scenario {
    CityGeometry city;
    NavGeometry geometry;
    std::vector<unsigned char> meshBytes;
    std::vector<glm::vec3> streetPoints; // starts first, then destinations in turn
};

// The function-local static is built on the first call and then shared, so each benchmark sees the
// same city and points, and the first caller pays for building them. Callers fetch it before their
// timed loops.
const Scenario& scenario() {
    static const Scenario s = [] {
        Scenario sc;
        sc.city = generateCity(CityParams{});
        sc.geometry = sc.city.navGeometry();
        sc.meshBytes = buildNavMeshData(sc.geometry, NavBuildSettings{}).bytes;
        // A fixed seed makes the point list the same on every run.
        std::uint64_t state = 12345;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits scaled by 2^-53 give a double in [0, 1); narrowing to float can
            // still round the largest values up to 1.
            return float(double(state >> 11) * 0x1.0p-53);
        };
        // Draws are rejected until 40000 land on a street. The largest crowd takes 10000 as starts
        // and 10000 as first destinations, leaving 20000 before the list wraps.
        while (sc.streetPoints.size() < 40000) {
            const glm::vec2 p{next() * sc.city.groundSize.x, next() * sc.city.groundSize.y};
            // The plan's second coordinate becomes z, as the ground lies in the xz plane.
            if (sc.city.isOnStreet(p, 1.0f)) sc.streetPoints.push_back({p.x, 0.0f, p.y});
        }
        return sc;
    }();
    return s;
}

// Hands out street points in order, beginning just past the starts: with 200 agents, agent 0
// starts at point 0 and first heads for point 200. The agent count must be below the number of
// points, since take() reads before it wraps. After the last point it goes back to index 0 and
// reuses the starts.
struct Destinations {
    std::size_t next;
    explicit Destinations(std::size_t agents) : next(agents) {}
    glm::vec3 take() {
        const auto& points = scenario().streetPoints;
        const glm::vec3 p = points[next];
        next = next + 1 < points.size() ? next + 1 : 0;
        return p;
    }
};

// Pairs of agents closer than two radii, on a grid of cells two radii wide.
int overlappingPairs(const std::vector<glm::vec2>& positions) {
    constexpr float cell = 2 * kRadius;
    // 200 / 0.8 gives 250 cells, and two more leave room at the far edge.
    constexpr int side = int(200 / cell) + 2;
    // Each cell is a linked list held in two arrays: heads has a cell's newest agent, nexts the
    // agent added before it, and -1 ends the list. Being static, they keep their memory between
    // frames. Only heads needs clearing, because the fill below writes every entry of nexts.
    static std::vector<int> heads, nexts;
    heads.assign(std::size_t(side * side), -1);
    nexts.resize(positions.size());
    // Clamping puts positions outside the grid into its edge cells, so they are still counted and
    // never index out of range.
    auto cellOf = [](float v) { return std::clamp(int(v / cell), 0, side - 1); };
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int c = cellOf(positions[i].y) * side + cellOf(positions[i].x);
        nexts[i] = heads[std::size_t(c)];
        heads[std::size_t(c)] = int(i);
    }
    int pairs = 0;
    // A cell is as wide as the overlap distance, so the 3 x 3 block around an agent holds all its
    // partners. Agents at x = 0.7 and 0.9 fall in cells 0 and 1 and still meet. Requiring j > i
    // counts each pair once and skips the agent itself.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int cx = cellOf(positions[i].x), cz = cellOf(positions[i].y);
        for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, side - 1); ++z)
            for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, side - 1); ++x)
                for (int j = heads[std::size_t(z * side + x)]; j >= 0; j = nexts[std::size_t(j)])
                    if (std::size_t(j) > i && glm::distance(positions[i], positions[std::size_t(j)]) < cell)
                        ++pairs;
    }
    return pairs;
}

// Two or three simulated seconds at 60 frames per second, letting the agents leave their starts
// and the first path requests be worked on before timing begins.
int warmUpFrames(int agents) {
    return agents >= 10000 ? 120 : 180;
}

// What the timed frames add up to; counting overlaps is left out of the time.
struct Tally {
    double seconds = 0;
    double overlaps = 0;
    // Agents waiting for a path, summed over frames; report() divides by frames and agents.
    double pending = 0;
    long long trips = 0;
};

template <class Frame>
void timedFrame(Tally& tally, Frame&& frame) {
    // Wall time around the frame alone, so the cost of pausing and resuming the benchmark's own
    // timer stays out of us_per_agent.
    const auto start = std::chrono::steady_clock::now();
    frame();
    tally.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Detour's bytes for the city's mesh and one query object, to take out of per-agent figures.
long long meshAndQueryBytes() {
    static const long long bytes = [] {
        // Fetched before the count is read, so anything allocated through Detour while building
        // the scenario stays out of the difference.
        const Scenario& sc = scenario();
        const long long before = detourBytes;
        auto* data = static_cast<unsigned char*>(dtAlloc(int(sc.meshBytes.size()), DT_ALLOC_PERM));
        std::memcpy(data, sc.meshBytes.data(), sc.meshBytes.size());
        dtNavMesh* mesh = dtAllocNavMesh();
        // DT_TILE_FREE_DATA hands the buffer to the mesh, which releases it through dtFree. That
        // is why the bytes are copied into dtAlloc memory and not freed here.
        mesh->init(data, int(sc.meshBytes.size()), DT_TILE_FREE_DATA);
        dtNavMeshQuery* query = dtAllocNavMeshQuery();
        query->init(mesh, 2048);
        // Read while both objects are alive; freeing them afterwards brings the running count back
        // to where it was.
        const long long used = detourBytes - before;
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        return used;
    }();
    return bytes;
}

// One iteration is one frame, so sums are divided by iterations. Trips are per simulated minute,
// not per minute of wall time: 100 trips by 200 agents in 600 frames (10 s, a sixth of a minute)
// give 3 trips per agent and minute.
void report(benchmark::State& state, int agents, const Tally& t, double bytesPerAgent) {
    const double frames = double(state.iterations());
    state.counters["us_per_agent"] = t.seconds * 1e6 / frames / agents;
    state.counters["overlaps"] = t.overlaps / frames;
    state.counters["pending_pct"] = 100.0 * t.pending / frames / agents;
    state.counters["trips_per_min"] = double(t.trips) / agents / (frames * kFrame / 60.0);
    state.counters["bytes_per_agent"] = bytesPerAgent;
}

// --- Detour's crowd, raw, with its demo's settings ------------------------------------------

void setUpDemoAvoidance(dtCrowd& crowd) {
    // Starts from the values the crowd's init put in slot 0 and changes only four fields, so the
    // remaining weights keep Detour's defaults. Call it after init, which would otherwise
    // overwrite these slots.
    dtObstacleAvoidanceParams params = *crowd.getObstacleAvoidanceParams(0);
    // One row per slot: divisions, rings, depth.
    const unsigned char qualities[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    for (int i = 0; i < 4; ++i) {
        params.velBias = 0.5f;
        params.adaptiveDivs = qualities[i][0];
        params.adaptiveRings = qualities[i][1];
        params.adaptiveDepth = qualities[i][2];
        crowd.setObstacleAvoidanceParams(i, &params);
    }
}

void BM_DetourCrowdDemoSettings(benchmark::State& state) {
    const int agents = int(state.range(0));
    const Scenario& sc = scenario();
    const long long shared = meshAndQueryBytes();
    const long long bytesBefore = detourBytes;
    auto* data = static_cast<unsigned char*>(dtAlloc(int(sc.meshBytes.size()), DT_ALLOC_PERM));
    std::memcpy(data, sc.meshBytes.data(), sc.meshBytes.size());
    dtNavMesh* mesh = dtAllocNavMesh();
    mesh->init(data, int(sc.meshBytes.size()), DT_TILE_FREE_DATA);
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(mesh, 2048);
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(agents, kRadius, mesh);
    setUpDemoAvoidance(*crowd);

    dtCrowdAgentParams params{};
    params.radius = kRadius;
    params.height = 2.0f;
    params.maxAcceleration = 8.0f;
    params.maxSpeed = 3.5f;
    params.collisionQueryRange = kRadius * 12.0f;
    params.pathOptimizationRange = kRadius * 30.0f;
    params.separationWeight = 2.0f;
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                         DT_CROWD_OBSTACLE_AVOIDANCE;
    // Picks the last slot filled by setUpDemoAvoidance, {7, 3, 3}.
    params.obstacleAvoidanceType = 3;

    Destinations destinations{std::size_t(agents)};
    const float* extents = crowd->getQueryHalfExtents();
    // Snaps a point to the mesh before requesting it, since a move target needs a polygon
    // reference. If no polygon lies within the extents, ref stays 0 and nothing is requested; an
    // agent left without a target is offered the next point by the frame below.
    auto headFor = [&](int i, const glm::vec3& p) {
        dtPolyRef ref = 0;
        float nearest[3];
        // Filter 0 is also the one the agents walk with, because the zeroed params leave their
        // filter type at 0.
        query->findNearestPoly(&p.x, extents, crowd->getFilter(0), &ref, nearest);
        if (ref) crowd->requestMoveTarget(i, ref, nearest);
    };
    for (int i = 0; i < agents; ++i) {
        // A fresh crowd fills its slots from 0 and was sized for exactly this many agents, so
        // index equals i. The frame relies on that when it loops over getAgent(i).
        const int index = crowd->addAgent(&sc.streetPoints[std::size_t(i)].x, &params);
        headFor(index, destinations.take());
    }
    // Taken after all agents and first requests are in but before any update, so it shows the
    // memory set up in advance, without mesh and query.
    const long long crowdBytes = detourBytes - bytesBefore - shared;
    Tally tally;
    auto frame = [&] {
        crowd->update(kFrame, nullptr);
        for (int i = 0; i < agents; ++i) {
            const dtCrowdAgent* ag = crowd->getAgent(i);
            // Arrival counts only once the target is valid; an agent whose new path is still being
            // found is left alone. The distance ignores height.
            const bool done = ag->targetState == DT_CROWDAGENT_TARGET_VALID &&
                              dtVdist2D(ag->npos, ag->targetPos) < kArrived;
            if (done || ag->targetState == DT_CROWDAGENT_TARGET_FAILED ||
                ag->targetState == DT_CROWDAGENT_TARGET_NONE) {
                // Adds 1 for an arrival and 0 when the target failed or was missing, though either
                // way a new destination follows.
                tally.trips += done;
                headFor(i, destinations.take());
            }
        }
    };
    for (int f = 0; f < warmUpFrames(agents); ++f)
        frame();

    // Drops the warm-up's trips. The frame lambda holds this same object by reference, so it must
    // be reset in place.
    tally = {};
    std::vector<glm::vec2> positions(static_cast<std::size_t>(agents));
    for (auto _ : state) {
        timedFrame(tally, frame);
        state.PauseTiming();
        for (int i = 0; i < agents; ++i) {
            const dtCrowdAgent* ag = crowd->getAgent(i);
            positions[std::size_t(i)] = {ag->npos[0], ag->npos[2]};
            // Relies on the order of Detour's enum: requesting, waiting for the queue and waiting
            // for the path are consecutive values.
            tally.pending += ag->targetState >= DT_CROWDAGENT_TARGET_REQUESTING &&
                             ag->targetState <= DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
        }
        tally.overlaps += overlappingPairs(positions);
        state.ResumeTiming();
    }
    report(state, agents, tally, double(crowdBytes) / agents);
    state.counters["mesh_kb"] = double(shared) / 1024.0;
    // The crowd and the query both point into the mesh, so the mesh goes last.
    dtFreeCrowd(crowd);
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
}

// --- Our navigation step ---------------------------------------------------------------------

struct Variant {
    const char* name;
    NavCrowdSettings settings;
};

// Applies a change to default settings, so each variant spells out only what differs from the
// tuned defaults.
NavCrowdSettings with(void (*change)(NavCrowdSettings&)) {
    NavCrowdSettings s;
    change(s);
    return s;
}

// The tuned defaults first; the others show what each choice buys.
const Variant variants[] = {
    {"tuned defaults", NavCrowdSettings{}},
    {"demo's high avoidance on our paths", with([](NavCrowdSettings& s) {
         s.avoidance = NavAvoidance::High;
         s.separation = false;
         s.personalSpace = 1.0f;
         s.collisionQueryRange = 12.0f;
     })},
    {"no personal space", with([](NavCrowdSettings& s) { s.personalSpace = 1.0f; })},
    {"query range 2 radii", with([](NavCrowdSettings& s) { s.collisionQueryRange = 2.0f; })},
};

void BM_Navigation(benchmark::State& state) {
    const int agents = int(state.range(0));
    // The second argument is an index into variants; registerAll passes only valid ones.
    const Variant& variant = variants[state.range(1)];
    state.SetLabel(variant.name);
    const Scenario& sc = scenario();

    const long long shared = meshAndQueryBytes();
    const long long bytesBefore = detourBytes;
    World world;
    Navigation& nav = world.service<Navigation>();
    nav.cacheFolder = std::filesystem::temp_directory_path() / "throng-bench-nav";
    nav.build(sc.geometry);
    nav.setCrowdSettings(variant.settings);
    // Borrowed pointers: nothing here deletes the agents, and world, declared earlier, outlives
    // the vector.
    std::vector<NavAgent*> people;
    people.reserve(std::size_t(agents));
    Destinations destinations{std::size_t(agents)};
    for (int i = 0; i < agents; ++i) {
        SceneObject* o = world.createObject("Walker");
        o->setPosition(sc.streetPoints[std::size_t(i)]);
        NavAgent* a = o->add<NavAgent>();
        a->radius = kRadius;
        people.push_back(a);
    }
    // Destinations go out in creation order, so agent i gets the same first trip as in the Detour
    // run. Later trips depend on who arrives first.
    for (NavAgent* a : people)
        a->setDestination(destinations.take());
    const long long crowdBytes = detourBytes - bytesBefore - shared;

    Tally tally;
    // Looking for arrivals and setting new destinations belong to the timed work, as in the Detour
    // run.
    auto frame = [&] {
        world.step(kFrame);
        for (NavAgent* a : people) {
            const bool done = a->remainingDistance() < kArrived;
            // An invalid path gets a new destination without counting as a trip, so an agent isn't
            // stuck on an unreachable point.
            if (done || a->pathStatus() == NavPathStatus::Invalid) {
                tally.trips += done;
                a->setDestination(destinations.take());
            }
        }
    };
    for (int f = 0; f < warmUpFrames(agents); ++f)
        frame();

    tally = {};
    std::vector<glm::vec2> positions(static_cast<std::size_t>(agents));
    for (auto _ : state) {
        timedFrame(tally, frame);
        state.PauseTiming();
        for (std::size_t i = 0; i < people.size(); ++i) {
            const glm::vec3 p = people[i]->object().position();
            positions[i] = {p.x, p.z};
            tally.pending += people[i]->pathPending();
        }
        tally.overlaps += overlappingPairs(positions);
        state.ResumeTiming();
    }
    report(state, agents, tally, double(crowdBytes) / agents);
    state.counters["capacity"] = nav.crowdCapacity();
}

// The nearest mesh point within 5 m of places around the streets, as a member's destination is
// (a street point, up to 1 m off sideways and up or down): the service's own search beside
// Detour's findNearestPoly, which it answers to the bit. Per query.
std::vector<glm::vec3> nearbyPoints() {
    std::vector<glm::vec3> points;
    const auto& streets = scenario().streetPoints;
    for (std::size_t i = 0; i < 4096; ++i) {
        // The radius runs from 0 to 96/97, so no offset reaches a full metre.
        const float a = float(i) * 2.399963f, r = float(i % 97) / 97.0f;
        points.push_back(streets[i * 7 % streets.size()] + glm::vec3(r * std::cos(a), r * std::sin(a), 0));
    }
    return points;
}

void BM_NearestPoint(benchmark::State& state) {
    World world;
    Navigation& nav = world.service<Navigation>();
    nav.cacheFolder = std::filesystem::temp_directory_path() / "throng-bench-nav";
    nav.build(scenario().geometry);
    const std::vector<glm::vec3> points = nearbyPoints();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        // Summing the results and passing the total to DoNotOptimize keeps the searches from being
        // optimised away.
        found += nav.samplePosition(points[i], 5.0f).has_value();
        i = (i + 1) % points.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_DetourNearestPoint(benchmark::State& state) {
    const Scenario& sc = scenario();
    auto* data = static_cast<unsigned char*>(dtAlloc(int(sc.meshBytes.size()), DT_ALLOC_PERM));
    std::memcpy(data, sc.meshBytes.data(), sc.meshBytes.size());
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    mesh->init(data, int(sc.meshBytes.size()), DT_TILE_FREE_DATA);
    query->init(mesh, 2048);
    dtQueryFilter filter;
    filter.setIncludeFlags(1);
    const std::vector<glm::vec3> points = nearbyPoints();
    const float extents[3] = {5, 5, 5};
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        dtPolyRef ref = 0;
        glm::vec3 nearest = points[i];
        query->findNearestPoly(&points[i].x, extents, &filter, &ref, &nearest.x);
        // The search box reaches about 8.7 m at its corners, so the distance check narrows hits to
        // the 5 m used with samplePosition.
        found += ref && glm::distance(nearest, points[i]) <= 5.0f;
        i = (i + 1) % points.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
}

// Fixed frame counts, so rows with the same number of agents cover equal simulated time: 10 s, 5 s
// or 1 s as the crowd grows.
int framesFor(int agents) {
    return agents >= 10000 ? 60 : agents >= 1000 ? 300 : 600;
}

void registerAll() {
    benchmark::RegisterBenchmark("NearestPoint", BM_NearestPoint)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("DetourNearestPoint", BM_DetourNearestPoint)->Unit(benchmark::kNanosecond);
    // For each crowd size the Detour row is registered first, followed by one row per variant.
    for (int agents : {200, 1000, 10000}) {
        benchmark::RegisterBenchmark("DetourCrowdDemoSettings", BM_DetourCrowdDemoSettings)
            ->Arg(agents)
            ->ArgName("agents")
            ->Iterations(framesFor(agents))
            ->Unit(benchmark::kMillisecond);
        for (int v = 0; v < int(std::size(variants)); ++v)
            benchmark::RegisterBenchmark("Navigation", BM_Navigation)
                ->Args({agents, v})
                ->ArgNames({"agents", "variant"})
                ->Iterations(framesFor(agents))
                ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything allocates through Detour, so every byte is seen.
    dtAllocSetCustom(countingAlloc, countingFree);
    // Registration has to come before the run, which only sees benchmarks already registered.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
