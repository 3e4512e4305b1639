#include "match/match_kinds.h"

#include "core/kind.h"

namespace throng {

void registerMatchKinds() {
    // registerKinds<...>() for each kind of this subsystem, once its code is in.
}

} // namespace throng
