#pragma once

namespace throng {
// Makes the screen-interface kinds known to scene files by name.
void registerUiKinds();
} // namespace throng
