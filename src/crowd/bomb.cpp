/*
 * Counts a thrown bomb down and then applies its blast through the thrower's Agent. addBomb stores
 * the thrower and starts the countdown, while tick keeps the marker and the number up to date. At
 * zero, CheckCollider passes nearby people and leaders to AddNpc and KillPlayer, and the bomb
 * stays a little longer for its effect. The thrower's handle decides the bomb's life: once it is
 * empty, the next tick removes the bomb.
 */
#include "crowd/bomb.h"

#include "crowd/agent.h"
#include "crowd/npc_agent.h"
#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"
#include "platform/view/sound.h"
#include "presentation/edge_clamp.h"

#include <string>

namespace throng {

namespace {

constexpr float kBlastReach = 14;       // units
constexpr double kTickSeconds = 1;      // one countdown step
constexpr double kRemoveAfterBlast = 2; // s the explosion stays

} // namespace

void Bomb::onStart() {
    if (SceneObject* effect = destroyEff.get()) effect->setActive(false);
    mainCamera = Camera::main(world());
    amountText = object().getInChildren<Text>();

    // A 1920 by 1080 screen gives 177.8, rounded to 178, and so an aspect of 1.78. It is set on
    // the main camera itself, so it affects the whole view.
    const Screen& screen = world().screen;
    // Two decimals, halves to even.
    const float ratio = math::roundHalfToEven(screen.width / screen.height * 100.0f) / 100.0f;
    if (Camera* camera = mainCamera.get()) camera->aspect = ratio;
    panelWidth = ratio * screen.width;
    panelHeight = ratio * screen.height;
}

void Bomb::tick() {
    // The owner was eliminated or the match was set up anew: the bomb never goes off.
    if (!player) {
        world().destroy(&object());
        return;
    }

    const Camera* camera = mainCamera.get();
    SceneObject* marker = m_icon.get();
    if (camera && marker) {
        const EdgeProjection projected = projectForEdgeMarker(*camera, object().position());
        m_outOfScreen = projected.outOfScreen;
        const Screen& screen = world().screen;
        const glm::vec3 pinned =
            clampToScreenEdges(projected.screenPoint, {screen.width, screen.height}, m_edgeBuffer);
        // The offset is added after the pinning, so the marker can sit yOffset pixels beyond the
        // kept margin.
        placeOnScreen(*marker, {pinned.x, pinned.y + yOffset});
        marker->setActive(!m_outOfScreen);
    }
    if (Text* text = amountText.get()) text->text = std::to_string(amount);
}

// Call this right after cloning, before the first tick. A thrower without an Agent leaves the
// body's colour unchanged.
void Bomb::addBomb(Ref<SceneObject> Player, int timeofbomb) {
    const SceneObject* thrower = Player.get();
    if (const Agent* crowd = thrower ? thrower->get<Agent>() : nullptr)
        if (Renderer* body = _renderer.get()) body->color = crowd->color;
    player = Player;
    amount = timeofbomb;
    startRoutine(countDown());
}

// An amount of 5 waits five steps of one second before the blast; zero or less goes off without
// waiting.
Routine Bomb::countDown() {
    while (amount > 0) {
        co_await seconds(kTickSeconds);
        amount -= 1;
    }
    CheckCollider();
    if (SoundSource* source = get<SoundSource>()) source->playOneShot(exploEff);
    if (SceneObject* effect = destroyEff.get()) effect->setActive(true);
    // The method is called by name, so the string has to match the operation registered in
    // describe.
    invoke("destroyMe", kRemoveAfterBlast);
}

// Applies the blast once. Without a manager or a living thrower nobody is affected.
void Bomb::CheckCollider() {
    const GameManagers* gm = GameManagers::GM.get();
    SceneObject* owner = player.get();
    Agent* thrower = owner ? owner->get<Agent>() : nullptr;
    if (!gm || !thrower) return;

    // No group is left out of this query, so the thrower's own people are among the hits and are
    // filtered by the owner tests below.
    world().service<Physics>().overlapSphere(object().position(), kBlastReach, contacts_);
    int count = 0;
    for (Collider* hit : contacts_) {
        SceneObject& touched = hit->object();
        log().info(touched.name);
        if (touched.markedForDestroy()) continue; // already replaced or eliminated this frame
        if (touched.tag == "Npc") {
            const NpcAgent* person = touched.get<NpcAgent>();
            // Walkers have no leader, so they pass this test along with other crowds' members.
            if (person && person->player != owner) {
                thrower->AddNpc(&touched, true);
                timer = 0;
                count += 1;
            }
        } else if (touched.tag == "Player" && &touched != owner) {
            // KillPlayer spares a leader with members left, but members taken earlier in this loop
            // already count. A crowd of 3 that loses both followers first has its leader
            // eliminated by the same blast.
            thrower->KillPlayer(&touched);
            timer = 0;
            count += 1;
        }
        // Every call counts, whether or not it took anything.
        if (count == gm->maxKillOnBomb) break;
    }
}

void Bomb::destroyMe() {
    world().destroy(&object());
}

glm::vec3 Bomb::Vector3Maxamize(glm::vec3 vector) const {
    return scaleByLargestComponent(vector);
}

void Bomb::describe(KindBuilder<Bomb>& k) {
    k.needed("_renderer", &Bomb::_renderer);
    k.field("pos", &Bomb::pos);
    k.needed("m_icon", &Bomb::m_icon);
    k.field("yOffset", &Bomb::yOffset);
    k.field("m_edgeBuffer", &Bomb::m_edgeBuffer);
    k.needed("destroyEff", &Bomb::destroyEff);
    k.field("exploEff", &Bomb::exploEff);
    k.field("amount", &Bomb::amount);
    k.operation("destroyMe", &Bomb::destroyMe);
}

} // namespace throng
