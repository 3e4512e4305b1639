/*
 * Runs two shakes that fade as remaining_ counts down and that undo their displacement when time
 * runs out or the component is deactivated. CameraShake puts a random offset on the camera late in
 * the frame; ButtonShake swings an element sideways around the offset it had at rest.
 */
#include "platform/ui/shakes.h"

#include "platform/core/codecs.h"
#include "platform/ui/layout.h"
#include "platform/view/camera.h"

#include <glm/gtc/constants.hpp>

namespace throng {

void CameraShake::describe(KindBuilder<CameraShake>& k) {
    k.field("camera", &CameraShake::camera);
    k.field("amount", &CameraShake::amount);
    k.field("duration", &CameraShake::duration);
    k.operation("shake", &CameraShake::shakeDefault);
}

Camera* CameraShake::target() const {
    if (Camera* c = camera.get()) return c;
    if (Camera* own = get<Camera>()) return own;
    return Camera::main(world());
}

void CameraShake::shake(float strength, float seconds) {
    // Also keeps total_ above zero for the division in lateTick.
    if (seconds <= 0 || strength <= 0) return settle();
    strength_ = strength;
    total_ = seconds;
    remaining_ = seconds;
}

void CameraShake::lateTick() {
    if (remaining_ <= 0) return;
    remaining_ -= time().deltaTime();
    if (remaining_ <= 0) return settle();
    // With strength 0.5 and 0.1 s of 0.5 s left, the offset reaches at most 0.1 units.
    if (Camera* c = target())
        c->shakeOffset = random().insideUnitSphere() * strength_ * (remaining_ / total_);
}

void CameraShake::onDeactivate() {
    settle();
}

void CameraShake::settle() {
    remaining_ = 0;
    if (Camera* c = target()) c->shakeOffset = glm::vec3(0.0f);
}

void ButtonShake::describe(KindBuilder<ButtonShake>& k) {
    k.field("target", &ButtonShake::target);
    k.field("amount", &ButtonShake::amount);
    k.field("duration", &ButtonShake::duration);
    k.field("frequency", &ButtonShake::frequency);
    k.operation("shake", &ButtonShake::shake);
}

ScreenRect* ButtonShake::element() const {
    if (ScreenRect* r = target.get()) return r;
    return get<ScreenRect>();
}

void ButtonShake::shake() {
    // The rest offset is taken only when idle; a restart in mid-swing would otherwise record the
    // displaced position as rest.
    if (remaining_ <= 0)
        if (ScreenRect* r = element()) rest_ = r->offset;
    remaining_ = duration;
}

void ButtonShake::tick() {
    if (remaining_ <= 0) return;
    remaining_ -= time().deltaTime();
    if (remaining_ <= 0) return move(glm::vec2(0.0f));
    const float elapsed = duration - remaining_;
    // At the default values the first peak comes after 0.025 s: 12 * 1 * 0.375 / 0.4 = 11.25 px.
    const float swing = std::sin(glm::two_pi<float>() * frequency * elapsed) * (remaining_ / duration);
    move({amount * swing, 0.0f});
}

void ButtonShake::onDeactivate() {
    // When idle, rest_ may be stale, so the element must not be moved to it.
    if (remaining_ <= 0) return;
    remaining_ = 0;
    move(glm::vec2(0.0f));
}

void ButtonShake::move(glm::vec2 swing) {
    if (ScreenRect* r = element()) r->offset = rest_ + swing;
}

} // namespace throng
