#include "crowd/crowd_kinds.h"

#include "core/kind.h"

namespace throng {

void registerCrowdKinds() {
    // registerKinds<...>() for each kind of this subsystem, once its code is in.
}

} // namespace throng
