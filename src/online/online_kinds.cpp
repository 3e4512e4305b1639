/*
 * Registers the three online component kinds together in a single call.
 */
#include "online/online_kinds.h"

#include "online/core.h"
#include "online/leader_row.h"
#include "online/msg_box.h"
#include "platform/core/kind.h"

namespace throng {

void registerOnlineKinds() {
    registerKinds<Core, leaderRow, MsgBox>();
}

} // namespace throng
