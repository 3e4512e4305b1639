#include "game/kinds.h"

#include "platform_kinds.h"

namespace throng {

void registerAllKinds() {
    registerPlatformKinds();
    // The game's behaviours are added here by subsystem as they land.
}

} // namespace throng
