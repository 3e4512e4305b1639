#include "platform/nav/crowd_step.h"

#include "platform/core/workers.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace throng {

namespace {

// Shares of a few hundred agents: below that, handing the work out costs more than it saves.
constexpr std::size_t kAgentsPerThread = 256;
constexpr int kMostInQuery = 32;          // ids one neighbour query of the grid takes
constexpr float kCollisionResolve = 0.7f; // of half the overlap undone per round
constexpr int kCollisionRounds = 4;
constexpr long long kMostCells = 1 << 22; // in the dense table; a wider spread uses Detour's grid

bool steeredByVelocity(const dtCrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_NONE || ag.targetState == DT_CROWDAGENT_TARGET_VELOCITY;
}

// Kept sorted by distance, nearest first, the way the crowd keeps them.
int addNeighbour(int id, float dist, dtCrowdNeighbour* neighbours, int count, int most) {
    dtCrowdNeighbour* slot = nullptr;
    if (count == 0) {
        slot = &neighbours[0];
    } else if (dist >= neighbours[count - 1].dist) {
        if (count >= most) return count;
        slot = &neighbours[count];
    } else {
        int i = 0;
        while (i < count && dist > neighbours[i].dist)
            ++i;
        const int moved = std::min(count - i, most - (i + 1));
        if (moved > 0)
            std::memmove(&neighbours[i + 1], &neighbours[i], sizeof(dtCrowdNeighbour) * std::size_t(moved));
        slot = &neighbours[i];
    }
    slot->idx = id;
    slot->dist = dist;
    return std::min(count + 1, most);
}

} // namespace

CrowdStep::~CrowdStep() {
    dtFreeProximityGrid(grid_);
}

// The same grid as the crowd's (pool and cell size), so a query lists the same agents in the
// same order.
bool CrowdStep::prepareGrid(const dtCrowd& crowd) {
    const dtProximityGrid* theirs = crowd.getGrid();
    if (!theirs) return false;
    const int pool = crowd.getAgentCount() * 4;
    const float cell = theirs->getCellSize();
    if (grid_ && pool == gridPool_ && cell == gridCell_) return true;
    dtFreeProximityGrid(grid_);
    grid_ = dtAllocProximityGrid();
    if (!grid_ || !grid_->init(pool, cell)) {
        dtFreeProximityGrid(grid_);
        grid_ = nullptr;
        return false;
    }
    gridPool_ = pool;
    gridCell_ = cell;
    gridInverse_ = 1.0f / cell;
    return true;
}

bool CrowdStep::fileInCells() {
    std::vector<Touch>& touches = touches_;
    touches.clear();
    int lowX = INT_MAX, lowZ = INT_MAX, highX = INT_MIN, highZ = INT_MIN;
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        const float* p = agents_[i]->npos;
        const float r = agents_[i]->params.radius;
        const float minX = (p[0] - r) * gridInverse_, minZ = (p[2] - r) * gridInverse_;
        const float maxX = (p[0] + r) * gridInverse_, maxZ = (p[2] + r) * gridInverse_;
        // Detour keeps cell numbers in 16 bits; beyond them, and for places that are no number,
        // its own grid decides.
        constexpr float kShortest = -32768.0f, kLongest = 32767.0f;
        if (!(minX >= kShortest && minZ >= kShortest && maxX <= kLongest && maxZ <= kLongest)) return false;
        const int x0 = int(std::floor(minX)), z0 = int(std::floor(minZ));
        const int x1 = int(std::floor(maxX)), z1 = int(std::floor(maxZ));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                if (touches.size() < std::size_t(gridPool_)) touches.push_back({x, z, (unsigned short)i});
        lowX = std::min(lowX, x0), lowZ = std::min(lowZ, z0);
        highX = std::max(highX, x1), highZ = std::max(highZ, z1);
    }
    if (touches.empty()) {
        cellsAcross_ = cellsDown_ = 0;
        return true;
    }
    const long long across = (long long)highX - lowX + 1, down = (long long)highZ - lowZ + 1;
    if (across * down > kMostCells) return false;
    cellX0_ = lowX, cellZ0_ = lowZ;
    cellsAcross_ = int(across), cellsDown_ = int(down);
    const std::size_t cells = std::size_t(across * down);
    // Counted, summed to each cell's end, then filled from the end down in filing order: each
    // cell's start is left in place, and its latest agent comes first, as Detour's buckets hold it.
    cellStart_.assign(cells + 1, 0);
    const auto cellOf = [&](const Touch& t) {
        return std::size_t(t.z - lowZ) * std::size_t(across) + std::size_t(t.x - lowX);
    };
    for (const Touch& t : touches)
        ++cellStart_[cellOf(t)];
    for (std::size_t c = 1; c < cells; ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellStart_[cells] = int(touches.size());
    cellAgents_.resize(touches.size());
    for (const Touch& t : touches)
        cellAgents_[std::size_t(--cellStart_[cellOf(t)])] = t.agent;
    return true;
}

