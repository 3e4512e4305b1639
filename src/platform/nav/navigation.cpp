#include "platform/nav/navigation.h"

#include "platform/core/codecs.h"
#include "platform/nav/nav_agent.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <glm/gtc/constants.hpp>
#include <glm/gtx/norm.hpp>

namespace throng {

namespace {

constexpr int kInitialCapacity = 64;
constexpr int kQueryNodes = 2048;
constexpr int kMaxPathPolys = 256;
constexpr int kMaxCorners = 64;             // a walk with more is planned again at the last one kept
constexpr float kArrivalTolerance = 0.05f;  // m
constexpr float kSlowDownRadius = 2.0f;     // x radius before the end where the agent slows down
constexpr float kSlowestApproach = 0.15f;   // of its speed, so that it does arrive
constexpr float kDestinationSearch = 5.0f;  // m around a destination for the nearest walkable point
constexpr float kPlacementSearch = 1.0f;    // m around a new or warped agent
constexpr float kSurfaceStartSearch = 5.0f; // m around the start of a surface move
constexpr float kFacingSpeed = 0.1f;        // m/s; slower than this keeps the facing
constexpr float kFollowTolerance2 = 1e-4f;  // m^2 an object may drift before it counts as moved by others
constexpr float kHeadway = 0.1f;            // m closer to its corner that counts as progress
constexpr float kStallSeconds = 1.0f;       // without progress, the path is planned again from here

static_assert(sizeof(dtPolyRef) == sizeof(std::uint32_t), "agents keep polygon refs in 32 bits");

const float* raw(const glm::vec3& v) {
    return &v.x;
}
glm::vec3 vec(const float* f) {
    return {f[0], f[1], f[2]};
}
// Finite and within a million metres of the origin, where the squared distance to any point of
// the mesh stays a finite float.
bool distancesStayFinite(const glm::vec3& p) {
    constexpr float kFar = 1e6f;
    return std::fabs(p.x) <= kFar && std::fabs(p.y) <= kFar && std::fabs(p.z) <= kFar;
}
// The query filter's rule, which the library keeps to itself: a polygon with an included flag
// and no excluded one.
bool passes(const dtQueryFilter& filter, const dtPoly& poly) {
    return (poly.flags & filter.getIncludeFlags()) != 0 && (poly.flags & filter.getExcludeFlags()) == 0;
}
// The box around a centre as Detour's polygon query takes it: its corners, the tile places they
// fall in, and per tile the box clamped to the tile and quantised outwards as the query quantises
// it for the tile's bounding-volume tree.
struct SearchBox {
    float low[3], high[3];
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0;

    SearchBox(const dtNavMesh& mesh, const float* center, const float* extents) {
        dtVsub(low, center, extents);
        dtVadd(high, center, extents);
        mesh.calcTileLoc(low, &x0, &z0);
        mesh.calcTileLoc(high, &x1, &z1);
    }
    bool atPlaceOf(const dtMeshTile& tile) const {
        return tile.header->x >= x0 && tile.header->x <= x1 && tile.header->y >= z0 && tile.header->y <= z1;
    }
    void quantised(const dtMeshTile& tile, unsigned short* boxLow, unsigned short* boxHigh) const {
        const float* tileLow = tile.header->bmin;
        const float* tileHigh = tile.header->bmax;
        const float factor = tile.header->bvQuantFactor;
        for (int a = 0; a < 3; ++a) {
            const float from = dtClamp(low[a], tileLow[a], tileHigh[a]) - tileLow[a];
            const float to = dtClamp(high[a], tileLow[a], tileHigh[a]) - tileLow[a];
            boxLow[a] = (unsigned short)(factor * from) & 0xfffe;
            boxHigh[a] = (unsigned short)(factor * to + 1) | 1;
        }
    }
    // For a tile without a tree: the polygon's own bounds against the box.
    bool overlapsPolygon(const dtMeshTile& tile, const dtPoly& poly) const {
        float polyLow[3], polyHigh[3];
        dtVcopy(polyLow, &tile.verts[poly.verts[0] * 3]);
        dtVcopy(polyHigh, &tile.verts[poly.verts[0] * 3]);
        for (int j = 1; j < poly.vertCount; ++j) {
            dtVmin(polyLow, &tile.verts[poly.verts[j] * 3]);
            dtVmax(polyHigh, &tile.verts[poly.verts[j] * 3]);
        }
        return dtOverlapBounds(low, high, polyLow, polyHigh);
    }
};

// Calls visit(tile, polygon index, ref, node) for each polygon Detour's polygon query lists for
// the box, in the order it lists them: the tiles at the box's tile places, then each tile's
// bounding-volume tree in its order (node: the polygon's leaf), the box clamped to the tile and
// quantised outwards as the query quantises it (a tile without a tree: its polygons' own bounds,
// node -1). Stops when visit returns false.
template <class Visit>
void listPolygons(const dtNavMesh& mesh, const SearchBox& box, const dtQueryFilter& filter, Visit&& visit) {
    constexpr int kMostTilesAt = 32; // as the query takes them
    const dtMeshTile* tiles[kMostTilesAt];
    for (int z = box.z0; z <= box.z1; ++z)
        for (int x = box.x0; x <= box.x1; ++x) {
            const int count = mesh.getTilesAt(x, z, tiles, kMostTilesAt);
            for (int t = 0; t < count; ++t) {
                const dtMeshTile& tile = *tiles[t];
                const dtPolyRef base = mesh.getPolyRefBase(&tile);
                if (!tile.bvTree) {
                    for (int i = 0; i < tile.header->polyCount; ++i) {
                        const dtPoly& poly = tile.polys[i];
                        if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !passes(filter, poly))
                            continue;
                        if (box.overlapsPolygon(tile, poly) && !visit(tile, i, base | dtPolyRef(i), -1))
                            return;
                    }
                    continue;
                }
                unsigned short boxLow[3], boxHigh[3];
                box.quantised(tile, boxLow, boxHigh);
                for (const dtBVNode *node = tile.bvTree, *end = node + tile.header->bvNodeCount;
                     node < end;) {
                    const bool overlap = dtOverlapQuantBounds(boxLow, boxHigh, node->bmin, node->bmax);
                    const bool leaf = node->i >= 0;
                    if (leaf && overlap && passes(filter, tile.polys[node->i]) &&
                        !visit(tile, node->i, base | dtPolyRef(node->i), int(node - tile.bvTree)))
                        return;
                    node += overlap || leaf ? 1 : -node->i; // a negative index skips the subtree
                }
            }
        }
}

template <class Visit>
void listPolygons(const dtNavMesh& mesh, const float* center, const float* extents,
                  const dtQueryFilter& filter, Visit&& visit) {
    if (!dtVisfinite(center) || !dtVisfinite(extents)) return;
    listPolygons(mesh, SearchBox(mesh, center, extents), filter, visit);
}

// Whether every node of the tile's tree lies within each node above it, as Detour builds them:
// then the tree's walk reaches every leaf whose bounds overlap the box.
bool treeNests(const dtMeshTile& tile) {
    const dtBVNode* nodes = tile.bvTree;
    const int count = tile.header->bvNodeCount;
    for (int i = 0; i < count; ++i) {
        if (nodes[i].i >= 0) continue;
        const int end = std::min(count, i - nodes[i].i); // an inner node's index: minus its subtree's size
        for (int j = i + 1; j < end; ++j)
            for (int a = 0; a < 3; ++a)
                if (nodes[j].bmin[a] < nodes[i].bmin[a] || nodes[j].bmax[a] > nodes[i].bmax[a]) return false;
    }
    return true;
}

float distance2D(const glm::vec3& a, const glm::vec3& b) {
    return glm::length(glm::vec2(a.x - b.x, a.z - b.z));
}

dtQueryFilter filterFor(std::uint32_t areaMask) {
    dtQueryFilter filter;
    filter.setIncludeFlags((unsigned short)(areaMask & 0xffffu));
    filter.setExcludeFlags(0);
    return filter;
}

// The four qualities of Detour's demo, lowest first: more divisions, rings and depth sample more
// candidate velocities.
void setUpAvoidance(dtCrowd& crowd) {
    struct Quality {
        unsigned char divisions, rings, depth;
    };
    constexpr Quality qualities[] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    dtObstacleAvoidanceParams params = *crowd.getObstacleAvoidanceParams(0);
    for (int i = 0; i < 4; ++i) {
        params.velBias = 0.5f;
        params.adaptiveDivs = qualities[i].divisions;
        params.adaptiveRings = qualities[i].rings;
        params.adaptiveDepth = qualities[i].depth;
        crowd.setObstacleAvoidanceParams(i, &params);
    }
}

// The agent rides along in the crowd's entry, for the step's visit after each move.
dtCrowdAgentParams paramsFor(NavAgent& a, const NavCrowdSettings& s) {
    dtCrowdAgentParams p{};
    p.userData = &a;
    p.radius = std::max(a.radius, 0.01f) * std::max(s.personalSpace, 1.0f);
    p.height = std::max(a.height, 0.01f);
    p.maxAcceleration = std::max(a.acceleration, 0.0f);
    p.maxSpeed = a.isStopped ? 0.0f : std::max(a.speed, 0.0f);
    p.collisionQueryRange =
        std::max(a.radius, 0.01f) * (a.neighbourRange > 0 ? a.neighbourRange : s.collisionQueryRange);
    p.pathOptimizationRange = p.collisionQueryRange;
    p.separationWeight = s.separationWeight;
    // Agents are steered by velocity: the crowd's own path following is not used.
    unsigned char flags = 0;
    if (s.separation && a.separation) flags |= DT_CROWD_SEPARATION;
    if (s.avoidance != NavAvoidance::None) flags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    p.updateFlags = flags;
    p.obstacleAvoidanceType = s.avoidance == NavAvoidance::None ? 0 : (unsigned char)(int(s.avoidance) - 1);
    p.queryFilterType = 0;
    return p;
}

std::string describe(const glm::vec3& p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
    return text;
}

dtNavMesh* meshFrom(const std::vector<unsigned char>& bytes) {
    auto* data = static_cast<unsigned char*>(dtAlloc(int(bytes.size()), DT_ALLOC_PERM));
    if (!data) return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    dtNavMesh* mesh = dtAllocNavMesh();
    if (mesh && dtStatusSucceed(mesh->init(data, int(bytes.size()), DT_TILE_FREE_DATA))) return mesh;
    dtFreeNavMesh(mesh);
    dtFree(data); // a tile that failed to load does not own its data
    return nullptr;
}

int polygonCountOf(const dtNavMesh& mesh) {
    int count = 0;
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
        if (const dtMeshTile* tile = mesh.getTile(i); tile && tile->header) count += tile->header->polyCount;
    return count;
}

} // namespace

