#include "presentation/match_view_kinds.h"

#include "core/kind.h"

namespace throng {

void registerMatchViewKinds() {
    // registerKinds<...>() for the camera director and the labels, once their code is in.
}

} // namespace throng
