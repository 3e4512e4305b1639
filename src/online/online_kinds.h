#pragma once

namespace throng {
// Makes this subsystem's component kinds known to scene files by name.
void registerOnlineKinds();
} // namespace throng