int CrowdStep::queryCells(float minX, float minZ, float maxX, float maxZ, unsigned short* ids, int most,
                          std::size_t lane) const {
    const int x0 = std::max(int(std::floor(minX * gridInverse_)), cellX0_);
    const int z0 = std::max(int(std::floor(minZ * gridInverse_)), cellZ0_);
    const int x1 = std::min(int(std::floor(maxX * gridInverse_)), cellX0_ + cellsAcross_ - 1);
    const int z1 = std::min(int(std::floor(maxZ * gridInverse_)), cellZ0_ + cellsDown_ - 1);
    std::vector<std::uint32_t>& listed = listedIn_[lane];
    std::uint32_t query = ++queryCount_[lane];
    if (query == 0) {
        std::fill(listed.begin(), listed.end(), 0);
        query = queryCount_[lane] = 1;
    }
    int n = 0;
    for (int z = z0; z <= z1; ++z) {
        const std::size_t row = std::size_t(z - cellZ0_) * std::size_t(cellsAcross_);
        for (int x = x0; x <= x1; ++x) {
            const std::size_t cell = row + std::size_t(x - cellX0_);
            for (int k = cellStart_[cell], end = cellStart_[cell + 1]; k < end; ++k) {
                const unsigned short id = cellAgents_[std::size_t(k)];
                if (listed[id] == query) continue;
                if (n >= most) return n;
                listed[id] = query;
                ids[n++] = id;
            }
        }
    }
    return n;
}

