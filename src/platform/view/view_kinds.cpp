#include "view/view_kinds.h"

#include "view/camera.h"
#include "view/renderer.h"
#include "view/sound.h"

namespace throng {

void registerViewKinds() { registerKinds<Camera, Renderer, Animator, SoundSource>(); }

} // namespace throng
