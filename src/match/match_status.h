#pragma once
// What a front end may know of the match: the game publishes it from a const world, so a window,
// its frame trace or a benchmark reads this and never the match manager itself.

#include <cstddef>
#include <optional>

namespace throng {

class SceneObject;
class World;

struct MatchStatus {
    bool started = false;                      // from the starting touch to the match's end
    float secondsLeft = 0;                     // on the match clock
    int bombs = 0;                             // the player's bombs left
    std::size_t leaders = 0;                   // leaders in play, the player's among them
    const SceneObject* playerLeader = nullptr; // none when there is none; read it within the frame
};

// The scene's match; none when the scene has no match manager.
std::optional<MatchStatus> matchStatus(const World& world);

} // namespace throng
