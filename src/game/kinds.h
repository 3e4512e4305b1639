#pragma once

namespace throng {
// Makes every component kind (engine and game) known to scene files by name.
void registerAllKinds();
} // namespace throng
