#include "progression/progression_kinds.h"

#include "core/kind.h"

namespace throng {

void registerProgressionKinds() {
    // registerKinds<...>() for each kind of this subsystem, once its code is in.
}

} // namespace throng
