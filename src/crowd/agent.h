#pragma once
// A crowd leader: the player's (steered by touch) or a rival's (steered by the rival rules). It
// owns the crowd's size, colour and name, takes people over on contact, eliminates leaders left
// alone and throws the player's bombs. Members find their crowd through their `player` handle.

#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/broad_phase.h"
#include "platform/physics/character_mover.h"
#include "platform/ui/floating_text.h"
#include "platform/view/renderer.h"
#include "platform/view/sound.h"

#include <string>
#include <vector>

namespace throng {

class Physics;

class Agent : public Component {
public:
    static constexpr const char* kindName = "Agent";
    static constexpr int tickOrder = TickOrder::leaders;

    // Crowd
    bool isAi = false;              // a rival, steered by the rival rules
    int amount = 1;                 // crowd size, the leader included
    glm::vec3 moveDir{0.0f};        // a rival's navigation destination
    Color color{1.0f};              // crowd colour; alpha forced to 0.7 before the first tick
    float speed = 0;                // units/s; the player's leader only, set on the template
    Ref<CharacterMover> controller; // the player's leader's mover, fetched before the first tick
    Ref<SceneObject> bomb;          // unused
    std::string myname;             // shown on the label and the standings
    Ref<SceneObject> crown;         // child shown only on the largest crowd's leader
    Ref<SceneObject> npcPrefab;     // template every member of this crowd is cloned from
    bool isCharacter = false;       // playable character: keeps its own materials, never tinted
    int killed = 0;                 // leaders eliminated by this one in this match
    // Fetched components
    Ref<NavAgent> agent; // a rival's navigation agent
    Ref<Animator> anim;
    Ref<SoundSource> _asource;
    Ref<FloatingText> HUDRoot; // the scene's floating texts
    // Match lists
    std::vector<Ref<SceneObject>>
        npcobj; // followers spawned for this leader; later losses stay as dead handles
    // Steering
    float RotationSpeed = 2; // turning gain; replaced by the match manager's value
    float escapedtime = 0;   // unused
    bool attacked = false;   // charging a smaller leader, or cooling down after it
    // Unused tuning kept for the scene assets
    Ref<SceneObject> myGroupEff;
    Ref<SceneObject> myGroupEff2;
    glm::vec3 posInf{0.25f, 0.25f, 0.25f};
    glm::vec3 rotInf{1.0f, 1.0f, 1.0f};
    float magn = 1;
    float rough = 1;
    float fadeIn = 0.1f; // s
    float fadeOut = 2;   // s

    static void describe(KindBuilder<Agent>& k);

    // Inside the cloning call: starting crowd and animator.
    void onCreate() override;
    // After the cloning code has set colour and name.
    void onStart() override;
    // Steering and the contact check.
    void tick() override;

    void setRunning(bool b);
    void AddNpcObj(Ref<SceneObject> go);
    void CheckCollider();
    // `npc` is a walker or another crowd's member; a bomb's blast passes isbomb = true.
    void AddNpc(Ref<SceneObject> npc, bool isbomb);
    void AddAmount(int number);
    void KillPlayer(Ref<SceneObject> player);
    void createBomb();

    // --- Rival steering
    void SetDir();
    glm::vec3 RandomNavmeshLocation(float radius);
    Routine stopAttack(Ref<Agent> ag);
    Routine delayedEnableAttack();

    // The collider group of this leader and its members, which the crowd's own contact checks
    // pass over (the rules never act on one's own crowd); 0 before the first tick.
    physics::Group contactGroup() const { return contactGroup_; }

private:
    std::vector<Collider*> contacts_; // reused by every contact check: no allocation per frame
    Physics* physics_ = nullptr;      // the world's, fetched before the first tick
    physics::Group contactGroup_ = 0;
};

} // namespace throng
