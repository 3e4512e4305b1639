#pragma once
// The behaviours of the bundled demo scene, which `throng` runs until the desktop window exists.

namespace throng {
void registerDemoKinds();
} // namespace throng
