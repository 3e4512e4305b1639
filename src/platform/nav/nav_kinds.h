#pragma once

namespace throng {
// Makes the navigation module's component kinds known to scene files by name.
void registerNavKinds();
} // namespace throng
