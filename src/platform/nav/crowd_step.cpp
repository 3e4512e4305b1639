#include "platform/nav/crowd_step.h"

#include "platform/core/workers.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourProximityGrid.h>
#include <algorithm>
#include <cfloat>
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
// How many agents on the passes over the crowd's entries ask for the entry they reach next: far
// enough for a miss to arrive in time, near enough for its lines to stay until then.
constexpr int kReadAhead = 4;
constexpr std::size_t kEntriesAhead = 8;

bool steeredByVelocity(const dtCrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_NONE || ag.targetState == DT_CROWDAGENT_TARGET_VELOCITY;
}

// Kept sorted by distance, nearest first, the way the crowd keeps them.
template <class Neighbour>
int addNeighbour(int id, float dist, Neighbour* neighbours, int count, int most) {
    Neighbour* slot = nullptr;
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
            std::memmove(&neighbours[i + 1], &neighbours[i], sizeof(Neighbour) * std::size_t(moved));
        slot = &neighbours[i];
    }
    slot->idx = id;
    slot->dist = dist;
    return std::min(count + 1, most);
}

// The other agent joins the neighbours when it is at the agent's height and within its range.
template <class Spot, class Neighbour>
int heed(const Spot& own, const Spot& other, int id, float range, Neighbour* neighbours, int count) {
    float diff[3] = {own.x - other.x, own.y - other.y, own.z - other.z};
    if (std::fabs(diff[1]) >= (own.height + other.height) / 2.0f) return count;
    diff[1] = 0;
    const float distSqr = dtVlenSqr(diff);
    if (distSqr > dtSqr(range)) return count;
    return addNeighbour(id, distSqr, neighbours, count, DT_CROWDAGENT_MAX_NEIGHBOURS);
}

// heed() for an agent as filed: the range first, then the height, which its spot holds.
template <class Spot, class Filed, class Neighbour>
int heedFiled(const Spot& own, const Filed& other, const Spot* spots, float range, Neighbour* neighbours,
              int count) {
    float diff[3] = {own.x - other.x, own.y - other.y, own.z - other.z};
    const float dy = diff[1];
    diff[1] = 0;
    const float distSqr = dtVlenSqr(diff);
    if (distSqr > dtSqr(range)) return count;
    if (std::fabs(dy) >= (own.height + spots[other.agent].height) / 2.0f) return count;
    return addNeighbour(other.agent, distSqr, neighbours, count, DT_CROWDAGENT_MAX_NEIGHBOURS);
}

bool sameBytes(const float* a, const float* b) {
    return std::memcmp(a, b, 3 * sizeof(float)) == 0;
}

