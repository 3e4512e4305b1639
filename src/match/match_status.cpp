#include "match/match_status.h"

#include "match/game_managers.h"

namespace throng {

std::optional<MatchStatus> matchStatus(const World& world) {
    const GameManagers* match = world.findFirst<GameManagers>();
    if (!match) return std::nullopt;
    MatchStatus status;
    status.started = match->gameisStarted;
    status.secondsLeft = match->timer;
    status.bombs = match->currbombcount;
    status.leaders = match->players.size();
    if (!match->players.empty()) status.playerLeader = match->players.front().get();
    return status;
}

} // namespace throng
