#pragma once
// One movement step of Detour's crowd for the agents this game has: each is steered by the
// velocity it asks for, or stands, without velocity sampling, without paths of the crowd's own
// and off the mesh's links. It does the crowd's own arithmetic in the crowd's order, so every
// agent comes out bit for bit as the crowd's own update leaves it, but its loops over the agents,
// where each agent writes only its own entry, are shared over worker threads. A crowd that holds
// an agent this step does not cover is stepped by Detour's own update instead.

#include <cstddef>
#include <cstdint>
#include <vector>

class dtCrowd;
class dtNavMeshQuery;
class dtProximityGrid;
struct dtCrowdAgent;

namespace throng {

class Workers;

class CrowdStep {
public:
    CrowdStep() = default;
    ~CrowdStep();
    CrowdStep(const CrowdStep&) = delete;
    CrowdStep& operator=(const CrowdStep&) = delete;

    // queries[lane] serves worker lane `lane`; with fewer queries than workers the step keeps to
    // the calling thread. Each query only reads the crowd's mesh here, so any query on it serves.
    void step(dtCrowd& crowd, float dt, Workers& workers, const std::vector<dtNavMeshQuery*>& queries);

    // Agents stepped by the last step(): the crowd's own update ran instead when it is 0 while
    // agents are there.
    std::size_t lastStepped() const { return lastStepped_; }

private:
    bool prepareGrid(const dtCrowd& crowd);
    // Files every agent in the cells its circle touches; false when the cells reach too far for
    // the dense table, and Detour's grid holds them instead.
    bool fileInCells();
    // The agents filed in the cells the box touches, as Detour's grid lists them: cell by cell,
    // rows of increasing z then increasing x, the agents of a cell latest filed first, each once,
    // at most `most`.
    int queryCells(float minX, float minZ, float maxX, float maxZ, unsigned short* ids, int most,
                   std::size_t lane) const;

    dtProximityGrid* grid_ = nullptr; // for cells beyond the table's reach
    int gridPool_ = 0;
    float gridCell_ = 0;
    float gridInverse_ = 0;             // 1 / cell size, as Detour works it out
    std::vector<dtCrowdAgent*> agents_; // active, in the crowd's order
    std::vector<int> indices_;          // their places in the crowd
    std::size_t lastStepped_ = 0;
    // The dense table: cells from (cellX0_, cellZ0_), cellsAcross_ a row; cellStart_[c] is where
    // cell c's agents begin in cellAgents_.
    bool inCells_ = false;
    int cellX0_ = 0, cellZ0_ = 0, cellsAcross_ = 0, cellsDown_ = 0;
    std::vector<int> cellStart_;
    std::vector<unsigned short> cellAgents_;
    struct Touch {
        int x, z; // the cell
        unsigned short agent;
    };
    std::vector<Touch> touches_; // in the order Detour's grid files them
    // Per lane: the query each agent was last listed in, so one listed in several cells counts once.
    mutable std::vector<std::vector<std::uint32_t>> listedIn_;
    mutable std::vector<std::uint32_t> queryCount_;
};

} // namespace throng
