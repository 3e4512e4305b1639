#pragma once
// A navigation agent: walks its object to a destination over the navigation mesh, steering
// around buildings and other agents, and faces where it goes. Switching the component off takes
// it out of the crowd: it takes no destination and stays where it is.

#include "platform/core/component.h"
#include "platform/core/object.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace throng {

class Navigation;

enum class NavPathStatus {
    Complete, // the path reaches the destination
    Partial,  // it ends short: the destination cannot be reached, or the rest is still being found
    Invalid,  // there is no path (no destination yet, or none could be found)
};

class NavAgent : public Component {
public:
    static constexpr const char* kindName = "NavAgent";

    // Tuning
    float speed = 3.5f;            // m/s at most
    float acceleration = 8.0f;     // m/s^2 at most
    float angularSpeed = 720.0f;   // degrees/s the object turns toward its movement; 0 turns at once
    float stoppingDistance = 0.0f; // m short of the destination the agent stops
    float radius = 0.4f;           // m; others keep this far from its centre
    float height = 2.0f;           // m
    bool isStopped = false;        // stands still but keeps its destination and path
    // How much of the crowd's care the agent takes: less suits people whose exact steering
    // nobody follows, and costs the crowd's step less.
    float neighbourRange = 0.0f; // x radius within which it heeds neighbours and walls; 0: the crowd's
    bool separation = true;      // steers away from near neighbours (when the crowd does)

    static void describe(KindBuilder<NavAgent>& k);

    // Heads for the nearest mesh point within a few metres of the target. False when the agent
    // is switched off or off the mesh, or nothing walkable is near the target. Asking again for
    // the same destination keeps the path that is being walked.
    bool setDestination(const glm::vec3& target);
    // Forgets the destination; the agent slows to a stop.
    void resetPath();
    // Moves the agent (and its object) to the mesh point nearest the position, dropping its path.
    // False when nothing walkable is near.
    bool warp(const glm::vec3& position);

    glm::vec3 destination() const { return destination_; }
    // m/s
    glm::vec3 velocity() const { return navigation_ && crowdIndex_ >= 0 ? velocity_ : glm::vec3(0.0f); }
    // Along the path to the destination, m; +infinity while it is not known (no path yet).
    float remainingDistance() const;
    NavPathStatus pathStatus() const;
    bool hasPath() const;     // a path, or the first part of one, is being walked
    bool pathPending() const; // the full path is still being searched
    bool isOnNavMesh() const;

    void onActivate() override;
    void onDeactivate() override;

private:
    friend class Navigation;
    enum class Goal : std::uint8_t { None, Pending, Moving, Arrived, Failed };
    struct Corner {
        glm::vec3 point{0.0f};
        float lengthAfter = 0; // m along the path from this corner to its end
    };

    // What the service's pass before each step reads of every agent sits together, beside the
    // tuning above, so that the pass reads as few lines of each agent as it can.
    Navigation* navigation_ = nullptr; // while switched on
    int listIndex_ = -1;               // in the service's agent list
    int crowdIndex_ = -1;              // in the crowd; -1 until a mesh is there
    glm::vec3 lastWritten_{0.0f};      // where the service last put the object
    std::uint32_t appliedVersion_ = 0;
    float appliedSpeed_ = -1, appliedAcceleration_ = -1, appliedRadius_ = -1, appliedHeight_ = -1;
    float appliedNeighbourRange_ = -1;
    bool appliedSeparation_ = true;

    Goal goal_ = Goal::None;
    glm::vec3 destination_{0.0f}; // as asked
    glm::vec3 target_{0.0f};      // the mesh point it heads for
    std::uint32_t targetRef_ = 0; // the polygon of that point
    // The path, as the corners of its straight line (its start left out).
    std::vector<Corner> corners_;
    int corner_ = 0;         // the one it walks toward
    bool partial_ = false;   // ends short of the target
    bool truncated_ = false; // more corners than kept: planned again at the last one
    bool replanQueued_ = false;
    std::uint32_t planTicket_ = 0; // requests queued before the latest are stale
    float closestToCorner_ = 0;    // m, for noticing an agent that makes no headway
    float stalledFor_ = 0;         // s
    float arrivedRemaining_ = 0.0f;
    NavPathStatus arrivedStatus_ = NavPathStatus::Invalid;
    float yaw_ = 0.0f;         // radians about +y; 0 faces +z
    glm::vec3 velocity_{0.0f}; // the crowd's velocity for it, kept here as the service changes it
};

} // namespace throng
