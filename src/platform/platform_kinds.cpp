#include "platform_kinds.h"

#include "nav/nav_kinds.h"
#include "physics/physics_kinds.h"
#include "ui/ui_kinds.h"
#include "view/view_kinds.h"

namespace throng {

void registerPlatformKinds() {
    // Each engine module adds its kinds here as it lands.
    registerViewKinds();
    registerUiKinds();
    registerNavKinds();
    registerPhysicsKinds();
}

} // namespace throng
