#pragma once

namespace throng {
// The camera director and the crowd labels, known to scene files by name.
void registerMatchViewKinds();
} // namespace throng
