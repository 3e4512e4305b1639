/*
 * Registers the presentation components as kinds in a single call; the list names each class as a
 * template argument, so a kind added there needs its header included.
 */
#include "presentation/presentation_kinds.h"

#include "presentation/animation_controller.h"
#include "presentation/auto_rotate.h"
#include "presentation/clear_sight.h"
#include "presentation/draggable_script.h"
#include "presentation/player_controller.h"
#include "presentation/player_follow.h"
#include "presentation/tutorial.h"

namespace throng {

void registerPresentationKinds() {
    registerKinds<ClearSight, tutorial, AnimationController, AutoRotate, PlayerController, PlayerFollow,
                  DraggableScript>();
}

} // namespace throng