// One search's outcome, made on any thread and taken on the main one.
struct Navigation::PlannedPath {
    enum class Outcome { NotWalking, NotFound, Found } outcome = Outcome::NotWalking;
    std::uint32_t targetRef = 0; // the destination's polygon and point, looked up for this search
    glm::vec3 target{0.0f};      // when the agent had none yet
    glm::vec3 end{0.0f};
    bool partial = false;
    int count = 0; // straight-path points in `points`
    std::array<float, kMaxCorners * 3> points{};
};

// A polygon's bounds with its detail mesh's, a centimetre wider each way (more than the rounding
// of Detour's measure), for passing over polygons that cannot be nearer than one measured.
struct Navigation::PolyBounds {
    static constexpr float kSlack = 0.01f; // m
    float low[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float high[3] = {FLT_MAX, FLT_MAX, FLT_MAX};

    // No more than Detour's squared measure of the centre's distance to the polygon: the distance
    // to the bounds, or for a centre above or below them, the height beyond a climb.
    float leastDistance2(const float* c, float climb) const {
        const float dx = std::max({low[0] - c[0], c[0] - high[0], 0.0f});
        const float dy = std::max({low[1] - c[1], c[1] - high[1], 0.0f});
        const float dz = std::max({low[2] - c[2], c[2] - high[2], 0.0f});
        if (dx == 0 && dz == 0) {
            const float beyondClimb = std::max(dy - climb, 0.0f);
            return beyondClimb * beyondClimb;
        }
        return dx * dx + dy * dy + dz * dz;
    }
};

void Navigation::boundPolygons() {
    polyBounds_.assign(std::size_t(mesh_->getMaxTiles()), {});
    treesNest_.assign(std::size_t(mesh_->getMaxTiles()), 0);
    lastListed_ = {};
    const dtNavMesh& mesh = *mesh_;
    for (int t = 0; t < mesh.getMaxTiles(); ++t) {
        const dtMeshTile& tile = *mesh.getTile(t);
        if (!tile.header) continue;
        treesNest_[std::size_t(t)] = !tile.bvTree || treeNests(tile);
        std::vector<PolyBounds>& bounds = polyBounds_[std::size_t(t)];
        bounds.resize(std::size_t(tile.header->polyCount));
        for (int i = 0; i < tile.header->polyCount; ++i) {
            const dtPoly& poly = tile.polys[i];
            // An off-mesh link has no detail mesh and keeps the unbounded box: always measured.
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION || i >= tile.header->detailMeshCount ||
                poly.vertCount == 0)
                continue;
            PolyBounds& b = bounds[std::size_t(i)];
            dtVcopy(b.low, &tile.verts[poly.verts[0] * 3]);
            dtVcopy(b.high, &tile.verts[poly.verts[0] * 3]);
            for (int j = 1; j < poly.vertCount; ++j) {
                dtVmin(b.low, &tile.verts[poly.verts[j] * 3]);
                dtVmax(b.high, &tile.verts[poly.verts[j] * 3]);
            }
            const dtPolyDetail& detail = tile.detailMeshes[i];
            for (unsigned k = 0; k < detail.vertCount; ++k) {
                dtVmin(b.low, &tile.detailVerts[(detail.vertBase + k) * 3]);
                dtVmax(b.high, &tile.detailVerts[(detail.vertBase + k) * 3]);
            }
            for (int a = 0; a < 3; ++a)
                b.low[a] -= PolyBounds::kSlack, b.high[a] += PolyBounds::kSlack;
        }
    }
}