void CrowdStep::step(dtCrowd& crowd, float dt, Workers& workers,
                     const std::vector<dtNavMeshQuery*>& queries) {
    lastStepped_ = 0;
    agents_.clear();
    indices_.clear();
    bool covered = prepareGrid(crowd);
    const int capacity = crowd.getAgentCount();
    for (int i = 0; i < capacity && covered; ++i) {
        dtCrowdAgent* ag = crowd.getEditableAgent(i);
        if (!ag || !ag->active) continue;
        covered = steeredByVelocity(*ag) && ag->state != DT_CROWDAGENT_STATE_OFFMESH &&
                  !(ag->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE);
        agents_.push_back(ag);
        indices_.push_back(i);
    }
    if (!covered) {
        crowd.update(dt, nullptr);
        return;
    }
    const std::size_t count = agents_.size();
    lastStepped_ = count;
    const dtCrowdAgent* first = crowd.getAgent(0); // the crowd keeps its agents side by side
    const bool shared = workers.threads() > 1 && queries.size() >= std::size_t(workers.threads());
    const std::size_t share = shared ? kAgentsPerThread : std::max<std::size_t>(count, 1);
    const auto forEachAgent = [&](auto&& body) {
        workers.forEach(count, share, [&](std::size_t lane, std::size_t begin, std::size_t end) {
            dtNavMeshQuery& query = *queries[shared ? lane : 0];
            for (std::size_t i = begin; i < end; ++i)
                body(*agents_[i], query, lane);
        });
    };

    inCells_ = fileInCells();
    if (!inCells_) {
        grid_->clear();
        for (std::size_t i = 0; i < count; ++i) {
            const float* p = agents_[i]->npos;
            const float r = agents_[i]->params.radius;
            grid_->addItem((unsigned short)i, p[0] - r, p[2] - r, p[0] + r, p[2] + r);
        }
    }
    const std::size_t lanes = std::size_t(std::max(workers.threads(), 1));
    listedIn_.resize(lanes);
    queryCount_.resize(lanes, 0);
    for (std::vector<std::uint32_t>& listed : listedIn_)
        if (listed.size() < count) listed.resize(count, 0);

    // The walls near each agent, and the nearest agents at its height within its query range.
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery& query, std::size_t lane) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        const dtQueryFilter* filter = crowd.getFilter(ag.params.queryFilterType);
        const float range = ag.params.collisionQueryRange;
        const float updateThreshold = range * 0.25f;
        if (dtVdist2DSqr(ag.npos, ag.boundary.getCenter()) > dtSqr(updateThreshold) ||
            !ag.boundary.isValid(&query, filter))
            ag.boundary.update(ag.corridor.getFirstPoly(), ag.npos, range, &query, filter);

        unsigned short ids[kMostInQuery];
        const float minX = ag.npos[0] - range, minZ = ag.npos[2] - range;
        const float maxX = ag.npos[0] + range, maxZ = ag.npos[2] + range;
        const int found = inCells_ ? queryCells(minX, minZ, maxX, maxZ, ids, kMostInQuery, lane)
                                   : grid_->queryItems(minX, minZ, maxX, maxZ, ids, kMostInQuery);
        int neighbours = 0;
        for (int k = 0; k < found; ++k) {
            const dtCrowdAgent& other = *agents_[ids[k]];
            if (&other == &ag) continue;
            float diff[3];
            dtVsub(diff, ag.npos, other.npos);
            if (std::fabs(diff[1]) >= (ag.params.height + other.params.height) / 2.0f) continue;
            diff[1] = 0;
            const float distSqr = dtVlenSqr(diff);
            if (distSqr > dtSqr(range)) continue;
            neighbours = addNeighbour(ids[k], distSqr, ag.neis, neighbours, DT_CROWDAGENT_MAX_NEIGHBOURS);
        }
        ag.nneis = neighbours;
        for (int k = 0; k < neighbours; ++k)
            ag.neis[k].idx = indices_[std::size_t(ag.neis[k].idx)];
    });

    // The velocity asked for, bent away from near neighbours.
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&, std::size_t) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING || ag.targetState == DT_CROWDAGENT_TARGET_NONE) return;
        float dvel[3];
        dtVcopy(dvel, ag.targetPos);
        ag.desiredSpeed = dtVlen(ag.targetPos);
        if (ag.params.updateFlags & DT_CROWD_SEPARATION) {
            const float separationDist = ag.params.collisionQueryRange;
            const float invSeparationDist = 1.0f / separationDist;
            const float separationWeight = ag.params.separationWeight;
            float w = 0;
            float disp[3] = {0, 0, 0};
            for (int k = 0; k < ag.nneis; ++k) {
                const dtCrowdAgent& other = first[ag.neis[k].idx];
                float diff[3];
                dtVsub(diff, ag.npos, other.npos);
                diff[1] = 0;
                const float distSqr = dtVlenSqr(diff);
                if (distSqr < 0.00001f || distSqr > dtSqr(separationDist)) continue;
                const float dist = std::sqrt(distSqr);
                const float weight = separationWeight * (1.0f - dtSqr(dist * invSeparationDist));
                dtVmad(disp, disp, diff, weight / dist);
                w += 1.0f;
            }
            if (w > 0.0001f) {
                dtVmad(dvel, dvel, disp, 1.0f / w);
                const float speedSqr = dtVlenSqr(dvel);
                const float desiredSqr = dtSqr(ag.desiredSpeed);
                if (speedSqr > desiredSqr) dtVscale(dvel, dvel, desiredSqr / speedSqr);
            }
        }
        dtVcopy(ag.dvel, dvel);
    });

    // The new velocity is the desired one, reached within the agent's acceleration.
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&, std::size_t) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        dtVcopy(ag.nvel, ag.dvel);
        const float maxDelta = ag.params.maxAcceleration * dt;
        float dv[3];
        dtVsub(dv, ag.nvel, ag.vel);
        const float ds = dtVlen(dv);
        if (ds > maxDelta) dtVscale(dv, dv, maxDelta / ds);
        dtVadd(ag.vel, ag.vel, dv);
        if (dtVlen(ag.vel) > 0.0001f)
            dtVmad(ag.npos, ag.npos, ag.vel, dt);
        else
            dtVset(ag.vel, 0, 0, 0);
    });

    // Overlapping neighbours push each other apart, a few rounds; agents right on top of each
    // other part sideways to their desired velocity, in opposite directions by their places.
    for (int round = 0; round < kCollisionRounds; ++round) {
        forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&, std::size_t) {
            if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
            const int own = int(&ag - first);
            dtVset(ag.disp, 0, 0, 0);
            float w = 0;
            for (int k = 0; k < ag.nneis; ++k) {
                const int theirs = ag.neis[k].idx;
                const dtCrowdAgent& other = first[theirs];
                float diff[3];
                dtVsub(diff, ag.npos, other.npos);
                diff[1] = 0;
                float dist = dtVlenSqr(diff);
                if (dist > dtSqr(ag.params.radius + other.params.radius)) continue;
                dist = std::sqrt(dist);
                float pen = (ag.params.radius + other.params.radius) - dist;
                if (dist < 0.0001f) {
                    if (own > theirs)
                        dtVset(diff, -ag.dvel[2], 0, ag.dvel[0]);
                    else
                        dtVset(diff, ag.dvel[2], 0, -ag.dvel[0]);
                    pen = 0.01f;
                } else {
                    pen = (1.0f / dist) * (pen * 0.5f) * kCollisionResolve;
                }
                dtVmad(ag.disp, ag.disp, diff, pen);
                w += 1.0f;
            }
            if (w > 0.0001f) dtVscale(ag.disp, ag.disp, 1.0f / w);
        });
        for (dtCrowdAgent* ag : agents_)
            if (ag->state == DT_CROWDAGENT_STATE_WALKING) dtVadd(ag->npos, ag->npos, ag->disp);
    }

    // Along the mesh to where that leaves each agent; without a path of the crowd's its corridor
    // keeps just the polygon it stands on.
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery& query, std::size_t) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        ag.corridor.movePosition(ag.npos, &query, crowd.getFilter(ag.params.queryFilterType));
        dtVcopy(ag.npos, ag.corridor.getPos());
        ag.corridor.reset(ag.corridor.getFirstPoly(), ag.npos);
        ag.partial = false;
    });
}

} // namespace throng
