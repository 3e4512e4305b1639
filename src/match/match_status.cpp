#include "match/match_status.h"

#include "match/game_managers.h"

namespace throng {

std::optional<MatchStatus> matchStatus(const World& world) {
    const GameManagers* match = world.findFirst<GameManagers>();
    if (!match) return std::nullopt;
    return MatchStatus{match->gameisStarted, match->players.size()};
}

} // namespace throng