Navigation::Navigation() : query_(dtAllocNavMeshQuery()), workers_(std::make_unique<Workers>(1)) {
    crowdStep_.setKeepWalls(false); // only velocity sampling reads them, and it runs the crowd's own update
}

Navigation::~Navigation() {
    for (NavAgent* a : agents_)
        a->navigation_ = nullptr, a->crowdIndex_ = -1, a->listIndex_ = -1;
    workers_.reset(); // before the queries its threads use
    for (dtNavMeshQuery* q : laneQueries_)
        dtFreeNavMeshQuery(q);
    dtFreeCrowd(crowd_);
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
}

void Navigation::setThreads(int threads) {
    workers_ = std::make_unique<Workers>(std::max(threads, 1));
    setUpLaneQueries();
}

// The same node count as the main query: a search that runs out of nodes stops at the same place.
void Navigation::setUpLaneQueries() {
    for (dtNavMeshQuery* q : laneQueries_)
        dtFreeNavMeshQuery(q);
    laneQueries_.clear();
    if (!mesh_) return;
    for (int lane = 1; lane < workers_->threads(); ++lane) {
        dtNavMeshQuery* q = dtAllocNavMeshQuery();
        if (!q || !dtStatusSucceed(q->init(mesh_, kQueryNodes))) {
            dtFreeNavMeshQuery(q);
            break; // the lanes without one search on the main query, one after another
        }
        laneQueries_.push_back(q);
    }
}

// --- Building -------------------------------------------------------------------------------

NavBuildReport Navigation::build(const NavGeometry& geometry, const NavBuildSettings& settings) {
    NavBuildReport report;
    auto progress = [&](float p, std::string_view stage) {
        if (onBuildProgress) onBuildProgress(p, stage);
    };
    const std::uint64_t key = navBuildKey(geometry, settings);
    dtNavMesh* mesh = nullptr;
    if (!cacheFolder.empty()) {
        report.cacheFile = navCacheFile(cacheFolder, key);
        progress(0.0f, "Loading cached mesh");
        if (auto cached = readNavCache(report.cacheFile, key, report.cacheNote)) {
            mesh = meshFrom(*cached);
            if (mesh)
                report.loadedFromCache = true;
            else
                report.cacheNote = report.cacheFile.string() + " holds tile data Detour cannot read";
        }
        std::error_code ec;
        report.cacheRejected = !report.loadedFromCache && std::filesystem::exists(report.cacheFile, ec);
        // Kept for a look, out of the way: left in place it would be read and refused at every start.
        if (report.cacheRejected) {
            std::filesystem::path aside = report.cacheFile;
            aside += ".rejected";
            std::filesystem::rename(report.cacheFile, aside, ec);
            report.cacheNote +=
                ec ? "; cannot move it aside: " + ec.message() : "; moved it to " + aside.string();
        }
    }
    if (!mesh) {
        NavMeshData built = buildNavMeshData(geometry, settings, onBuildProgress);
        if (!built.error.empty()) {
            report.error = built.error;
            return report;
        }
        mesh = meshFrom(built.bytes);
        if (!mesh) {
            report.error = "cannot load the navigation mesh just built (" +
                           std::to_string(built.bytes.size()) + " bytes)";
            return report;
        }
        if (!cacheFolder.empty()) {
            std::string error;
            if (!writeNavCache(report.cacheFile, key, built.bytes, error)) report.cacheNote = error;
        }
    }
    if (!dtStatusSucceed(query_->init(mesh, kQueryNodes))) {
        dtFreeNavMesh(mesh);
        report.error = "cannot set up queries on the navigation mesh";
        if (mesh_) query_->init(mesh_, kQueryNodes);
        return report;
    }

    // Poly refs of the old mesh mean nothing on the new one: a new crowd, agents placed afresh.
    dtFreeCrowd(crowd_);
    crowd_ = nullptr;
    dtFreeNavMesh(mesh_);
    mesh_ = mesh;
    meshSettings_ = settings;
    boundPolygons();
    crowdStep_.forgetMoves();
    setUpLaneQueries();
    placed_ = 0;
    capacity_ = 0;
    for (NavAgent* a : agents_)
        a->crowdIndex_ = -1;
    int capacity = kInitialCapacity;
    while (capacity < int(agents_.size()) && capacity < kMaxAgents)
        capacity = std::min(capacity * 2, kMaxAgents);
    crowd_ = dtAllocCrowd();
    if (!crowd_ || !crowd_->init(capacity, settings.agentRadius, mesh_)) {
        dtFreeCrowd(crowd_);
        crowd_ = nullptr;
        report.error = "cannot make a crowd of " + std::to_string(capacity) + " agents";
        return report;
    }
    setUpAvoidance(*crowd_);
    capacity_ = capacity;
    crowdMaxRadius_ = settings.agentRadius;
    planQueue_.clear();
    for (NavAgent* a : std::vector<NavAgent*>(agents_)) {
        placeInCrowd(*a);
        const bool walking = a->goal_ == NavAgent::Goal::Moving || a->goal_ == NavAgent::Goal::Pending;
        if (walking && !requestTarget(*a, a->destination_)) a->goal_ = NavAgent::Goal::None;
    }
    report.ok = true;
    report.polygonCount = polygonCountOf(*mesh_);
    progress(1.0f, "Ready");
    return report;
}

// --- Queries --------------------------------------------------------------------------------

std::optional<glm::vec3> Navigation::samplePosition(const glm::vec3& point, float maxDistance,
                                                    std::uint32_t areaMask) const {
    if (!mesh_ || !(maxDistance >= 0)) return std::nullopt;
    const dtQueryFilter filter = filterFor(areaMask);
    const float reach = std::max(maxDistance, 1e-3f);
    const float extents[3] = {reach, reach, reach};
    std::uint32_t ref = 0;
    glm::vec3 nearest = point;
    if (distancesStayFinite(point)) {
        if (!nearestPolygon(*query_, raw(point), extents, filter, ref, &nearest.x)) return std::nullopt;
    } else if (!dtStatusSucceed(query_->findNearestPoly(raw(point), extents, &filter, &ref, &nearest.x)) ||
               !ref) {
        return std::nullopt;
    }
    // The query searched a box; what was asked for is a sphere.
    if (glm::distance(point, nearest) > maxDistance) return std::nullopt;
    return nearest;
}

glm::vec3 Navigation::moveAlongSurface(const glm::vec3& from, const glm::vec3& to,
                                       std::uint32_t areaMask) const {
    if (!mesh_) return to;
    const dtQueryFilter filter = filterFor(areaMask);
    const float extents[3] = {kSurfaceStartSearch, kSurfaceStartSearch, kSurfaceStartSearch};
    dtPolyRef start = 0;
    glm::vec3 startPos = from;
    if (!dtStatusSucceed(query_->findNearestPoly(raw(from), extents, &filter, &start, &startPos.x)) || !start)
        return to;
    constexpr int kMaxVisited = 32;
    dtPolyRef visited[kMaxVisited];
    int visitedCount = 0;
    glm::vec3 result = startPos;
    if (!dtStatusSucceed(query_->moveAlongSurface(start, raw(startPos), raw(to), &filter, &result.x, visited,
                                                  &visitedCount, kMaxVisited)) ||
        visitedCount == 0)
        return startPos;
    // The move works in the plane; the height comes from the polygon it ends on.
    float height = result.y;
    if (dtStatusSucceed(query_->getPolyHeight(visited[visitedCount - 1], raw(result), &height)))
        result.y = height;
    return result;
}

