#pragma once

namespace throng {
// Makes the camera, renderer, animator and sound kinds known to scene files by name.
void registerViewKinds();
} // namespace throng
