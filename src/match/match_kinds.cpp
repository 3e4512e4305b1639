#include "match/match_kinds.h"

#include "platform/core/kind.h"
#include "match/endrank_row.h"
#include "match/game_managers.h"
#include "match/rank_row.h"

namespace throng {

void registerMatchKinds() {
    registerKinds<GameManagers, rankRow, endrankRow>();
}

} // namespace throng