// --- Agents ---------------------------------------------------------------------------------

void Navigation::setCrowdSettings(const NavCrowdSettings& settings) {
    crowdSettings_ = settings;
    ++settingsVersion_;
}

dtCrowdAgent* Navigation::crowdAgent(const NavAgent& agent) const {
    if (!crowd_ || agent.crowdIndex_ < 0) return nullptr;
    dtCrowdAgent* ag = crowd_->getEditableAgent(agent.crowdIndex_);
    return ag && ag->active ? ag : nullptr;
}

void Navigation::addAgent(NavAgent& agent) {
    agent.navigation_ = this;
    agent.listIndex_ = int(agents_.size());
    agent.crowdIndex_ = -1;
    agent.goal_ = NavAgent::Goal::None;
    agents_.push_back(&agent);
    placeInCrowd(agent);
}

void Navigation::removeAgent(NavAgent& agent) {
    if (agent.crowdIndex_ >= 0 && crowd_) {
        crowd_->removeAgent(agent.crowdIndex_);
        --placed_;
    }
    const int i = agent.listIndex_;
    if (i >= 0 && i < int(agents_.size()) && agents_[std::size_t(i)] == &agent) {
        agents_[std::size_t(i)] = agents_.back();
        agents_[std::size_t(i)]->listIndex_ = i;
        agents_.pop_back();
    }
    agent.navigation_ = nullptr;
    agent.listIndex_ = -1;
    agent.crowdIndex_ = -1;
    agent.goal_ = NavAgent::Goal::None;
}

void Navigation::placeInCrowd(NavAgent& agent) {
    if (!crowd_) return; // placed when a mesh is built
    Log& log = agent.log();
    if (placed_ >= capacity_ && releaseLeaving() == 0) {
        const int grown = std::min(capacity_ * 2, kMaxAgents);
        if (grown <= capacity_ || !recreateCrowd(grown, std::max(crowdMaxRadius_, agent.radius), log)) {
            log.error("NavAgent on " + agent.object().path() + " cannot join the crowd: it is full at " +
                      std::to_string(capacity_) + " agents");
            return;
        }
    } else if (agent.radius > crowdMaxRadius_) {
        recreateCrowd(capacity_, agent.radius, log);
    }

    SceneObject& object = agent.object();
    glm::vec3 position = object.position();
    const dtQueryFilter* filter = crowd_->getFilter(0);
    const float extents[3] = {kPlacementSearch, std::max(agent.height, kPlacementSearch), kPlacementSearch};
    dtPolyRef ref = 0;
    glm::vec3 nearest = position;
    if (dtStatusSucceed(query_->findNearestPoly(raw(position), extents, filter, &ref, &nearest.x)) && ref)
        position = nearest;
    else
        log.error(
            "NavAgent on " + object.path() + " is not on the navigation mesh: nothing walkable within " +
            std::to_string(int(kPlacementSearch)) + " m of " + describe(position) + "; it will not move");

    const dtCrowdAgentParams params = paramsFor(agent, crowdSettings_);
    const int index = crowd_->addAgent(raw(position), &params);
    if (index < 0) {
        log.error("NavAgent on " + object.path() + " cannot join the crowd (" + std::to_string(placed_) +
                  " of " + std::to_string(capacity_) + " places taken)");
        return;
    }
    ++placed_;
    agent.crowdIndex_ = index;
    agent.velocity_ = vec(crowd_->getAgent(index)->vel);
    agent.appliedVersion_ = settingsVersion_;
    agent.appliedSpeed_ = params.maxSpeed;
    agent.appliedAcceleration_ = params.maxAcceleration;
    agent.appliedRadius_ = agent.radius;
    agent.appliedHeight_ = agent.height;
    agent.appliedNeighbourRange_ = agent.neighbourRange;
    agent.appliedSeparation_ = agent.separation;
    const glm::vec3 facing = object.forward();
    agent.yaw_ = std::atan2(facing.x, facing.z);
    object.setPosition(position);
    agent.lastWritten_ = position;
}

int Navigation::releaseLeaving() {
    int released = 0;
    // Backwards: removing swaps the last agent into the place of the one removed.
    for (std::size_t i = agents_.size(); i-- > 0;) {
        NavAgent& agent = *agents_[i];
        if (agent.crowdIndex_ < 0 || !agent.object().markedForDestroy()) continue;
        removeAgent(agent);
        ++released;
    }
    return released;
}

bool Navigation::recreateCrowd(int capacity, float maxRadius, Log& log) {
    dtCrowd* fresh = dtAllocCrowd();
    if (!fresh || !fresh->init(capacity, maxRadius, mesh_)) {
        dtFreeCrowd(fresh);
        log.error("cannot make a crowd of " + std::to_string(capacity) + " agents");
        return false;
    }
    setUpAvoidance(*fresh);
    int placed = 0;
    for (NavAgent* a : agents_) {
        if (a->crowdIndex_ < 0) continue;
        const dtCrowdAgent& old = *crowd_->getAgent(a->crowdIndex_);
        const dtCrowdAgentParams params = paramsFor(*a, crowdSettings_);
        const int index = fresh->addAgent(old.npos, &params);
        if (index < 0) {
            a->crowdIndex_ = -1;
            log.error("NavAgent on " + a->object().path() + " was lost moving to a larger crowd");
            continue;
        }
        dtCrowdAgent& ag = *fresh->getEditableAgent(index);
        // Carry the walk on: corridor, speeds and the move request.
        ag.corridor.reset(old.corridor.getFirstPoly(), old.npos);
        ag.corridor.setCorridor(old.corridor.getTarget(), old.corridor.getPath(),
                                old.corridor.getPathCount());
        ag.state = old.state;
        ag.partial = old.partial;
        ag.topologyOptTime = old.topologyOptTime;
        ag.desiredSpeed = old.desiredSpeed;
        dtVcopy(ag.vel, old.vel);
        dtVcopy(ag.nvel, old.nvel);
        dtVcopy(ag.dvel, old.dvel);
        std::memcpy(ag.cornerVerts, old.cornerVerts, sizeof ag.cornerVerts);
        std::memcpy(ag.cornerFlags, old.cornerFlags, sizeof ag.cornerFlags);
        std::memcpy(ag.cornerPolys, old.cornerPolys, sizeof ag.cornerPolys);
        ag.ncorners = old.ncorners;
        ag.targetRef = old.targetRef;
        dtVcopy(ag.targetPos, old.targetPos);
        ag.targetReplan = old.targetReplan;
        ag.targetReplanTime = old.targetReplanTime;
        ag.targetPathqRef = DT_PATHQ_INVALID;
        // A search queued in the old crowd is queued again in this one, from the same corridor.
        ag.targetState = old.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH
                             ? (unsigned char)DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE
                             : old.targetState;
        a->crowdIndex_ = index;
        a->appliedVersion_ = settingsVersion_;
        a->appliedSpeed_ = params.maxSpeed;
        a->appliedAcceleration_ = params.maxAcceleration;
        a->appliedRadius_ = a->radius;
        a->appliedHeight_ = a->height;
        a->appliedNeighbourRange_ = a->neighbourRange;
        a->appliedSeparation_ = a->separation;
        ++placed;
    }
    dtFreeCrowd(crowd_);
    crowd_ = fresh;
    capacity_ = capacity;
    crowdMaxRadius_ = maxRadius;
    placed_ = placed;
    return true;
}

