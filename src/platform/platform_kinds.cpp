#include "platform_kinds.h"

namespace throng {

void registerPlatformKinds() {
    // Each engine module adds its kinds here as it lands.
}

} // namespace throng
