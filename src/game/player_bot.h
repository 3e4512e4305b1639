#pragma once
// A player that plays the main scene's match the way a greedy beginner would: it presses Play,
// holds the pointer to start and steers by dragging, heading for the nearest walker, member of a
// smaller crowd or lone smaller leader, and veering away from larger crowds close by. It sees the
// match only through the status the game publishes and plays through the same input a person's
// mouse feeds, so the game cannot tell it from one.

#include "match/match_status.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

#include <glm/glm.hpp>
#include <vector>

namespace throng {

class PlayerBot {
public:
    // The seed of the bot's own choices (which way it steps along a wall).
    explicit PlayerBot(std::uint32_t seed = 1) { random_.seed(seed); }

    // Queues this frame's input into `input` (the world's); call before every World::step.
    void beforeFrame(const World& world, Input& input);

    bool matchStarted() const { return started_; }
    // The match it started is over (or its leader is gone).
    bool matchOver() const { return over_; }

private:
    glm::vec3 chooseHeading(const World& world, const SceneObject& me, int amount);
    glm::vec3 aroundBuildings(const World& world, const glm::vec3& from, glm::vec3 heading) const;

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
    Random random_; // its own: the game's generator is the game's alone
    std::vector<LeaderStatus> leaders_;
    std::vector<PersonStatus> people_;
};

} // namespace throng
