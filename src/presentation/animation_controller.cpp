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
    const NavAgent* agent = get<NavAgent>();
    const Component* owner = anim.get();
    Animator* animator = owner ? owner->get<Animator>() : nullptr;
    if (!agent || !animator) return;
    animator->setBool("isRunning", isRunning(agent->velocity()));
}

} // namespace throng
