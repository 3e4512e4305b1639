#pragma once
// One movement step of Detour's crowd for the agents this game has: each is steered by the
// velocity it asks for, or stands, without velocity sampling, without paths of the crowd's own
// and off the mesh's links. It does the crowd's own arithmetic in the crowd's order, so every
// agent comes out bit for bit as the crowd's own update leaves it, but its loops over the agents,
// where each agent writes only its own entry, are shared over worker threads. A crowd that holds
// an agent this step does not cover is stepped by Detour's own update instead.

#include <cstddef>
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

    dtProximityGrid* grid_ = nullptr;
    int gridPool_ = 0;
    float gridCell_ = 0;
    std::vector<dtCrowdAgent*> agents_; // active, in the crowd's order
    std::vector<int> indices_;          // their places in the crowd
    std::size_t lastStepped_ = 0;
};

} // namespace throng