void Navigation::applyParams(NavAgent& a) {
    const float speed = a.isStopped ? 0.0f : std::max(a.speed, 0.0f);
    if (a.appliedVersion_ == settingsVersion_ && speed == a.appliedSpeed_ &&
        a.acceleration == a.appliedAcceleration_ && a.radius == a.appliedRadius_ &&
        a.height == a.appliedHeight_ && a.neighbourRange == a.appliedNeighbourRange_ &&
        a.separation == a.appliedSeparation_)
        return;
    const dtCrowdAgentParams params = paramsFor(a, crowdSettings_);
    crowd_->updateAgentParameters(a.crowdIndex_, &params);
    a.appliedVersion_ = settingsVersion_;
    a.appliedSpeed_ = params.maxSpeed;
    a.appliedAcceleration_ = a.acceleration;
    a.appliedRadius_ = a.radius;
    a.appliedHeight_ = a.height;
    a.appliedNeighbourRange_ = a.neighbourRange;
    a.appliedSeparation_ = a.separation;
}

bool Navigation::findDestinationPoly(const dtNavMeshQuery& query, const glm::vec3& target, std::uint32_t& ref,
                                     glm::vec3& nearest) const {
    const float extents[3] = {kDestinationSearch, kDestinationSearch, kDestinationSearch};
    nearest = target;
    if (distancesStayFinite(target))
        return nearestPolygon(query, raw(target), extents, *crowd_->getFilter(0), ref, &nearest.x);
    dtPolyRef found = 0;
    if (!dtStatusSucceed(
            query.findNearestPoly(raw(target), extents, crowd_->getFilter(0), &found, &nearest.x)))
        found = 0;
    ref = found;
    return found != 0;
}

bool Navigation::walkableNear(const glm::vec3& target) {
    // Every polygon the nearest-point search lists has its distance compared, and the first one
    // listed is taken unless a later one is nearer: the search finds a point exactly when it
    // lists a polygon, as long as the squared distances stay finite.
    const float extents[3] = {kDestinationSearch, kDestinationSearch, kDestinationSearch};
    if (!dtVisfinite(raw(target))) return false;
    const SearchBox box(*mesh_, raw(target), extents);
    const dtQueryFilter& filter = *crowd_->getFilter(0);
    // Asks come in runs around the same places (a crowd's members around their leader): the
    // polygon the last one listed is listed again whenever its bounds overlap this box too.
    if (const dtMeshTile* tile = lastListed_.tile; tile && box.atPlaceOf(*tile)) {
        const dtPoly& poly = tile->polys[lastListed_.poly];
        bool overlap = false;
        if (lastListed_.node >= 0) {
            unsigned short boxLow[3], boxHigh[3];
            box.quantised(*tile, boxLow, boxHigh);
            const dtBVNode& leaf = tile->bvTree[lastListed_.node];
            overlap = dtOverlapQuantBounds(boxLow, boxHigh, leaf.bmin, leaf.bmax);
        } else {
            overlap = box.overlapsPolygon(*tile, poly);
        }
        if (overlap && passes(filter, poly)) return true;
    }
    bool listed = false;
    const dtMeshTile* firstTile = static_cast<const dtNavMesh*>(mesh_)->getTile(0);
    listPolygons(*mesh_, box, filter, [&](const dtMeshTile& tile, int poly, dtPolyRef, int node) {
        listed = true;
        if (treesNest_[std::size_t(&tile - firstTile)]) lastListed_ = {&tile, poly, node};
        return false;
    });
    return listed;
}

bool Navigation::nearestPolygon(const dtNavMeshQuery& query, const float* center, const float* extents,
                                const dtQueryFilter& filter, std::uint32_t& ref, float* point) const {
    float nearest = FLT_MAX;
    dtPolyRef found = 0;
    float closest[3];
    const dtMeshTile* firstTile = static_cast<const dtNavMesh*>(mesh_)->getTile(0);
    listPolygons(
        *mesh_, center, extents, filter, [&](const dtMeshTile& tile, int index, dtPolyRef candidate, int) {
            // A later polygon is taken only when strictly nearer, so one whose bounds lie no nearer
            // than the nearest so far cannot be taken and is passed over unmeasured.
            const std::size_t t = std::size_t(&tile - firstTile);
            if (found && t < polyBounds_.size() && std::size_t(index) < polyBounds_[t].size() &&
                polyBounds_[t][std::size_t(index)].leastDistance2(center, tile.header->walkableClimb) >=
                    nearest)
                return true;
            // Measured as Detour's search measures: a centre over the polygon and within a climb of
            // it counts as on it.
            bool over = false;
            query.closestPointOnPoly(candidate, center, closest, &over);
            float diff[3];
            dtVsub(diff, center, closest);
            float d = 0;
            if (over) {
                d = dtAbs(diff[1]) - tile.header->walkableClimb;
                d = d > 0 ? d * d : 0;
            } else {
                d = dtVlenSqr(diff);
            }
            if (d < nearest) {
                dtVcopy(point, closest);
                nearest = d;
                found = candidate;
            }
            return nearest > 0; // nothing listed later is nearer than on the polygon
        });
    ref = found;
    return found != 0;
}

bool Navigation::requestTarget(NavAgent& agent, const glm::vec3& target) {
    dtCrowdAgent* ag = crowdAgent(agent);
    if (!ag) return false;
    // The ask reads and writes lines of the crowd entry and of the agent apart from the ones just
    // read: they are asked for together rather than waited for one after another.
    __builtin_prefetch(&ag->targetState, 1);
    __builtin_prefetch(&agent.corners_, 1);
    if (ag->state != DT_CROWDAGENT_STATE_WALKING) return false;
    // Members ask for a new destination every few frames, all in the same frame, and most asks
    // are overtaken before their path is searched: only whether a polygon is near is settled
    // here, and the nearest one is looked up with the path. The mesh stays while the ask waits,
    // so the lookup finds what it would have found now.
    glm::vec3 nearest = target;
    dtPolyRef ref = 0;
    if (distancesStayFinite(target)) {
        if (!walkableNear(target)) return false;
    } else if (!findDestinationPoly(*query_, target, ref, nearest)) {
        return false;
    }
    agent.destination_ = target;
    agent.target_ = nearest;
    agent.targetRef_ = ref; // 0 until looked up
    agent.goal_ = NavAgent::Goal::Pending;
    agent.corners_.clear();
    crowd_->resetMoveTarget(agent.crowdIndex_); // slows to a stop until the path is there
    queuePlan(agent);
    return true;
}

