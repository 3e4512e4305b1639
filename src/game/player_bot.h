#pragma once
// A player that plays the main scene's match the way a greedy beginner would: it presses Play,
// holds the pointer to start and steers by dragging, heading for the nearest walker, member of a
// smaller crowd or lone smaller leader, and veering away from larger crowds close by. It plays
// through the same input a person's mouse feeds, so the game cannot tell it from one.

#include "platform/core/world.h"

#include <glm/glm.hpp>

namespace throng {

class PlayerBot {
public:
    // Queues this frame's input; call before every World::step.
    void beforeFrame(World& world);

    bool matchStarted() const { return started_; }
    // The match it started is over (or its leader is gone).
    bool matchOver() const { return over_; }

private:
    glm::vec3 chooseHeading(World& world, const glm::vec3& from, int amount);
    glm::vec3 aroundBuildings(World& world, const glm::vec3& from, glm::vec3 heading) const;

    bool playPressed_ = false;
    bool held_ = false;
    bool started_ = false;
    bool over_ = false;
    glm::vec2 pointer_{360, 500};
    // Unsticking: where the leader stood half a second ago and a sidestep while it runs.
    glm::vec3 lastCheck_{0.0f};
    double lastCheckTime_ = 0;
    double sidestepUntil_ = 0;
    glm::vec3 sidestep_{0.0f};
};

} // namespace throng
