#include "presentation/camera_follow.h"

#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"

namespace throng {

namespace {

constexpr float kIdleFollowRate = 0.4f; // before and between matches the camera only drifts
constexpr float kShotTimeScale = 0.5f;
constexpr float kNormalFieldOfView = 60;
constexpr float kCloseFieldOfView = 30;
constexpr float kZoomInRate = 3;
constexpr float kZoomOutRate = 6;
constexpr float kMembersPerStep = 40; // each 40 members lift and pull back the camera one unit
constexpr glm::vec3 kCharacterViewOffset{0, 6, -8};

} // namespace

void CameraFollow::onCreate() {
    cam = get<Camera>();
    if (!cam)
        log().error("CameraFollow " + object().path() +
                    ": no Camera on the same object, so the elimination shot has no lens to zoom");
    world().setSingleInstance(Instanse, this);
    initialPos = object().position();
}

void CameraFollow::lateTick() {
    const GameManagers* gm = GameManagers::GM.get();
    speed2 = gm && gm->gameisStarted ? speed : kIdleFollowRate;

    SceneObject& self = object();
    const glm::vec3 euler = math::toEulerDegrees(self.rotation());
    self.setRotation(math::fromEulerDegrees({rotX, euler.y, euler.z}));

    const float dt = time().deltaTime();
    switch (state) {
    case stat::FOLLOW:
        followPlayer(dt);
        break;
    case stat::CHARACTER_VIEW:
        if (const SceneObject* shown = character.get())
            self.setPosition(
                math::lerp(self.position(), shown->position() + kCharacterViewOffset, dt * speed2 * 2));
        break;
    case stat::KILL:
        playEliminationShot(dt);
        break;
    }
}

void CameraFollow::followPlayer(float dt) {
    const SceneObject* leader = player.get();
    if (!leader) return;
    const Agent* crowd = playerAgent.get();
    // A float division: the camera climbs smoothly with every member, not in steps of 40.
    const float growth = crowd ? float(crowd->amount) / kMembersPerStep : 0.0f;
    const glm::vec3 p = leader->position();
    const glm::vec3 target{p.x, p.y + offsetY + 1 + growth, p.z - (offsetZ + growth)};
    SceneObject& self = object();
    self.setPosition(math::lerp(self.position(), target, dt * speed2));
}

void CameraFollow::playEliminationShot(float dt) {
    time().timeScale = kShotTimeScale;
    followPlayer(dt);
    Camera* lens = cam.get();
    if (!lens) return;
    float f = lens->fieldOfView;
    if (math::roundToInt(f) <= kCloseFieldOfView || stateplayed) {
        f = math::lerp(f, kNormalFieldOfView, dt * kZoomOutRate);
        lens->fieldOfView = f;
        if (math::roundToInt(f) >= kNormalFieldOfView) endEliminationShot();
        return;
    }
    if (f < kCloseFieldOfView + 1) stateplayed = true;
    lens->fieldOfView = math::lerp(f, kCloseFieldOfView, dt * kZoomInRate);
}

void CameraFollow::endEliminationShot() {
    if (Camera* lens = cam.get()) lens->fieldOfView = kNormalFieldOfView;
    time().timeScale = 1;
    state = stat::FOLLOW;
}

void CameraFollow::setToDefPos() {
    object().setPosition(initialPos);
}

void CameraFollow::setState(stat currstate) {
    // A shot cut short would otherwise leave the game in slow motion with the lens zoomed in.
    if (state == stat::KILL && currstate != stat::KILL) endEliminationShot();
    state = currstate;
    stateplayed = false;
}

void CameraFollow::describe(KindBuilder<CameraFollow>& k) {
    k.field("offsetY", &CameraFollow::offsetY);
    k.field("offsetZ", &CameraFollow::offsetZ);
    k.field("speed", &CameraFollow::speed);
    k.field("rotX", &CameraFollow::rotX);
    // Run-time state, for traces
    k.state("state", &CameraFollow::state);
    k.state("stateplayed", &CameraFollow::stateplayed);
    k.state("player", &CameraFollow::player);
    k.state("playerAgent", &CameraFollow::playerAgent);
}

} // namespace throng