// Asks for the lines of an agent's entry that its move along the mesh writes and a visit after it
// reads (its corridor, neighbours, place and velocities, settings and target), so that the misses
// of the agents a few places on overlap instead of coming one after another.
void prefetchEntry(const dtCrowdAgent& ag) {
    const char* const touched[] = {
        reinterpret_cast<const char*>(&ag.active),
        reinterpret_cast<const char*>(&ag.boundary) + sizeof(float[3]) - 1,
        reinterpret_cast<const char*>(&ag.neis),
        reinterpret_cast<const char*>(&ag.npos),
        reinterpret_cast<const char*>(&ag.vel) + sizeof(ag.vel) - 1,
        reinterpret_cast<const char*>(&ag.params.userData) + sizeof(ag.params.userData) - 1,
        reinterpret_cast<const char*>(&ag.targetState),
        reinterpret_cast<const char*>(&ag.targetReplanTime),
    };
    std::uintptr_t last = 0;
    for (const char* at : touched) {
        const std::uintptr_t line = reinterpret_cast<std::uintptr_t>(at) / 64;
        if (line != last) __builtin_prefetch(at, 1);
        last = line;
    }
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
    // Only the cells filed last time hold a count: they are emptied, the rest already are.
    for (const std::size_t c : usedCells_) {
        cells_[c].count = 0;
        occupied_[c >> 6] = 0;
    }
    usedCells_.clear();
    std::vector<Touch>& touches = touches_;
    touches.clear();
    int lowX = INT_MAX, lowZ = INT_MAX, highX = INT_MIN, highZ = INT_MIN;
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        const Spot& p = spots_[i];
        const float r = bodies_[i].radius;
        const float minX = (p.x - r) * gridInverse_, minZ = (p.z - r) * gridInverse_;
        const float maxX = (p.x + r) * gridInverse_, maxZ = (p.z + r) * gridInverse_;
        // Detour keeps cell numbers in 16 bits; beyond them, and for places that are no number,
        // its own grid decides.
        constexpr float kShortest = -32768.0f, kLongest = 32767.0f;
        if (!(minX >= kShortest && minZ >= kShortest && maxX <= kLongest && maxZ <= kLongest)) return false;
        const int x0 = int(std::floor(minX)), z0 = int(std::floor(minZ));
        const int x1 = int(std::floor(maxX)), z1 = int(std::floor(maxZ));
        // A full pool drops what comes after; Detour's grid does that its own way.
        if (touches.size() + std::size_t(x1 - x0 + 1) * std::size_t(z1 - z0 + 1) > std::size_t(gridPool_))
            return false;
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                touches.push_back(
                    {x, z, (unsigned short)i,
                     (unsigned char)((x == x0 ? kFirstColumn : 0) | (z == z0 ? kFirstRow : 0))});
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
    if (cells_.size() < std::size_t(across * down)) {
        cells_.resize(std::size_t(across * down));
        occupied_.resize(cells_.size() / 64 + 1, 0);
    }
    // Counted, each used cell given its end, then filled from the end down in filing order: each
    // cell's start is left in place, and its latest agent comes first, as Detour's buckets hold it.
    for (Touch& t : touches) {
        t.x = (t.z - lowZ) * int(across) + (t.x - lowX); // from here on, the cell's place in the table
        const std::size_t c = std::size_t(t.x);
        if (cells_[c].count++ == 0) {
            usedCells_.push_back(c);
            occupied_[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
    }
    int end = 0;
    for (const std::size_t c : usedCells_)
        cells_[c].start = end += cells_[c].count;
    filed_.resize(touches.size());
    for (const Touch& t : touches) {
        const Spot& spot = spots_[t.agent];
        filed_[std::size_t(--cells_[std::size_t(t.x)].start)] = {spot.x, spot.y, spot.z, t.agent, t.first};
    }
    return true;
}

int CrowdStep::nearestInCells(std::size_t self, float range, Neighbour* neighbours) const {
    const Spot& own = spots_[self];
    const int x0 = std::max(int(std::floor((own.x - range) * gridInverse_)), cellX0_);
    const int z0 = std::max(int(std::floor((own.z - range) * gridInverse_)), cellZ0_);
    const int x1 = std::min(int(std::floor((own.x + range) * gridInverse_)), cellX0_ + cellsAcross_ - 1);
    const int z1 = std::min(int(std::floor((own.z + range) * gridInverse_)), cellZ0_ + cellsDown_ - 1);
    int listed = 0; // agents the grid's query would have listed so far, each once
    int count = 0;
    for (int z = z0; z <= z1; ++z) {
        const std::size_t row = std::size_t(z - cellZ0_) * std::size_t(cellsAcross_);
        for (int x = x0; x <= x1; ++x) {
            const std::size_t c = row + std::size_t(x - cellX0_);
            if (!(occupied_[c >> 6] >> (c & 63) & 1)) continue;
            // An agent filed in several cells of the box is listed in the first one visited: the
            // cell its cells begin with, or the box's first column or row where they begin before it.
            const unsigned char needed = (x == x0 ? 0 : kFirstColumn) | (z == z0 ? 0 : kFirstRow);
            const Cell& cell = cells_[c];
            for (const Filed *f = &filed_[std::size_t(cell.start)], *end = f + cell.count; f != end; ++f) {
                if ((f->first & needed) != needed) continue;
                if (listed == kMostInQuery) return count;
                ++listed;
                if (f->agent != self) count = heedFiled(own, *f, spots_.data(), range, neighbours, count);
            }
        }
    }
    return count;
}

int CrowdStep::nearestInGrid(std::size_t self, float range, Neighbour* neighbours) const {
    const Spot& own = spots_[self];
    unsigned short ids[kMostInQuery];
    const int found =
        grid_->queryItems(own.x - range, own.z - range, own.x + range, own.z + range, ids, kMostInQuery);
    int count = 0;
    for (int k = 0; k < found; ++k) {
        if (ids[k] != self) count = heed(own, spots_[ids[k]], ids[k], range, neighbours, count);
    }
    return count;
}

// Detour's move along the mesh stops at the polygon it starts on when that holds the end: the
// end is taken as it is, on the polygon's surface, and the corridor keeps its first polygon.
bool CrowdStep::endsOnFirstPolygon(const dtCrowdAgent& ag, const dtNavMeshQuery& query, float* end) {
    const dtNavMesh* mesh = query.getAttachedNavMesh();
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    const float* start = ag.corridor.getPos();
    if (!mesh || dtStatusFailed(mesh->getTileAndPolyByRef(ag.corridor.getFirstPoly(), &tile, &poly)) ||
        !dtVisfinite(start) || !dtVisfinite(ag.npos))
        return false;
    float verts[DT_VERTS_PER_POLYGON * 3];
    for (int i = 0; i < poly->vertCount; ++i)
        dtVcopy(&verts[i * 3], &tile->verts[poly->verts[i] * 3]);
    if (!dtPointInPolygon(ag.npos, verts, poly->vertCount)) return false;
    float height = start[1];
    query.getPolyHeight(ag.corridor.getFirstPoly(), ag.npos, &height);
    dtVset(end, ag.npos[0], height, ag.npos[2]);
    return true;
}

void CrowdStep::forgetMovesUnless(const dtCrowd& crowd) {
    const dtNavMesh* mesh = crowd.getNavMeshQuery() ? crowd.getNavMeshQuery()->getAttachedNavMesh() : nullptr;
    if (&crowd != movesCrowd_ || mesh != movesMesh_) {
        moves_.clear();
        movesCrowd_ = &crowd;
        movesMesh_ = mesh;
    }
    moves_.resize(std::size_t(crowd.getAgentCount()));
}

void CrowdStep::step(dtCrowd& crowd, float dt, Workers& workers, const std::vector<dtNavMeshQuery*>& queries,
                     const Visit& afterMove) {
    static_assert(kMostNeighbours == DT_CROWDAGENT_MAX_NEIGHBOURS);
    lastStepped_ = 0;
    agents_.clear();
    indices_.clear();
    paths_.clear();
    spots_.clear();
    motions_.clear();
    bodies_.clear();
    bool covered = prepareGrid(crowd);
    const int capacity = crowd.getAgentCount();
    // Each agent's entry is read here, once: what the passes below need of it goes side by side.
    for (int i = 0; i < capacity && covered; ++i) {
        dtCrowdAgent* ag = crowd.getEditableAgent(i);
        if (!ag || !ag->active) continue;
        covered = steeredByVelocity(*ag) && ag->state != DT_CROWDAGENT_STATE_OFFMESH &&
                  !(ag->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE);
        // The processor's own prefetching does not run far enough ahead over entries this far apart.
        if (i + kReadAhead < capacity) {
            const char* ahead = reinterpret_cast<const char*>(crowd.getAgent(i + kReadAhead));
            for (std::size_t line = 0; line < sizeof(dtCrowdAgent); line += 64)
                __builtin_prefetch(ahead + line);
        }
        agents_.push_back(ag);
        indices_.push_back(i);
        paths_.push_back(ag->corridor.getPath());
        spots_.push_back({ag->npos[0], ag->npos[1], ag->npos[2], ag->params.height});
        Motion& motion = motions_.emplace_back();
        dtVcopy(motion.vel, ag->vel);
        dtVcopy(motion.dvel, ag->dvel);
        dtVcopy(motion.target, ag->targetPos);
        motion.desiredSpeed = ag->desiredSpeed;
        motion.range = ag->params.collisionQueryRange;
        motion.maxAcceleration = ag->params.maxAcceleration;
        motion.separationWeight = ag->params.separationWeight;
        motion.separates = ag->params.updateFlags & DT_CROWD_SEPARATION;
        motion.targeted = ag->targetState != DT_CROWDAGENT_TARGET_NONE;
        bodies_.push_back({{0, 0, 0}, ag->params.radius, ag->state == DT_CROWDAGENT_STATE_WALKING});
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
                body(i, *agents_[i], query);
        });
    };

    inCells_ = fileInCells();
    if (!inCells_) {
        grid_->clear();
        for (std::size_t i = 0; i < count; ++i) {
            const Spot& p = spots_[i];
            const float r = bodies_[i].radius;
            grid_->addItem((unsigned short)i, p.x - r, p.z - r, p.x + r, p.z + r);
        }
    }
    neighbours_.resize(count);
    pushes_.resize(count);
    forgetMovesUnless(crowd);

    // The walls near each agent (when kept), and the nearest agents at its height within its
    // query range.
    forEachAgent([&](std::size_t i, dtCrowdAgent& ag, dtNavMeshQuery& query) {
        Neighbours& near = neighbours_[i];
        near.count = 0;
        if (!bodies_[i].walking) return;
        const float range = motions_[i].range;
        if (keepWalls_) {
            const dtQueryFilter* filter = crowd.getFilter(ag.params.queryFilterType);
            const float updateThreshold = range * 0.25f;
            if (dtVdist2DSqr(ag.npos, ag.boundary.getCenter()) > dtSqr(updateThreshold) ||
                !ag.boundary.isValid(&query, filter))
                ag.boundary.update(ag.corridor.getFirstPoly(), ag.npos, range, &query, filter);
        }
        near.count =
            inCells_ ? nearestInCells(i, range, near.list.data()) : nearestInGrid(i, range, near.list.data());
    });

    // The velocity asked for, bent away from near neighbours.
    forEachAgent([&](std::size_t i, dtCrowdAgent&, dtNavMeshQuery&) {
        Motion& motion = motions_[i];
        if (!bodies_[i].walking || !motion.targeted) return;
        float dvel[3];
        dtVcopy(dvel, motion.target);
        motion.desiredSpeed = dtVlen(motion.target);
        if (motion.separates) {
            const float separationDist = motion.range;
            const float invSeparationDist = 1.0f / separationDist;
            const float separationWeight = motion.separationWeight;
            const Spot& own = spots_[i];
            const Neighbours& near = neighbours_[i];
            float w = 0;
            float disp[3] = {0, 0, 0};
            for (int k = 0; k < near.count; ++k) {
                const Spot& other = spots_[std::size_t(near.list[std::size_t(k)].idx)];
                float diff[3] = {own.x - other.x, own.y - other.y, own.z - other.z};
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
                const float desiredSqr = dtSqr(motion.desiredSpeed);
                if (speedSqr > desiredSqr) dtVscale(dvel, dvel, desiredSqr / speedSqr);
            }
        }
        dtVcopy(motion.dvel, dvel);
    });

    // The new velocity is the desired one, reached within the agent's acceleration.
    forEachAgent([&](std::size_t i, dtCrowdAgent&, dtNavMeshQuery&) {
        Body& body = bodies_[i];
        const Spot& spot = spots_[i];
        dtVset(body.pos, spot.x, spot.y, spot.z);
        if (!body.walking) return;
        Motion& motion = motions_[i];
        const float maxDelta = motion.maxAcceleration * dt;
        float dv[3];
        dtVsub(dv, motion.dvel, motion.vel);
        const float ds = dtVlen(dv);
        if (ds > maxDelta) dtVscale(dv, dv, maxDelta / ds);
        dtVadd(motion.vel, motion.vel, dv);
        if (dtVlen(motion.vel) > 0.0001f)
            dtVmad(body.pos, body.pos, motion.vel, dt);
        else
            dtVset(motion.vel, 0, 0, 0);
    });

    // Overlapping neighbours push each other apart, a few rounds; agents right on top of each
    // other part sideways to their desired velocity, in opposite directions by their places (the
    // list keeps the crowd's order).
    for (int round = 0; round < kCollisionRounds; ++round) {
        forEachAgent([&](std::size_t i, dtCrowdAgent&, dtNavMeshQuery&) {
            const Body& own = bodies_[i];
            if (!own.walking) return;
            const float* dvel = motions_[i].dvel;
            const Neighbours& near = neighbours_[i];
            float* disp = pushes_[i].data();
            dtVset(disp, 0, 0, 0);
            float w = 0;
            for (int k = 0; k < near.count; ++k) {
                const std::size_t theirs = std::size_t(near.list[std::size_t(k)].idx);
                const Body& other = bodies_[theirs];
                float diff[3];
                dtVsub(diff, own.pos, other.pos);
                diff[1] = 0;
                float dist = dtVlenSqr(diff);
                if (dist > dtSqr(own.radius + other.radius)) continue;
                dist = std::sqrt(dist);
                float pen = (own.radius + other.radius) - dist;
                if (dist < 0.0001f) {
                    if (i > theirs)
                        dtVset(diff, -dvel[2], 0, dvel[0]);
                    else
                        dtVset(diff, dvel[2], 0, -dvel[0]);
                    pen = 0.01f;
                } else {
                    pen = (1.0f / dist) * (pen * 0.5f) * kCollisionResolve;
                }
                dtVmad(disp, disp, diff, pen);
                w += 1.0f;
            }
            if (w > 0.0001f) dtVscale(disp, disp, 1.0f / w);
        });
        for (std::size_t i = 0; i < count; ++i)
            if (bodies_[i].walking) dtVadd(bodies_[i].pos, bodies_[i].pos, pushes_[i].data());
    }

    // Along the mesh to where that leaves each agent; without a path of the crowd's its corridor
    // keeps just the polygon it stands on. A move the agent made last step as well, from the same
    // polygon and place to the same place, ends where it ended then. Then the rest of what the
    // step worked out goes into the agent's entry.
    forEachAgent([&](std::size_t i, dtCrowdAgent& ag, dtNavMeshQuery& query) {
        if (i + kEntriesAhead < count) {
            prefetchEntry(*agents_[i + kEntriesAhead]);
            __builtin_prefetch(paths_[i + kEntriesAhead]);
            __builtin_prefetch(&moves_[std::size_t(indices_[i + kEntriesAhead])], 1);
        }
        if (!bodies_[i].walking) return;
        dtVcopy(ag.npos, bodies_[i].pos);
        dtVcopy(ag.disp, pushes_[i].data());
        Move& move = moves_[std::size_t(indices_[i])];
        const bool repeated = move.known && ag.corridor.getPathCount() == 1 &&
                              move.filter == ag.params.queryFilterType &&
                              move.from == ag.corridor.getFirstPoly() &&
                              sameBytes(move.start, ag.corridor.getPos()) && sameBytes(move.asked, ag.npos);
        if (!repeated) {
            const bool plain = ag.corridor.getPathCount() == 1;
            move.from = ag.corridor.getFirstPoly();
            dtVcopy(move.start, ag.corridor.getPos());
            dtVcopy(move.asked, ag.npos);
            move.filter = ag.params.queryFilterType;
            if (!endsOnFirstPolygon(ag, query, move.end)) {
                ag.corridor.movePosition(ag.npos, &query, crowd.getFilter(ag.params.queryFilterType));
                dtVcopy(move.end, ag.corridor.getPos());
            }
            move.to = ag.corridor.getFirstPoly();
            move.known = plain;
        }
        dtVcopy(ag.npos, move.end);
        ag.corridor.reset(move.to, ag.npos);
        ag.partial = false;

        const Motion& motion = motions_[i];
        dtVcopy(ag.vel, motion.vel);
        dtVcopy(ag.dvel, motion.dvel);
        dtVcopy(ag.nvel, motion.dvel);
        ag.desiredSpeed = motion.desiredSpeed;
        const Neighbours& near = neighbours_[i];
        ag.nneis = near.count;
        for (int k = 0; k < near.count; ++k) {
            const Neighbour& n = near.list[std::size_t(k)];
            ag.neis[k].idx = indices_[std::size_t(n.idx)];
            ag.neis[k].dist = n.dist;
        }
        if (!keepWalls_ && ag.boundary.getCenter()[0] != FLT_MAX) ag.boundary.reset();
        if (afterMove) afterMove(indices_[i], ag);
    });
}

} // namespace throng
