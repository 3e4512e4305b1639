#pragma once
// Plays a model's running animation while its navigation agent moves.

#include "platform/core/world.h"

namespace throng {

class Animator;

class AnimationController : public Component {
public:
    static constexpr const char* kindName = "AnimationController";

    // Scene references
    Ref<Component> anim; // whose object carries the Animator; this behaviour from creation on

    static void describe(KindBuilder<AnimationController>& k);
    void onCreate() override;
    void tick() override;

    // A velocity counts as standing still when its squared length is below 1e-10.
    static bool isRunning(const glm::vec3& velocity);
};

} // namespace throng
