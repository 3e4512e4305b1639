#pragma once
// The navigation service: one navigation mesh (built with Recast from the scene's ground and
// buildings, cached on disk), the queries on it, and the agents that walk it. Paths are searched
// here a few per frame and followed corner by corner; Detour's crowd moves the agents (keeping
// them apart and on the mesh) in the frame's movement step, and they carry their objects along.

#include "platform/core/workers.h"
#include "platform/core/world.h"
#include "platform/nav/crowd_step.h"
#include "platform/nav/nav_build.h"
#include "platform/nav/nav_geometry.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class dtNavMesh;
struct dtMeshTile;
class dtNavMeshQuery;
class dtQueryFilter;
class dtCrowd;
struct dtCrowdAgent;

namespace throng {

class NavAgent;

struct NavBuildReport {
    bool ok = false; // a mesh is in place
    bool loadedFromCache = false;
    bool cacheRejected = false; // a cache file was there but unusable (damaged, other key); rebuilt
    std::string error;          // why the build failed; the previous mesh (if any) stays
    std::string cacheNote;      // why the cache was not used or not written, when it was not
    std::filesystem::path cacheFile;
    int polygonCount = 0;
};

// Avoidance qualities as Detour's own demo sets them up (more samples cost more).
enum class NavAvoidance { None, Low, Medium, Good, High };

// How agents steer among each other. Paths are planned and followed by the service; Detour's
// crowd does the local steering, the pushing apart and the keeping on the mesh.
struct NavCrowdSettings {
    NavAvoidance avoidance = NavAvoidance::None;
    bool separation = true; // steer away from near neighbours
    float separationWeight = 2.0f;
    float personalSpace = 1.15f;      // x radius the crowd keeps between agents' centres (>= 1)
    float collisionQueryRange = 3.0f; // x radius: neighbours and walls taken into account
    int pathsPerFrame = 32;           // path searches per movement step; more while many wait
};

class Navigation : public Service {
public:
    Navigation();
    ~Navigation() override;
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    // --- Building
    std::filesystem::path cacheFolder; // built meshes are kept here by key; empty keeps none
    NavBuildProgress onBuildProgress;  // called during build(), for a loading screen

    // Loads the mesh for this geometry from the cache, or builds (and caches) it, then puts every
    // switched-on agent on it. A failed build keeps the previous mesh.
    NavBuildReport build(const NavGeometry& geometry, const NavBuildSettings& settings = {});
    bool hasMesh() const { return mesh_ != nullptr; }
    const NavBuildSettings& meshSettings() const { return meshSettings_; }

    // --- Queries
    // The nearest point of the mesh within maxDistance (m) of the point, on the areas in the mask.
    std::optional<glm::vec3> samplePosition(const glm::vec3& point, float maxDistance,
                                            std::uint32_t areaMask = kWalkableAreaMask) const;
    // Where a walker at `from` ends up heading for `to` while staying on the mesh: it slides along
    // the mesh's edges. A start off the mesh is first put on its nearest point (within 5 m);
    // without a mesh, or that far off it, nothing constrains the move and `to` comes back.
    glm::vec3 moveAlongSurface(const glm::vec3& from, const glm::vec3& to,
                               std::uint32_t areaMask = kWalkableAreaMask) const;

    // --- Agents
    const NavCrowdSettings& crowdSettings() const { return crowdSettings_; }
    // Applies to every agent from the next movement step.
    void setCrowdSettings(const NavCrowdSettings& settings);
    std::size_t agentCount() const { return agents_.size(); } // switched-on agents
    int crowdCapacity() const { return capacity_; }
    // Detour keeps agent indices in 16 bits; one crowd holds at most this many.
    static constexpr int kMaxAgents = 16383;

    // Threads for the agents' own work around the crowd's step (path searches, the checks for
    // objects moved by others, writing positions back and steering), the caller included. The
    // agents come out the same with any count; 1 keeps it all on the calling thread.
    void setThreads(int threads);
    int threads() const { return workers_->threads(); }

