#include "presentation/camera_follow.h"

#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "platform/ui/layout.h"
#include "platform/view/renderer.h"

#include <algorithm>
#include <cmath>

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
    if (state != stat::CHARACTER_VIEW) resetLens();
    switch (state) {
    case stat::FOLLOW:
        followPlayer(dt);
        break;
    case stat::CHARACTER_VIEW:
        if (const SceneObject* shown = character.get()) {
            self.setPosition(
                math::lerp(self.position(), shown->position() + kCharacterViewOffset, dt * speed2 * 2));
            framePreview();
        }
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

void CameraFollow::framePreview() {
    Camera* lens = cam.get();
    const Renderer* figure = character ? character->getInChildren<Renderer>() : nullptr;
    if (!lens || !figure) return;

    // The free part of the screen, as viewport heights: above the panel's place (its pop-up
    // growth left out, so the figure holds still while the panel opens).
    const float screenHeight = world().screen.height;
    float freeBottom = 0;
    if (const SceneObject* panel = characterPanel.get();
        panel && panel->activeInHierarchy() && screenHeight > 0) {
        const auto* placement = panel->get<ScreenRect>();
        const Rect place = placement && panel->parent()
                               ? placeInParent(screenRectOf(*panel->parent()), *placement)
                               : screenRectOf(*panel);
        freeBottom = std::clamp((place.y + place.h) / screenHeight, 0.0f, 0.9f);
    }

    // The box around the figure in tangents of the camera's axis: right and up of it.
    const SceneObject& self = object();
    const SceneObject& body = figure->object();
    const glm::vec3 feet = body.position(), scale = body.lossyScale();
    const glm::vec3 eye = lens->viewPosition();
    glm::vec2 low{INFINITY}, high{-INFINITY};
    for (const float x : {-previewRadius, previewRadius})
        for (const float y : {0.0f, previewHeight})
            for (const float z : {-previewRadius, previewRadius}) {
                const glm::vec3 d = feet + glm::vec3(x, y, z) * scale - eye;
                const float depth = glm::dot(d, self.forward());
                if (!(depth > lens->nearClip)) return; // the camera is inside or past it
                const glm::vec2 t = glm::vec2(glm::dot(d, self.right()), glm::dot(d, self.up())) / depth;
                low = glm::min(low, t), high = glm::max(high, t);
            }

    // The half-height tangent that gives the box its share of the free part, or of the width
    // when the box is the wider, then the shift that centres it there.
    const float freeHeight = 1 - freeBottom;
    const float wanted = std::max(0.5f * (high.y - low.y) / (previewFill * freeHeight),
                                  0.5f * (high.x - low.x) / (previewFill * lens->aspect));
    if (!(wanted > 0)) return;
    lens->zoom = 1;
    lens->zoom = lens->halfHeightTangent() / wanted;
    const glm::vec2 middle = (low + high) * 0.5f;
    lens->lensShift = {-0.5f * middle.x / (wanted * lens->aspect),
                       freeBottom + freeHeight * 0.5f - 0.5f - 0.5f * middle.y / wanted};
}

void CameraFollow::resetLens() {
    if (Camera* lens = cam.get()) {
        lens->zoom = 1;
        lens->lensShift = glm::vec2(0);
    }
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
    k.field("characterPanel", &CameraFollow::characterPanel);
    k.field("previewHeight", &CameraFollow::previewHeight);
    k.field("previewRadius", &CameraFollow::previewRadius);
    k.field("previewFill", &CameraFollow::previewFill);
    // Run-time state, for traces
    k.state("state", &CameraFollow::state);
    k.state("stateplayed", &CameraFollow::stateplayed);
    k.state("player", &CameraFollow::player);
    k.state("playerAgent", &CameraFollow::playerAgent);
}

} // namespace throng