void Navigation::queuePlan(NavAgent& agent) {
    agent.replanQueued_ = true;
    planQueue_.push_back({Ref<NavAgent>(&agent), ++agent.planTicket_});
}

void Navigation::planPaths() {
    // A steady budget spreads a rush of new destinations over a few frames.
    int budget = std::max(crowdSettings_.pathsPerFrame, 1) + int(planQueue_.size() / 8);
    while (budget > 0 && !planQueue_.empty()) {
        // The searches of a batch read nothing another one changes, so they run side by side;
        // taking them in queue order then does what one search after another would have done,
        // and what that queues again comes in the next batch, as it would have come after them.
        planBatch_.clear();
        while (budget > 0 && !planQueue_.empty()) {
            const PlanRequest request = planQueue_.front();
            planQueue_.pop_front();
            NavAgent* agent = request.agent.get();
            if (!agent || agent->navigation_ != this || agent->planTicket_ != request.ticket ||
                !agent->replanQueued_)
                continue;
            planBatch_.push_back(agent);
            --budget;
        }
        // Never shrunk: a batch larger than the last one would otherwise clear every slot it
        // adds, and the batches swell every few frames when the members ask again.
        if (plannedPaths_.size() < planBatch_.size()) plannedPaths_.resize(planBatch_.size());
        constexpr std::size_t kSearchesPerThread = 4;
        workers_->forEach(planBatch_.size(), kSearchesPerThread,
                          [this](std::size_t lane, std::size_t begin, std::size_t end) {
                              dtNavMeshQuery& query =
                                  lane == 0 || lane > laneQueries_.size() ? *query_ : *laneQueries_[lane - 1];
                              for (std::size_t i = begin; i < end; ++i) {
                                  prefetchForSearch(planBatch_, i, end);
                                  searchPath(*planBatch_[i], query, plannedPaths_[i]);
                              }
                          });
        for (std::size_t i = 0; i < planBatch_.size(); ++i) {
            if (i + 2 < planBatch_.size() && planBatch_[i + 2]->corners_.capacity() > 0)
                __builtin_prefetch(planBatch_[i + 2]->corners_.data(), 1);
            takePath(*planBatch_[i], plannedPaths_[i]);
        }
    }
}

// The searches' agents lie apart in the crowd's entries: the lines a search reads of the entry
// (its state and corridor, which may reach into the entry's second line, and its place) are asked
// for two searches ahead, and the corridor's first polygon one ahead, once those lines are there.
void Navigation::prefetchForSearch(const std::vector<NavAgent*>& batch, std::size_t i,
                                   std::size_t end) const {
    if (i + 2 < end && batch[i + 2]->crowdIndex_ >= 0) {
        const dtCrowdAgent* far = crowd_->getAgent(batch[i + 2]->crowdIndex_);
        __builtin_prefetch(far);
        __builtin_prefetch(reinterpret_cast<const char*>(far) + 64);
        __builtin_prefetch(far->npos);
    }
    if (i + 1 < end && batch[i + 1]->crowdIndex_ >= 0)
        if (const dtPolyRef* path = crowd_->getAgent(batch[i + 1]->crowdIndex_)->corridor.getPath())
            __builtin_prefetch(path);
}

void Navigation::searchPath(const NavAgent& agent, dtNavMeshQuery& query, PlannedPath& out) const {
    out.outcome = PlannedPath::Outcome::NotWalking;
    const dtCrowdAgent* ag = crowdAgent(agent);
    if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
    const dtQueryFilter* filter = crowd_->getFilter(0);
    out.targetRef = agent.targetRef_;
    out.target = agent.target_;
    out.outcome = PlannedPath::Outcome::NotFound;
    if (!out.targetRef && !findDestinationPoly(query, agent.destination_, out.targetRef, out.target)) return;
    dtPolyRef polys[kMaxPathPolys];
    int polyCount = 0;
    const dtStatus found = query.findPath(ag->corridor.getFirstPoly(), out.targetRef, ag->npos,
                                          raw(out.target), filter, polys, &polyCount, kMaxPathPolys);
    if (dtStatusFailed(found) || polyCount == 0) return;
    out.outcome = PlannedPath::Outcome::Found;
    out.end = out.target;
    out.partial = polys[polyCount - 1] != out.targetRef;
    if (out.partial) query.closestPointOnPoly(polys[polyCount - 1], raw(out.target), &out.end.x, nullptr);
    out.count = 0;
    query.findStraightPath(ag->npos, raw(out.end), polys, polyCount, out.points.data(), nullptr, nullptr,
                           &out.count, kMaxCorners);
}

void Navigation::takePath(NavAgent& agent, const PlannedPath& path) {
    agent.replanQueued_ = false;
    dtCrowdAgent* ag = crowdAgent(agent);
    if (path.outcome != PlannedPath::Outcome::NotWalking) {
        agent.targetRef_ = path.targetRef;
        agent.target_ = path.target;
    }
    if (path.outcome == PlannedPath::Outcome::NotWalking || !ag) {
        agent.goal_ = NavAgent::Goal::Failed;
        return;
    }
    if (path.outcome == PlannedPath::Outcome::NotFound) {
        crowd_->resetMoveTarget(agent.crowdIndex_);
        agent.goal_ = NavAgent::Goal::Failed;
        return;
    }
    const glm::vec3 end = path.end;
    const int count = path.count;
    agent.partial_ = path.partial;
    agent.corners_.clear();
    for (int i = 1; i < count; ++i)
        agent.corners_.push_back({vec(&path.points[std::size_t(i) * 3]), 0.0f});
    if (agent.corners_.empty()) agent.corners_.push_back({end, 0.0f});
    agent.truncated_ = count == kMaxCorners;
    for (int i = int(agent.corners_.size()) - 2; i >= 0; --i) {
        auto& c = agent.corners_[std::size_t(i)];
        const auto& next = agent.corners_[std::size_t(i) + 1];
        c.lengthAfter = next.lengthAfter + glm::distance(c.point, next.point);
    }
    agent.corner_ = 0;
    agent.closestToCorner_ = std::numeric_limits<float>::infinity();
    agent.stalledFor_ = 0;
    agent.goal_ = NavAgent::Goal::Moving;
    if (steer(agent, *ag, 0.0f)) queuePlan(agent);
}

