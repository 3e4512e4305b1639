#pragma once
// What a front end may know of the match: the game publishes it from a const world, so a window
// or a benchmark reads this and never the match manager itself.

#include <cstddef>
#include <optional>

namespace throng {

class World;

struct MatchStatus {
    bool started = false;    // from the starting touch to the match's end
    std::size_t leaders = 0; // leaders in play, the player's among them
};

// The scene's match; none when the scene has no match manager.
std::optional<MatchStatus> matchStatus(const World& world);

} // namespace throng
