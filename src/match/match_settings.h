#pragma once
// Match settings handed over at start (a front end's command line): the match manager reads them
// when it sets itself up, over the scene's own values. A world without them plays the scene as
// it is.

#include "platform/core/service.h"

#include <optional>

namespace throng {

// The most people a match keeps in play. Every walker, member and rival leader walks in the
// navigation's one crowd of at most Navigation::kMaxAgents places; the player's leader walks on a
// mover of its own, and its place takes the newcomer a take makes while the person it replaces is
// still there.
inline constexpr int kMostPeopleInPlay = 16383;

class MatchSettings : public Service {
public:
    std::optional<int> matchSeconds; // the match clock, 1..3600 s; the scene's gameTime otherwise
    std::optional<int> peopleInPlay; // people kept in play (a scale run); the scene's value otherwise
};

} // namespace throng
