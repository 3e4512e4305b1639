#include "platform/platform_kinds.h"

#include "platform/nav/nav_kinds.h"
#include "platform/physics/physics_kinds.h"
#include "platform/ui/ui_kinds.h"
#include "platform/view/view_kinds.h"

namespace throng {

void registerPlatformKinds() {
    // Each engine module adds its kinds here as it lands.
    registerViewKinds();
    registerUiKinds();
    registerNavKinds();
    registerPhysicsKinds();
}

} // namespace throng
