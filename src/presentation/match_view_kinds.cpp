/*
 * Hands five component types to registerKinds in one call; another component of this group would
 * join that list.
 */
#include "presentation/match_view_kinds.h"

#include "platform/core/kind.h"
#include "presentation/back_key.h"
#include "presentation/camera_follow.h"
#include "presentation/marker_layout.h"
#include "presentation/point_update.h"
#include "presentation/sound_switch.h"

namespace throng {

void registerMatchViewKinds() {
    registerKinds<CameraFollow, PointUpdate, MarkerLayout, SoundSwitch, BackKey>();
}

} // namespace throng