bool Navigation::steer(NavAgent& a, dtCrowdAgent& ag, float dt) {
    const glm::vec3 at = vec(ag.npos);
    const int last = int(a.corners_.size()) - 1;
    const float reach = std::max(a.radius, 0.3f);
    // A corner is behind the agent once it is close; one it cannot get close to (others stand
    // there) shows up as a stall below.
    while (a.corner_ < last && distance2D(at, a.corners_[std::size_t(a.corner_)].point) <= reach) {
        ++a.corner_;
        a.closestToCorner_ = std::numeric_limits<float>::infinity();
        a.stalledFor_ = 0;
    }
    const NavAgent::Corner& corner = a.corners_[std::size_t(a.corner_)];
    const float toCorner = distance2D(at, corner.point);
    const float remaining = glm::distance(at, corner.point) + corner.lengthAfter;
    const float stopAt = std::max(a.stoppingDistance, 0.0f);

    if (a.corner_ == last && !a.truncated_ && remaining <= std::max(stopAt, kArrivalTolerance)) {
        arrive(a, remaining);
        return false;
    }
    bool replan = false;
    if (a.corner_ == last && a.truncated_ && toCorner <= reach) {
        if (!a.replanQueued_) replan = true;
    }

    const float speed = a.isStopped ? 0.0f : std::max(a.speed, 0.0f);
    // Someone in the way, or pushed off the line: try a fresh path from where it stands.
    if (toCorner < a.closestToCorner_ - kHeadway) {
        a.closestToCorner_ = toCorner;
        a.stalledFor_ = 0;
    } else if (speed > 0 && (a.stalledFor_ += dt) > kStallSeconds && !a.replanQueued_ && !replan) {
        a.stalledFor_ = 0;
        a.closestToCorner_ = std::numeric_limits<float>::infinity();
        replan = true;
    }

    float scale = 1.0f;
    if (a.corner_ == last && !a.truncated_) {
        const float slowDown = kSlowDownRadius * a.radius;
        scale = std::clamp((remaining - stopAt) / std::max(slowDown, 1e-3f), kSlowestApproach, 1.0f);
    }
    glm::vec3 velocity(corner.point.x - at.x, 0.0f, corner.point.z - at.z);
    const float length = glm::length(velocity);
    velocity = length > 1e-4f ? velocity * (speed * scale / length) : glm::vec3(0.0f);
    crowd_->requestMoveVelocity(a.crowdIndex_, raw(velocity));
    return replan;
}

void Navigation::arrive(NavAgent& agent, float remaining) {
    crowd_->resetMoveTarget(agent.crowdIndex_);
    if (dtCrowdAgent* ag = crowdAgent(agent)) {
        dtVset(ag->vel, 0, 0, 0);
        dtVset(ag->nvel, 0, 0, 0);
        ag->desiredSpeed = 0;
        agent.velocity_ = glm::vec3(0.0f);
    }
    agent.goal_ = NavAgent::Goal::Arrived;
    agent.replanQueued_ = false;
    agent.arrivedRemaining_ = remaining;
    agent.arrivedStatus_ = agent.partial_ ? NavPathStatus::Partial : NavPathStatus::Complete;
}

float Navigation::remainingDistance(const NavAgent& agent) const {
    if (agent.goal_ == NavAgent::Goal::Arrived) return agent.arrivedRemaining_;
    const dtCrowdAgent* ag = agent.goal_ == NavAgent::Goal::Moving ? crowdAgent(agent) : nullptr;
    if (!ag || agent.corners_.empty()) return std::numeric_limits<float>::infinity();
    const NavAgent::Corner& corner = agent.corners_[std::size_t(agent.corner_)];
    return glm::distance(vec(ag->npos), corner.point) + corner.lengthAfter;
}

bool Navigation::warpAgent(NavAgent& agent, const glm::vec3& position, bool keepDestination) {
    dtCrowdAgent* ag = crowdAgent(agent);
    if (!ag) {
        agent.object().setPosition(position);
        return false;
    }
    const float extents[3] = {kPlacementSearch, std::max(agent.height, kPlacementSearch), kPlacementSearch};
    dtPolyRef ref = 0;
    glm::vec3 nearest = position;
    if (!dtStatusSucceed(
            query_->findNearestPoly(raw(position), extents, crowd_->getFilter(0), &ref, &nearest.x)) ||
        !ref)
        nearest = position;
    crowd_->resetMoveTarget(agent.crowdIndex_);
    ag->corridor.reset(ref, raw(nearest));
    ag->boundary.reset();
    ag->partial = false;
    ag->topologyOptTime = 0;
    ag->targetReplanTime = 0;
    ag->nneis = 0;
    ag->ncorners = 0;
    ag->desiredSpeed = 0;
    dtVset(ag->vel, 0, 0, 0);
    dtVset(ag->nvel, 0, 0, 0);
    dtVset(ag->dvel, 0, 0, 0);
    dtVcopy(ag->npos, raw(nearest));
    ag->state = ref ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
    agent.velocity_ = glm::vec3(0.0f);
    agent.object().setPosition(nearest);
    agent.lastWritten_ = nearest;
    const bool wasWalking = agent.goal_ == NavAgent::Goal::Moving || agent.goal_ == NavAgent::Goal::Pending;
    agent.goal_ = NavAgent::Goal::None;
    agent.corners_.clear();
    if (keepDestination && wasWalking) requestTarget(agent, agent.destination_);
    return ref != 0;
}

void Navigation::writeBack(NavAgent& a, const dtCrowdAgent& ag, float dt) {
    SceneObject& object = a.object();
    const glm::vec3 position = vec(ag.npos);
    object.setPosition(position);
    a.lastWritten_ = position;
    a.velocity_ = vec(ag.vel);
    const float vx = ag.vel[0], vz = ag.vel[2];
    if (vx * vx + vz * vz <= kFacingSpeed * kFacingSpeed) return;
    const float wanted = std::atan2(vx, vz);
    if (a.angularSpeed <= 0) {
        a.yaw_ = wanted;
    } else {
        float turn = std::remainder(wanted - a.yaw_, glm::two_pi<float>());
        const float most = glm::radians(a.angularSpeed) * dt;
        a.yaw_ += std::clamp(turn, -most, most);
    }
    object.setRotation(glm::angleAxis(a.yaw_, glm::vec3(0, 1, 0)));
}

bool Navigation::movedByOthers(const NavAgent& a) {
    return a.crowdIndex_ >= 0 && glm::distance2(a.object().position(), a.lastWritten_) > kFollowTolerance2;
}

