#include "presentation/auto_rotate.h"

#include "platform/core/codecs.h"
#include "platform/math/rotation.h"

namespace throng {

void AutoRotate::describe(KindBuilder<AutoRotate>& k) {
    k.field("speed", &AutoRotate::speed);
}

void AutoRotate::tick() {
    // About the object's own up: the turn is applied in its local frame.
    object().localRotation =
        object().localRotation * math::rotationAbout(math::kUp, time().deltaTime() * speed);
}

} // namespace throng
