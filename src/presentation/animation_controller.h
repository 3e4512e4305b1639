#pragma once
// Plays a model's running animation while its navigation agent moves.

#include "platform/core/world.h"
#include "platform/view/renderer.h"

namespace throng {

class NavAgent;

class AnimationController : public Component {
public:
    static constexpr const char* kindName = "AnimationController";

    // Scene references
    Ref<Component> anim; // whose object carries the Animator; this behaviour from creation on

    static void describe(KindBuilder<AnimationController>& k);
    void onCreate() override;
    void tick() override;
    void fetchAhead() const;

    // A velocity counts as standing still when its squared length is below 1e-10.
    static bool isRunning(const glm::vec3& velocity);

private:
    // The components found at the last tick, kept while they still are what a look-up by kind
    // would give: every person ticks one of these each frame.
    Ref<NavAgent> agent_;
    Ref<Animator> animator_;
    std::size_t runningPlace_ = Animator::kNoPlace;
    // What this controller set on animator_ last, and the animator's set count after it: while
    // both stand, the animator still holds that value.
    bool setRunning_ = false;
    bool hasSet_ = false;
    std::uint32_t setCountAfter_ = 0;
    // Where agent_ and animator_ led at the last tick, for fetching them ahead of the next.
    const NavAgent* agentSeen_ = nullptr;
    const Animator* animatorSeen_ = nullptr;
};

} // namespace throng
