#pragma once

namespace throng {
// Makes the physics module's component kinds known to scene files by name.
void registerPhysicsKinds();
} // namespace throng
