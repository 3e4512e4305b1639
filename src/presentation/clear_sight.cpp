/*
 * Sweeps a capsule ahead of the camera at intervals and asks whatever it hits to turn transparent.
 * tick gathers game time and calls fadeObstacles when a look is due; that gives each hit object
 * with a Renderer an AutoTransparency if it lacks one, and repeats the request at every look.
 * Nothing here restores an obstacle: its AutoTransparency does that once the requests stop.
 */
#include "presentation/clear_sight.h"

#include "platform/core/codecs.h"
#include "platform/ui/auto_transparency.h"
#include "platform/view/renderer.h"

namespace throng {

namespace {
// Frame times summed in float fall a hair short of a whole interval (12 frames of 1/120 s add up
// to 0.09999999), which would push every look one frame late.
constexpr float kIntervalSlack = 1e-6f;
} // namespace

void ClearSight::describe(KindBuilder<ClearSight>& k) {
    k.field("DistanceToPlayer", &ClearSight::DistanceToPlayer);
    k.field("TransparentMaterial", &ClearSight::TransparentMaterial);
    k.field("FadeInTimeout", &ClearSight::FadeInTimeout);
    k.field("FadeOutTimeout", &ClearSight::FadeOutTimeout);
    k.field("TargetTransparency", &ClearSight::TargetTransparency);
    k.field("layer", &ClearSight::layer);
    k.field("timeescaped", &ClearSight::timeescaped);
}

void ClearSight::tick() {
    timeescaped += time().deltaTime();
    if (timeescaped < kCheckInterval - kIntervalSlack) return;
    fadeObstacles();
    // Restarts from zero without carrying the remainder: with 0.03 s frames the look comes at 0.12
    // s and the extra 0.02 s is dropped.
    timeescaped = 0;
}

void ClearSight::fadeObstacles() {
    const SceneObject& camera = object();
    const glm::vec3 from = camera.position();
    const glm::vec3 ahead = camera.forward();
    world().service<Physics>().capsuleCast(from, from + kNearLength * ahead, kSearchRadius, ahead,
                                           DistanceToPlayer, hits_, layer);
    for (const CastHit& hit : hits_) {
        SceneObject& obstacle = hit.collider->object();
        if (!obstacle.get<Renderer>()) continue;
        auto* fader = obstacle.get<AutoTransparency>();
        // The tuning is copied only when the fader is added; one already there keeps its own
        // values.
        if (!fader) {
            fader = obstacle.add<AutoTransparency>();
            fader->transparentMaterial = TransparentMaterial;
            fader->fadeInTime = FadeInTimeout;
            fader->fadeOutTime = FadeOutTimeout;
            fader->targetTransparency = TargetTransparency;
        }
        fader->beTransparent();
    }
}

} // namespace throng
