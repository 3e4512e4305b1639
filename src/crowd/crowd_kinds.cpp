/*
 * Registers the crowd's three component kinds, leader, member and bomb, together.
 */
#include "crowd/crowd_kinds.h"

#include "crowd/agent.h"
#include "crowd/bomb.h"
#include "crowd/npc_agent.h"
#include "platform/core/kind.h"

namespace throng {

void registerCrowdKinds() {
    registerKinds<Agent, NpcAgent, Bomb>();
}

} // namespace throng
