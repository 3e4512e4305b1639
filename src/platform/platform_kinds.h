#pragma once

namespace throng {
// Makes every engine-side component kind known to scene files by name.
void registerPlatformKinds();
} // namespace throng
