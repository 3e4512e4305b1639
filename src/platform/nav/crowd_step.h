#pragma once
// One movement step of Detour's crowd for the agents this game has: each is steered by the
// velocity it asks for, or stands, without velocity sampling, without paths of the crowd's own
// and off the mesh's links. It does the crowd's own arithmetic in the crowd's order, so every
// agent comes out bit for bit as the crowd's own update leaves it, but its loops over the agents,
// where each agent writes only its own entry, are shared over worker threads. A crowd that holds
// an agent this step does not cover is stepped by Detour's own update instead.
//
// The step reads each agent's entry in the crowd once, works on packed copies of what it needs,
// and writes each agent once, right after its move, when a caller's visit may follow while the
// entry is still at hand.
//
// It keeps each agent's last move along the mesh and, when the agent asks for the same move
// again (it stands), takes the same end without searching the mesh: the mesh and the crowd's
// filters are taken to stay as they are while the crowd and its mesh do. forgetMoves() after
// changing either. A move that ends on the polygon it starts from looks up only the height there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtProximityGrid;
struct dtCrowdAgent;

namespace throng {

class Workers;

class CrowdStep {
    static constexpr std::size_t kMostNeighbours = 6; // the crowd's own count per agent

public:
    CrowdStep() = default;
    ~CrowdStep();
    CrowdStep(const CrowdStep&) = delete;
    CrowdStep& operator=(const CrowdStep&) = delete;

    // Called with each walking agent's place in the crowd right after the step has moved it and
    // written its entry, on the thread that moved it; it may touch that agent alone.
    using Visit = std::function<void(int index, dtCrowdAgent& agent)>;

    // queries[lane] serves worker lane `lane`; with fewer queries than workers the step keeps to
    // the calling thread. Each query only reads the crowd's mesh here, so any query on it serves.
    // afterMove is not called when the crowd's own update runs instead (lastStepped() is 0).
    void step(dtCrowd& crowd, float dt, Workers& workers, const std::vector<dtNavMeshQuery*>& queries,
              const Visit& afterMove = {});

    // Agents stepped by the last step(): the crowd's own update ran instead when it is 0 while
    // agents are there.
    std::size_t lastStepped() const { return lastStepped_; }

    // The kept moves are made again from the mesh at the next step.
    void forgetMoves() { moves_.clear(); }

    // The crowd looks up the walls near each agent for its velocity sampling alone, which no
    // agent this step covers does. Kept (the default), they are looked up as the crowd's own
    // update does; otherwise each agent's walls are forgotten, and the crowd's own update, should
    // it run, looks them up afresh. Nothing else an agent holds differs.
    void setKeepWalls(bool keep) { keepWalls_ = keep; }

private:
    bool prepareGrid(const dtCrowd& crowd);
    // Files every agent in the cells its circle touches; false when the cells reach too far for
    // the dense table, and Detour's grid holds them instead.
    bool fileInCells();
    // The agent's nearest neighbours, as the crowd finds them: the agents its grid lists in the
    // cells the agent's query range touches (cell by cell, rows of increasing z then increasing x,
    // the agents of a cell latest filed first, each once, at most 32), those at its height within
    // the range, nearest first. From the dense table, or from Detour's grid.
    struct Neighbour {
        int idx;    // in the list while the step runs
        float dist; // squared, in the plane
    };
    int nearestInCells(std::size_t self, float range, Neighbour* neighbours) const;
    int nearestInGrid(std::size_t self, float range, Neighbour* neighbours) const;

    dtProximityGrid* grid_ = nullptr; // for cells beyond the table's reach
    int gridPool_ = 0;
    float gridCell_ = 0;
    float gridInverse_ = 0;             // 1 / cell size, as Detour works it out
    std::vector<dtCrowdAgent*> agents_; // active, in the crowd's order
    std::vector<int> indices_;          // their places in the crowd
    std::vector<const void*> paths_;    // their corridors' polygons, asked for ahead of the moves
    std::size_t lastStepped_ = 0;
    bool keepWalls_ = true;
    // The dense table: cells from (cellX0_, cellZ0_), cellsAcross_ a row; a cell's agents are
    // filed_[start, start + count). Only the cells in usedCells_ hold agents; every other cell's
    // count is 0.
    struct Cell {
        int start = 0, count = 0;
    };
    // An agent's place and height when the step began.
    struct Spot {
        float x, y, z, height;
    };
    // An agent in a cell, with what its neighbours' searches read of it first: its place, and
    // whether the cell is in the first column or row of the cells it is filed in (a search lists
    // the agent in the first of those cells it visits). Its height is read from spots_ once it is
    // in range.
    static constexpr unsigned char kFirstColumn = 1, kFirstRow = 2;
    struct Filed {
        float x, y, z;
        unsigned short agent;
        unsigned char first; // kFirstColumn | kFirstRow
    };
    std::vector<Spot> spots_;
    std::vector<Filed> filed_; // cell by cell
    bool inCells_ = false;
    int cellX0_ = 0, cellZ0_ = 0, cellsAcross_ = 0, cellsDown_ = 0;
    std::vector<Cell> cells_;
    std::vector<std::size_t> usedCells_;
    std::vector<std::uint64_t> occupied_; // a bit per cell, set while it holds agents
    struct Touch {
        int x, z; // the cell; once the table is laid out, x holds the cell's place in it
        unsigned short agent;
        unsigned char first; // as Filed::first
    };
    std::vector<Touch> touches_; // in the order Detour's grid files them

    // Per agent in the list: what the step reads and writes of its entry besides its place, its
    // nearest neighbours, and its place and push during the collision rounds.
    struct Motion {
        float vel[3], dvel[3], target[3]; // target: the velocity asked for
        float desiredSpeed;
        float range; // of the neighbour search and the separation
        float maxAcceleration;
        float separationWeight;
        bool separates;
        bool targeted; // asks for a velocity
    };
    struct Neighbours {
        std::array<Neighbour, kMostNeighbours> list;
        int count = 0;
    };
    struct Body {
        float pos[3];
        float radius;
        bool walking;
    };
    std::vector<Motion> motions_;
    std::vector<Neighbours> neighbours_;
    std::vector<Body> bodies_;
    std::vector<std::array<float, 3>> pushes_;

    // Per place in the crowd: the last move along the mesh, from a corridor of one polygon.
    struct Move {
        bool known = false;
        unsigned char filter = 0;
        std::uint32_t from = 0, to = 0;
        float start[3], asked[3], end[3];
    };
    void forgetMovesUnless(const dtCrowd& crowd); // keeps them while the crowd and its mesh stay
    // The end of the agent's move when it stays on its corridor's first polygon; false otherwise.
    static bool endsOnFirstPolygon(const dtCrowdAgent& ag, const dtNavMeshQuery& query, float* end);
    std::vector<Move> moves_;
    const dtCrowd* movesCrowd_ = nullptr;
    const dtNavMesh* movesMesh_ = nullptr;
};

} // namespace throng
