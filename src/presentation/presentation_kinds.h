#pragma once

namespace throng {
// The presentation behaviours: fading occluders, one-shot hints, animation drivers and the
// stand-alone controller, follow camera and dragging.
void registerPresentationKinds();
} // namespace throng
