#pragma once
// What a front end or the player bot may know of the match: the game publishes it from a const
// world, so a window, its frame trace, a benchmark or the bot reads this and never the match
// manager itself. Object pointers are good within the frame they were read in.

#include <cstddef>
#include <optional>
#include <vector>

namespace throng {

class SceneObject;
class World;

struct MatchStatus {
    // The main screen's control that opens the pre-match screen; none before the first match is
    // set up, while the main screen is hidden, or when it has no such control.
    const SceneObject* playControl = nullptr;
    bool acceptsStartTouch = false;            // the pre-match screen takes the starting touch
    bool started = false;                      // from the starting touch to the match's end
    float secondsLeft = 0;                     // on the match clock
    int bombs = 0;                             // the player's bombs left
    std::size_t leaders = 0;                   // leaders in play, the player's among them
    const SceneObject* playerLeader = nullptr; // none when there is none
};

// The scene's match; none when the scene has no match manager.
std::optional<MatchStatus> matchStatus(const World& world);

struct LeaderStatus {
    const SceneObject* object = nullptr; // none once the leader is gone or going
    int crowd = 0;                       // people in its crowd, the leader included
};

// The match's leaders in their spawn order; entry 0 is the player's.
std::vector<LeaderStatus> matchLeaders(const World& world);

struct PersonStatus {
    const SceneObject* object = nullptr;
    bool walker = false;                 // neutral, in no crowd
    const SceneObject* leader = nullptr; // whom a member follows; none for a walker
    int crowd = 0;                       // the size of that leader's crowd; 0 without one
    bool shielded = false;               // a member a bomb took a moment ago
};

// Every walker and crowd member in play, in scene order.
void matchPeople(const World& world, std::vector<PersonStatus>& out);

} // namespace throng