void Navigation::move(World& world) {
    if (!crowd_ || placed_ == 0) return;
    const float dt = world.time.deltaTime();
    if (dt <= 0) return; // paused: nobody walks

    // Shares of a few hundred agents: below that, handing the work out costs more than it saves.
    constexpr std::size_t kAgentsPerThread = 256;
    const std::size_t count = agents_.size();
    // Something else moved the object: the agent continues from there. A warp touches its own
    // agent alone and follows in the list's order, but it moves an object that others may hang
    // under, so every look is taken before the first warp: with worker threads all of them ahead
    // (the looks only read), on the caller alone at the first agent that needs a warp. One pass
    // then warps, takes the widest radius, sees whether agents hang under agents and brings each
    // agent's settings into the crowd.
    agentFlags_.assign(count, 0);
    bool looked = workers_->threads() > 1;
    if (looked)
        workers_->forEach(count, kAgentsPerThread, [this](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                agentFlags_[i] = movedByOthers(*agents_[i]);
        });
    float largestRadius = crowdMaxRadius_;
    parentsSeen_.clear();
    bool apart = true;
    for (std::size_t i = 0; i < count; ++i) {
        NavAgent* a = agents_[i];
        apart = apart && standsApart(*a);
        if (a->crowdIndex_ < 0) continue;
        if (looked ? agentFlags_[i] : movedByOthers(*a)) {
            for (std::size_t j = i + 1; !looked && j < count; ++j)
                agentFlags_[j] = movedByOthers(*agents_[j]);
            looked = true;
            warpAgent(*a, a->object().position(), true);
        }
        largestRadius = std::max(largestRadius, a->radius);
        applyParams(*a);
    }
    // Detour's neighbour grid is sized for the widest agent; the new crowd takes every agent's
    // settings afresh.
    if (largestRadius > crowdMaxRadius_) recreateCrowd(capacity_, largestRadius, world.log);
    planPaths();

    stepQueries_.assign(1, query_);
    stepQueries_.insert(stepQueries_.end(), laneQueries_.begin(), laneQueries_.end());
    // Each agent writes its own object and crowd entry; the paths it wants planned again are
    // queued afterwards in the list's order, as one agent after another would have queued them.
    // With no agent under another's object the objects take their places in any order, so each
    // is written as the step moves its agent, while its crowd entry is at hand.
    agentFlags_.assign(count, 0);
    const auto follow = [this, dt](NavAgent& a, dtCrowdAgent& ag) {
        writeBack(a, ag, dt);
        if (a.goal_ == NavAgent::Goal::Moving) agentFlags_[std::size_t(a.listIndex_)] = steer(a, ag, dt);
    };
    const bool alone = workers_->threads() == 1;
    if (apart)
        crowdStep_.step(*crowd_, dt, *workers_, stepQueries_,
                        [this, alone, &follow](int index, dtCrowdAgent& ag) {
                            if (alone) prefetchAhead(index);
                            follow(*static_cast<NavAgent*>(ag.params.userData), ag);
                        });
    else
        crowdStep_.step(*crowd_, dt, *workers_, stepQueries_);
    if (!apart || crowdStep_.lastStepped() == 0) {
        const std::size_t share = workers_->threads() > 1 && apart ? kAgentsPerThread : count;
        workers_->forEach(count, share, [this, &follow](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                NavAgent& a = *agents_[i];
                if (a.crowdIndex_ < 0) continue;
                dtCrowdAgent& ag = *crowd_->getEditableAgent(a.crowdIndex_);
                if (ag.state == DT_CROWDAGENT_STATE_INVALID)
                    a.velocity_ = vec(ag.vel);
                else
                    follow(a, ag);
            }
        });
    }
    for (std::size_t i = 0; i < count; ++i)
        if (agentFlags_[i]) queuePlan(*agents_[i]);
}

// The agents and objects scattered over the heap are asked for a few visits before they are
// written, so the visits do not wait for memory one after another: the agent two strides on, and
// the object and corners of the one a stride on, whose agent the last visit but a stride asked for.
// On one thread only: on several, the agent a stride on may be another thread's, turning a corner.
void Navigation::prefetchAhead(int index) const {
    constexpr int kStride = 4;
    const auto agentAt = [this](int i) -> const NavAgent* {
        if (i >= capacity_) return nullptr;
        const dtCrowdAgent* ag = crowd_->getAgent(i);
        return ag && ag->active ? static_cast<const NavAgent*>(ag->params.userData) : nullptr;
    };
    if (const NavAgent* far = agentAt(index + 2 * kStride)) {
        const char* bytes = reinterpret_cast<const char*>(far);
        for (std::size_t line = 0; line < sizeof(NavAgent); line += 64)
            __builtin_prefetch(bytes + line, 1);
    }
    if (const NavAgent* near = agentAt(index + kStride)) {
        __builtin_prefetch(&near->object().localPosition, 1);
        if (!near->corners_.empty()) __builtin_prefetch(near->corners_.data() + near->corner_);
    }
}

// Whether the agent's object hangs under no agent's object; each parent is looked at once a step.
bool Navigation::standsApart(const NavAgent& agent) {
    const SceneObject* parent = agent.object().parent();
    if (!parent || std::find(parentsSeen_.begin(), parentsSeen_.end(), parent) != parentsSeen_.end())
        return true;
    parentsSeen_.push_back(parent);
    for (const SceneObject* p = parent; p; p = p->parent())
        if (p->get<NavAgent>()) return false;
    return true;
}

// --- NavAgent -------------------------------------------------------------------------------

void NavAgent::describe(KindBuilder<NavAgent>& k) {
    k.field("speed", &NavAgent::speed);
    k.field("acceleration", &NavAgent::acceleration);
    k.field("angularSpeed", &NavAgent::angularSpeed);
    k.field("stoppingDistance", &NavAgent::stoppingDistance);
    k.field("radius", &NavAgent::radius);
    k.field("height", &NavAgent::height);
    k.field("isStopped", &NavAgent::isStopped);
    k.field("neighbourRange", &NavAgent::neighbourRange);
    k.field("separation", &NavAgent::separation);
}

void NavAgent::onActivate() {
    world().service<Navigation>().addAgent(*this);
}

void NavAgent::onDeactivate() {
    if (navigation_) navigation_->removeAgent(*this);
}

bool NavAgent::setDestination(const glm::vec3& target) {
    if (!navigation_ || !enabled()) return false;
    // Callers repeat their destination every frame; a new request would throw the path away.
    const bool underway = goal_ == Goal::Pending || goal_ == Goal::Moving || goal_ == Goal::Arrived;
    if (underway && glm::distance2(target, destination_) < 1e-6f) return true;
    return navigation_->requestTarget(*this, target);
}

void NavAgent::resetPath() {
    if (!navigation_) return;
    if (crowdIndex_ >= 0 && navigation_->crowd_) navigation_->crowd_->resetMoveTarget(crowdIndex_);
    goal_ = Goal::None;
    corners_.clear();
    replanQueued_ = false;
}

bool NavAgent::warp(const glm::vec3& position) {
    if (!navigation_) {
        object().setPosition(position);
        return false;
    }
    return navigation_->warpAgent(*this, position, false);
}

float NavAgent::remainingDistance() const {
    return navigation_ ? navigation_->remainingDistance(*this) : std::numeric_limits<float>::infinity();
}

NavPathStatus NavAgent::pathStatus() const {
    switch (goal_) {
    case Goal::Arrived:
        return arrivedStatus_;
    case Goal::Moving:
        return partial_ ? NavPathStatus::Partial : NavPathStatus::Complete;
    case Goal::Pending:
        return NavPathStatus::Partial; // on its way to having one
    default:
        return NavPathStatus::Invalid;
    }
}

bool NavAgent::hasPath() const {
    return goal_ == Goal::Moving && navigation_;
}

bool NavAgent::pathPending() const {
    return goal_ == Goal::Pending && navigation_;
}

bool NavAgent::isOnNavMesh() const {
    const dtCrowdAgent* ag = navigation_ ? navigation_->crowdAgent(*this) : nullptr;
    return ag && ag->state != DT_CROWDAGENT_STATE_INVALID;
}

} // namespace throng
