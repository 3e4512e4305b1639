#include "presentation/animation_controller.h"

#include "platform/core/codecs.h"
#include "platform/nav/nav_agent.h"
#include "platform/view/renderer.h"

namespace throng {

void AnimationController::describe(KindBuilder<AnimationController>& k) {
    k.field("anim", &AnimationController::anim);
}

void AnimationController::onCreate() {
    anim = this;
}

bool AnimationController::isRunning(const glm::vec3& velocity) {
    return glm::dot(velocity, velocity) >= 1e-10f;
}

void AnimationController::tick() {
    // A kept component is still the first of its kind on its object while it is there and not
    // taken off: components join the end of the list.
    NavAgent* agent = agent_.get();
    if (!agent || agent->removed()) agent_ = agent = get<NavAgent>();
    const Component* owner = anim.get();
    if (!agent || !owner) return;
    Animator* animator = animator_.get();
    if (!animator || animator->removed() || &animator->object() != &owner->object())
        animator_ = animator = owner->get<Animator>();
    if (!animator) return;
    animator->setBool("isRunning", isRunning(agent->velocity()), runningPlace_);
}

} // namespace throng
