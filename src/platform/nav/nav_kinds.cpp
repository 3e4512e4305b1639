#include "nav/nav_kinds.h"

#include "nav/city.h"
#include "nav/nav_agent.h"

namespace throng {

void registerNavKinds() {
    registerKinds<NavAgent, CityGenerator>();
}

} // namespace throng
