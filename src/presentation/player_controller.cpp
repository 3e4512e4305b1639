#include "presentation/player_controller.h"

#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/physics.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <cmath>

namespace throng {

namespace {
constexpr float kGroundSkin = 0.001f; // units above the ground that still count as standing on it
constexpr float kHeldSlack = 1e-4f;   // units of a fall the mover may keep and still count as held
} // namespace

void PlayerController::describe(KindBuilder<PlayerController>& k) {
    k.field("animator", &PlayerController::animator);
    k.field("characterController", &PlayerController::characterController);
    k.field("Speed", &PlayerController::Speed);
    k.field("RotationSpeed", &PlayerController::RotationSpeed);
    k.field("Gravity", &PlayerController::Gravity);
    k.field("moveDir", &PlayerController::moveDir);
}

void PlayerController::onCreate() {
    animator = get<Animator>();
    characterController = get<CharacterMover>();
    if (!characterController)
        log().error("PlayerController " + object().path() +
                    ": the object has no CharacterMover, so it cannot walk");
}

// The axes turned into a world direction on the ground, relative to the main camera.
glm::vec3 PlayerController::steering() const {
    const float h = input().axis("Horizontal");
    const float v = input().axis("Vertical");
    glm::vec3 ahead = math::kForward;
    glm::vec3 side = math::kRight;
    if (const Camera* camera = Camera::main(world())) {
        side = camera->right();
        ahead = camera->forward();
        // A camera looking straight down has no forward on the ground; its up is "ahead" on screen.
        if (math::isZero(glm::vec3(ahead.x, 0, ahead.z))) ahead = camera->up();
        ahead.y = 0;
        ahead = glm::normalize(ahead);
    }
    glm::vec3 move = v * ahead + h * side;
    if (glm::length(move) > 1) move = glm::normalize(move);
    return move;
}

void PlayerController::tick() {
    SceneObject& self = object();
    const float dt = time().deltaTime();
    const glm::vec3 move = steering();

    // The radians still to turn, scaled as degrees: turns fast when far off and eases in.
    const glm::vec3 local = math::inverseTransformDirection(self.rotation(), move);
    const float turn = std::atan2(local.x, local.z) * RotationSpeed * dt;
    self.localRotation = self.localRotation * math::rotationAbout(math::kUp, turn);

    CharacterMover* mover = characterController.get();
    if (!mover) return;
    if (grounded_) {
        const float tilt = glm::length(move);
        if (Animator* a = animator.get()) a->setBool("run", tilt > 0);
        moveDir = self.forward() * tilt * Speed;
    }
    moveDir.y -= Gravity * dt;
    grounded_ = moveAndLand(*mover, moveDir * dt);
}

// The mover reports no ground contact, so it is read off the move: a navigation mesh holds the
// figure at its height (the fall is dropped), and without one the ground plane stops it.
bool PlayerController::moveAndLand(CharacterMover& mover, const glm::vec3& delta) {
    SceneObject& self = object();
    const float heightBefore = self.position().y;
    mover.move(delta);
    glm::vec3 at = self.position();
    if (delta.y < 0 && at.y > heightBefore + delta.y + kHeldSlack) return true;
    const float bottom = physics::boundsOf(mover.worldShape()).min.y;
    if (bottom > kGroundHeight + kGroundSkin) return false;
    if (bottom < kGroundHeight) {
        at.y += kGroundHeight - bottom;
        self.setPosition(at);
        if (auto* physics = world().findService<Physics>()) physics->sync(mover);
    }
    return true;
}

} // namespace throng
