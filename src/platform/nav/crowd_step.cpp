#include "platform/nav/crowd_step.h"

#include "platform/core/workers.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>
#include <cmath>
#include <cstring>

namespace throng {

namespace {

// Shares of a few hundred agents: below that, handing the work out costs more than it saves.
constexpr std::size_t kAgentsPerThread = 256;
constexpr int kMostInQuery = 32;          // ids one neighbour query of the grid takes
constexpr float kCollisionResolve = 0.7f; // of half the overlap undone per round
constexpr int kCollisionRounds = 4;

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
    return true;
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
    const bool shared = workers.threads() > 1 && queries.size() >= std::size_t(workers.threads());
    const std::size_t share = shared ? kAgentsPerThread : std::max<std::size_t>(count, 1);
    const auto forEachAgent = [&](auto&& body) {
        workers.forEach(count, share, [&](std::size_t lane, std::size_t begin, std::size_t end) {
            dtNavMeshQuery& query = *queries[shared ? lane : 0];
            for (std::size_t i = begin; i < end; ++i)
                body(*agents_[i], query);
        });
    };

    grid_->clear();
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = agents_[i]->npos;
        const float r = agents_[i]->params.radius;
        grid_->addItem((unsigned short)i, p[0] - r, p[2] - r, p[0] + r, p[2] + r);
    }

    // The walls near each agent, and the nearest agents at its height within its query range.
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery& query) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        const dtQueryFilter* filter = crowd.getFilter(ag.params.queryFilterType);
        const float range = ag.params.collisionQueryRange;
        const float updateThreshold = range * 0.25f;
        if (dtVdist2DSqr(ag.npos, ag.boundary.getCenter()) > dtSqr(updateThreshold) ||
            !ag.boundary.isValid(&query, filter))
            ag.boundary.update(ag.corridor.getFirstPoly(), ag.npos, range, &query, filter);

        unsigned short ids[kMostInQuery];
        const int found = grid_->queryItems(ag.npos[0] - range, ag.npos[2] - range, ag.npos[0] + range,
                                            ag.npos[2] + range, ids, kMostInQuery);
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
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&) {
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
                const dtCrowdAgent& other = *crowd.getAgent(ag.neis[k].idx);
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
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&) {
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
    const dtCrowdAgent* first = crowd.getAgent(0);
    for (int round = 0; round < kCollisionRounds; ++round) {
        forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery&) {
            if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
            const int own = int(&ag - first);
            dtVset(ag.disp, 0, 0, 0);
            float w = 0;
            for (int k = 0; k < ag.nneis; ++k) {
                const int theirs = ag.neis[k].idx;
                const dtCrowdAgent& other = *crowd.getAgent(theirs);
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
    forEachAgent([&](dtCrowdAgent& ag, dtNavMeshQuery& query) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        ag.corridor.movePosition(ag.npos, &query, crowd.getFilter(ag.params.queryFilterType));
        dtVcopy(ag.npos, ag.corridor.getPos());
        ag.corridor.reset(ag.corridor.getFirstPoly(), ag.npos);
        ag.partial = false;
    });
}

} // namespace throng
