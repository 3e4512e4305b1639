/*
 * Registers the match manager and the two row components as kinds in one call.
 */
#include "match/match_kinds.h"

#include "match/endrank_row.h"
#include "match/game_managers.h"
#include "match/rank_row.h"
#include "platform/core/kind.h"

namespace throng {

void registerMatchKinds() {
    registerKinds<GameManagers, rankRow, endrankRow>();
}

} // namespace throng
