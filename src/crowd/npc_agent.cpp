#include "crowd/npc_agent.h"

#include "crowd/member_contacts.h"
#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/core/fetch.h"
#include "platform/math/game_math.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"

namespace throng {

namespace {

constexpr float kFarFromLeader = 3;         // units beyond which a member hurries
constexpr float kCatchUpSpeed = 12;         // units/s
constexpr float kSettleSpeed = 6;           // units/s
constexpr float kSpeedBlendRate = 3;        // share of the speed gap closed per second
constexpr float kDestinationRefresh = 0.1f; // s between destinations sent to the agent
constexpr float kWalkerRest = 2;            // s a walker waits before a new destination
constexpr int kWanderMin = 10;              // wander jump drawn from [10, 40)
constexpr int kWanderEnd = 40;
constexpr float kShieldTime = 3; // s
constexpr float kPauseTime = 3;  // s

SceneObject* liveLeader(const Ref<SceneObject>& ref) {
    SceneObject* o = ref.get();
    return o && !o->markedForDestroy() ? o : nullptr;
}

} // namespace

void NpcAgent::onStart() {
    dir = object().position();
    world().random.seed(std::uint32_t(world().clock.nowTicks()));
    const glm::vec2 disc = random().insideUnitCircle();
    rnd = glm::vec3(disc.x, disc.y, 0.0f);
    _anim = get<Animator>();
    _agent = get<NavAgent>();
    physics_ = &world().service<Physics>();
    memberContacts_ = &world().service<MemberContacts>();
    memberContacts_->join(*this);
}

void NpcAgent::onDestroy() {
    if (memberContacts_) memberContacts_->leave(*this);
    memberContacts_ = nullptr;
}

void NpcAgent::fetchAhead() const {
    agent.fetch();
    if (agentSeen_) fetchLines(agentSeen_);
}

void NpcAgent::tick() {
    if (agentstoped) return;
    const float dt = time().deltaTime();
    timescaped += dt;
    NavAgent* nav = agent.get();
    agentSeen_ = nav;

    if (currentState == State::Following) {
        const GameManagers* gm = GameManagers::GM.get();
        if (!gm || !gm->gameisStarted) {
            if (Animator* a = _anim.get()) {
                a->setBool("Idle", true);
                a->setBool("Run", false);
            }
            if (nav) nav->speed = 0;
            return;
        }
        // A leader eliminated this frame is as gone as one already destroyed.
        const SceneObject* leader = liveLeader(player);
        if (!leader) {
            if (Animator* a = _anim.get()) a->setBool("Run", false);
            return;
        }
        const glm::vec3 leaderAt = leader->position();
        dir = leaderAt + rnd;
        const float distance = glm::distance(object().position(), leaderAt);
        if (nav) {
            const float wanted = distance > kFarFromLeader ? kCatchUpSpeed : kSettleSpeed;
            nav->speed = math::lerp(nav->speed, wanted, dt * kSpeedBlendRate);
        }
        if (timescaped > kDestinationRefresh) {
            if (nav && nav->enabled()) nav->setDestination(dir);
            timescaped = 0;
        }
        CheckCollider();
        return;
    }

    // Walkers roam in every phase of the game, also before and after a match. The rest is timed
    // first: the agent's velocity lives in the navigation's crowd, one more cache miss a walker.
    if (timescaped > kWalkerRest && (!nav || math::isZero(nav->velocity()))) {
        const glm::vec3 direction = random().insideUnitSphere();
        dir = object().position() + direction * float(random().range(kWanderMin, kWanderEnd));
        if (nav && nav->enabled()) nav->setDestination(dir);
        if (Animator* a = _anim.get()) a->setBool("Idle", false);
        timescaped = 0;
    }
}

void NpcAgent::CheckCollider() {
    const float dt = time().deltaTime();
    SceneObject* leaderObject = liveLeader(player);
    Agent* leader = leaderObject ? leaderObject->get<Agent>() : nullptr;
    // A member shielded by a blast neither is found nor acts until the shield drops.
    if (timer < kContactPause || !leader || isinbomb || !physics_) {
        timer += dt;
        return;
    }

    // The crowd's own people are passed over: nothing below acts on them.
    const glm::vec3 at = object().position();
    if (memberContacts_)
        memberContacts_->overlaps(*this, at, kContactReach, leader->contactGroup(), contacts_);
    else
        physics_->overlapSphere(at, kContactReach, contacts_, LayerMask::all(), leader->contactGroup());
    for (Collider* hit : contacts_) {
        SceneObject& touched = hit->object();
        if (touched.markedForDestroy()) continue; // already replaced or eliminated this frame
        if (touched.tag == "Npc") {
            const NpcAgent* person = touched.get<NpcAgent>();
            if (person && person->player != leaderObject && !person->isinbomb) {
                leader->AddNpc(&touched, false);
                timer = 0;
                continue;
            }
        }
        if (touched.tag == "Player") {
            const Agent* other = touched.get<Agent>();
            if (other && other->amount < leader->amount) {
                leader->KillPlayer(&touched);
                timer = 0;
            }
        }
    }
    timer += dt;
}

void NpcAgent::AddPlayer(Ref<SceneObject> _player, bool isbomb) {
    if (isbomb) startRoutine(delayedactivecoll());
    if (currentState == State::Wondering)
        if (GameManagers* gm = GameManagers::GM.get()) gm->RemoveNpcFromArray(&object());

    player = _player;
    currentState = State::Following;
    SceneObject* leaderObject = _player.get();
    playerAgent = leaderObject ? leaderObject->get<Agent>() : nullptr;
    // The crowd's own contact checks pass over the members of their crowd.
    contactGroup_ = playerAgent ? playerAgent->contactGroup() : 0;
    for (const std::unique_ptr<Component>& component : object().components())
        if (auto* collider = dynamic_cast<Collider*>(component.get())) collider->setGroup(contactGroup_);

    // Runs while the taker sets the clone up, before _anim is fetched.
    if (Animator* a = get<Animator>()) a->setBool("Run", true);
    if (const Agent* leader = playerAgent.get(); leader && !leader->isCharacter) {
        std::vector<Renderer*> renderers;
        object().getAllInChildren<Renderer>(renderers);
        for (Renderer* r : renderers)
            r->setColor("_RimColor", leader->color);
    }
    if (NavAgent* nav = agent.get()) {
        nav->stoppingDistance = offset;
        nav->speed = kCatchUpSpeed;
    }
    playerR = leaderObject ? leaderObject->get<RigidBody>() : nullptr;
}

Routine NpcAgent::delayedactivecoll() {
    isinbomb = true;
    Ref<Collider> own = get<Collider>();
    if (Collider* c = own.get()) c->setEnabled(false);
    co_await seconds(kShieldTime);
    if (Collider* c = own.get()) c->setEnabled(true);
    isinbomb = false;
}

void NpcAgent::stopAgent() {
    if (cr) stopRoutine(cr);
    cr = startRoutine(stopag());
}

Routine NpcAgent::stopag() {
    const SceneObject* leader = player.get();
    log().info(std::string("stop Agent") + (leader ? leader->name : std::string()));
    if (NavAgent* nav = agent.get()) {
        nav->setEnabled(false);
        nav->speed = 0;
    }
    agentstoped = true;
    co_await seconds(kPauseTime);
    if (NavAgent* nav = agent.get()) nav->speed = kCatchUpSpeed;
    agentstoped = false;
    if (NavAgent* nav = agent.get()) nav->setEnabled(true);
}

void NpcAgent::describe(KindBuilder<NpcAgent>& k) {
    k.field("currentState", &NpcAgent::currentState);
    k.field("offset", &NpcAgent::offset);
    k.needed("agent", &NpcAgent::agent);
    k.field("freezed", &NpcAgent::freezed);
    // Run-time state, for traces
    k.state("player", &NpcAgent::player);
    k.state("isinbomb", &NpcAgent::isinbomb);
    k.state("timer", &NpcAgent::timer);
    k.operation("stopAgent", &NpcAgent::stopAgent);
}

} // namespace throng
