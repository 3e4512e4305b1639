#include "presentation/animation_controller.h"

#include "platform/core/codecs.h"
#include "platform/core/fetch.h"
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

void AnimationController::fetchAhead() const {
    agent_.fetch();
    animator_.fetch();
    if (agentSeen_) fetchLines(agentSeen_);
    if (animatorSeen_) fetchLines(animatorSeen_);
}

void AnimationController::tick() {
    // A kept component is still the first of its kind on its object while it is there and not
    // taken off: components join the end of the list.
    NavAgent* agent = agent_.get();
    if (!agent || agent->removed()) agent_ = agent = get<NavAgent>();
    agentSeen_ = agent;
    const Component* owner = anim.names(*this) ? this : anim.get();
    if (!agent || !owner) return;
    Animator* animator = animator_.get();
    if (!animator || animator->removed() || &animator->object() != &owner->object()) {
        animator_ = animator = owner->get<Animator>();
        hasSet_ = false;
    }
    animatorSeen_ = animator;
    if (!animator) return;
    // Setting a parameter only stores it, so the same value again changes nothing: people run
    // or stand for many frames, and the parameters sit in a cache line of their own.
    const bool running = isRunning(agent->velocity());
    if (hasSet_ && running == setRunning_ && animator->setCount() == setCountAfter_) return;
    animator->setBool("isRunning", running, runningPlace_);
    setRunning_ = running;
    hasSet_ = true;
    setCountAfter_ = animator->setCount();
}

} // namespace throng