    void move(World& world) override;

private:
    friend class NavAgent;
    void addAgent(NavAgent& agent);
    void removeAgent(NavAgent& agent);
    // Puts the agent in the crowd at its object's position; logs when it cannot.
    void placeInCrowd(NavAgent& agent);
    void applyParams(NavAgent& agent);
    // Takes the agents whose objects are being destroyed out of the crowd now rather than at the
    // end of the frame, so a full crowd makes room for newcomers instead of growing (a new match
    // is set up in the frame that clears the last one). Returns how many left.
    int releaseLeaving();
    // A new crowd of this capacity on the same mesh, holding every placed agent with its state.
    bool recreateCrowd(int capacity, float maxRadius, Log& log);
    dtCrowdAgent* crowdAgent(const NavAgent& agent) const;
    bool requestTarget(NavAgent& agent, const glm::vec3& target);
    // The mesh point nearest a destination within a few metres, as the agents head for it.
    bool findDestinationPoly(const dtNavMeshQuery& query, const glm::vec3& target, std::uint32_t& ref,
                             glm::vec3& nearest) const;
    // Whether findDestinationPoly finds a point for this destination, answered without looking
    // for the nearest (for a destination no more than a million metres out).
    bool walkableNear(const glm::vec3& target);
    // Detour's nearest-polygon search with its answer, for a centre no more than a million
    // metres out; false when it lists no polygon.
    bool nearestPolygon(const dtNavMeshQuery& query, const float* center, const float* extents,
                        const dtQueryFilter& filter, std::uint32_t& ref, float* point) const;
    struct PolyBounds;
    void boundPolygons(); // polyBounds_ for the mesh now in place
    void queuePlan(NavAgent& agent);
    void planPaths();
    void prefetchForSearch(const std::vector<NavAgent*>& batch, std::size_t i, std::size_t end) const;
    struct PlannedPath;
    // The search alone: reads the agent and its crowd state, writes only `out`.
    void searchPath(const NavAgent& agent, dtNavMeshQuery& query, PlannedPath& out) const;
    void takePath(NavAgent& agent, const PlannedPath& path);
    // Turns corners passed, stops on arrival and asks the crowd for the velocity toward the
    // next corner. Touches only this agent; true when it wants a fresh path planned.
    bool steer(NavAgent& agent, dtCrowdAgent& ag, float dt);
    // Something other than the service moved the agent's object since the service last put it.
    static bool movedByOthers(const NavAgent& agent);
    // The agent's object sits under no agent's object; its parent chain is looked at the first
    // time the step meets that parent (parentsSeen_).
    bool standsApart(const NavAgent& agent);
    void setUpLaneQueries();
    void arrive(NavAgent& agent, float remaining);
    float remainingDistance(const NavAgent& agent) const;
    bool warpAgent(NavAgent& agent, const glm::vec3& position, bool keepDestination);
    void writeBack(NavAgent& agent, const dtCrowdAgent& ag, float dt);
    void prefetchAhead(int crowdIndex) const;

    struct PlanRequest {
        Ref<NavAgent> agent;
        std::uint32_t ticket = 0;
    };

    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    dtCrowd* crowd_ = nullptr;
    int capacity_ = 0;
    int placed_ = 0; // agents in the crowd
    float crowdMaxRadius_ = 0;
    NavBuildSettings meshSettings_;
    NavCrowdSettings crowdSettings_;
    std::uint32_t settingsVersion_ = 1;
    std::vector<NavAgent*> agents_; // switched on; each removes itself when switched off
    std::deque<PlanRequest> planQueue_;
    std::unique_ptr<Workers> workers_;
    std::vector<dtNavMeshQuery*> laneQueries_; // path searches, one per worker thread but the first
    CrowdStep crowdStep_;
    std::vector<dtNavMeshQuery*> stepQueries_; // the main query, then laneQueries_
    std::vector<NavAgent*> planBatch_;
    std::vector<PlannedPath> plannedPaths_;
    std::vector<char> agentFlags_; // per agent in agents_, for work shared out
    std::vector<const SceneObject*> parentsSeen_;
    std::vector<std::vector<PolyBounds>> polyBounds_; // per tile, per polygon
    std::vector<char> treesNest_;                     // per tile: treeNests, or it has no tree
    // The polygon walkableNear last found listed (its tile's tree nests), and its leaf (-1: none).
    struct ListedPolygon {
        const dtMeshTile* tile = nullptr;
        int poly = -1, node = -1;
    };
    ListedPolygon lastListed_;
};

} // namespace throng
