/*
 * Looks up the backend client among the world's registered services.
 */
#include "platform/backend/backend_client.h"

#include "platform/core/world.h"

namespace throng {

BackendClient* backendOf(const World& world) {
    return world.findService<BackendClient>();
}

} // namespace throng
