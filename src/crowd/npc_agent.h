#pragma once
// A person in the city: a neutral walker that wanders the streets, or a crowd member that follows
// its leader and pulls whoever it touches into the crowd.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/body.h"
#include "platform/view/renderer.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace throng {

class MemberContacts;
class Physics;

class NpcAgent : public Component {
public:
    enum class State : std::int32_t {
        Wondering = 0, // neutral walker
        Following = 1, // crowd member
    };
    friend std::span<const char* const> enumNames(State) {
        static constexpr const char* names[] = {"Wondering", "Following"};
        return names;
    }

    static constexpr const char* kindName = "NpcAgent";
    static constexpr int tickOrder = TickOrder::people;

    // What every tick reads comes first, in the two cache lines after the component's own: a
    // walker's or member's frame (its contact check too) touches these and nothing else of it.
    State currentState = State::Wondering;
    float timescaped = 0;     // s since the last choice of destination
    float timer = 0;          // s since the last contact action; gates the contact check
    bool agentstoped = false; // the pause holds the person still; the tick does nothing
    bool isinbomb = false;    // shielded for 3 s after a bomb took it; contact checks skip it
    Ref<NavAgent> agent;      // every movement goes through it
    Ref<SceneObject> player;  // the leader followed; none for a walker
    glm::vec3 rnd{0.0f};      // own offset from the leader: a unit-disc point as (x, y, 0)
    glm::vec3 dir{0.0f};      // the destination last chosen

private:
    const NavAgent* agentSeen_ = nullptr; // where `agent` led at the last tick, for fetchAhead()
    std::vector<Collider*> contacts_;     // reused by every contact check: no allocation per query
    Physics* physics_ = nullptr;          // the world's, fetched before the first tick
    MemberContacts* memberContacts_ = nullptr;
    std::uint32_t contactSlot_ = kNoContactSlot; // place among MemberContacts' people
    physics::Group contactGroup_ = 0;            // the crowd's, from the leader on joining

public:
    // Movement
    float offset = 2;     // stopping distance once in a crowd
    Ref<NavAgent> _agent; // fetched before the first tick; unused
    Ref<Animator> _anim;
    // Pause
    RoutineHandle cr; // the running pause routine, if any
    // Crowd
    Ref<Agent> playerAgent;
    Ref<RigidBody> playerR;                                         // the leader's body; unused
    static inline std::map<std::string, std::string> batchedMeshes; // mesh names by key; unused
    bool freezed = false;                                           // unused

    static void describe(KindBuilder<NpcAgent>& k);

    static constexpr float kContactReach = 1; // units of a member's contact check
    static constexpr float kContactPause = 2; // s between a member's contact actions
    static constexpr std::uint32_t kNoContactSlot = ~std::uint32_t{0};

    void onStart() override;
    void onDestroy() override;
    // Wandering or following, then the member's contact check.
    void tick() override;
    void fetchAhead() const;

    void CheckCollider();
    void AddPlayer(Ref<SceneObject> _player, bool isbomb);
    Routine delayedactivecoll();
    void stopAgent();
    Routine stopag();

private:
    friend class MemberContacts;
};

} // namespace throng
