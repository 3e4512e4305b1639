/*
 * Registers NavAgent and CityGenerator together through one registerKinds call.
 */
#include "platform/nav/nav_kinds.h"

#include "platform/nav/city.h"
#include "platform/nav/nav_agent.h"

namespace throng {

void registerNavKinds() {
    registerKinds<NavAgent, CityGenerator>();
}

} // namespace throng
