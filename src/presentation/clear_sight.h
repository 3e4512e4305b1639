#pragma once
// Keeps the view clear: placed on the camera, it looks a few units ahead along the camera's
// forward direction about ten times a second and fades every obstacle it finds there. Faded
// obstacles fade back on their own once they are no longer found.

#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <vector>

namespace throng {

class ClearSight : public Component {
public:
    static constexpr const char* kindName = "ClearSight";

    // Tuning
    float DistanceToPlayer = 5;        // units ahead of the camera that obstacles are looked for
    MaterialAsset TransparentMaterial; // handed to each faded obstacle
    float FadeInTimeout = 0.6f;        // s to fade an obstacle out
    float FadeOutTimeout = 0.2f;       // s to bring it back
    float TargetTransparency = 0.3f;   // opacity of a faded obstacle (1 = opaque)
    LayerMask layer;                   // layers that count as obstacles
    // State
    float timeescaped = 0; // s of game time since the last look

    // The search: every point within kSearchRadius of the segment from the camera to
    // kNearLength + DistanceToPlayer units ahead.
    static constexpr float kCheckInterval = 0.1f; // s of game time
    static constexpr float kSearchRadius = 3;     // units
    static constexpr float kNearLength = 2;       // units of the capsule's own axis

    static void describe(KindBuilder<ClearSight>& k);
    void tick() override;

private:
    void fadeObstacles();

    std::vector<CastHit> hits_; // reused from look to look
};

} // namespace throng
