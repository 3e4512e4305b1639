/*
 * Registers the view component kinds; CameraList and SoundLog are services and stay out.
 */
#include "platform/view/view_kinds.h"

#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "platform/view/sound.h"

namespace throng {

void registerViewKinds() {
    registerKinds<Camera, Renderer, Animator, SoundSource>();
}

} // namespace throng
