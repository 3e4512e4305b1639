/*
 * Runs a crowd leader: steers it, takes people over on contact and eliminates smaller leaders left
 * alone. Each tick sets a heading, from input for the player or from SetDir for a rival, and then
 * CheckCollider turns the touched colliders into AddNpc or KillPlayer calls. Bombs and crowd
 * members call the same two methods, so the size rules live there and not in the callers. AddNpc
 * replaces a person with a clone of this crowd's template and moves the counts through AddAmount.
 * onStart has to run first, because it fetches the physics service and creates the contact group
 * that the checks rely on.
 */
#include "crowd/agent.h"

#include "crowd/bomb.h"
#include "crowd/npc_agent.h"
#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "platform/nav/navigation.h"
#include "platform/physics/body.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/popup_panel.h"
#include "platform/view/camera.h"
#include "presentation/camera_follow.h"

#include <cmath>
#include <limits>

namespace throng {

namespace {

constexpr float kLeaderReach = 2; // units of the leader's own contact check
constexpr float kRivalSpeed = 10; // units/s
constexpr float kCrowdAlpha = 0.7f;
// Scales for a point inside the unit sphere, drawn from [20, 60), so 59 is the largest.
constexpr int kWanderRadiusMin = 20;
constexpr int kWanderRadiusEnd = 60;
constexpr int kBreakOffMin = 10; // break-off jump is drawn from [10, 40)
constexpr int kBreakOffEnd = 40;
constexpr float kCoolDown = 5;            // s after a charge before the next one
constexpr float kChargeWarning = 3;       // s the player sees the warning
constexpr std::uint32_t kNavAreaMask = 1; // area 0 only
constexpr int kJoinTextSize = 95;
constexpr float kJoinTextRise = 1; // world units above the new member
// Material property that receives the crowd colour. NpcAgent::AddPlayer writes the same property
// through its own literal, so a rename has to change both.
const char* const kRimColor = "_RimColor";

// A leader or person already replaced or eliminated this frame counts as gone.
SceneObject* liveObject(const Ref<SceneObject>& ref) {
    // A destroyed object can still be reachable through its handle until the frame ends, so a null
    // test alone would let it be taken or eliminated twice.
    SceneObject* o = ref.get();
    return o && !o->markedForDestroy() ? o : nullptr;
}

// Restarts the world's generator, which affects later draws by others too. The cast keeps the low
// 32 bits of the tick count, the part that changes fastest.
void reseedFromClock(World& world) {
    world.random.seed(std::uint32_t(world.clock.nowTicks()));
}

// How the log names an object: its name and what it is.
std::string objectText(const SceneObject& o) {
    return o.name + " (SceneObject)";
}

} // namespace

// The leader's own animator is preferred; the descendants are searched only when it has none. The
// size starts at 1 because the leader counts as part of its crowd.
void Agent::onCreate() {
    anim = get<Animator>();
    if (!anim) anim = object().getInChildren<Animator>();
    amount = 1;
}

void Agent::onStart() {
    killed = 0;
    physics_ = &world().service<Physics>();
    // Before the starting followers join, so that they take the group with them.
    contactGroup_ = physics_->newGroup();
    // Only colliders on the leader's own object get the group; those on child objects keep theirs.
    for (const std::unique_ptr<Component>& component : object().components())
        if (auto* collider = dynamic_cast<Collider*>(component.get())) collider->setGroup(contactGroup_);
    _asource = get<SoundSource>();
    HUDRoot = world().findFirst<FloatingText>();

    // Set for playable characters as well, since the colour is also used for the join text, the
    // charge warning and the bomb's body.
    color.w = kCrowdAlpha;
    if (!isCharacter) {
        std::vector<Renderer*> renderers;
        object().getAllInChildren<Renderer>(renderers);
        // The crown is told apart by its object name, so renaming that child would get it tinted
        // with the rest.
        for (Renderer* r : renderers)
            if (r->object().name != "crown") r->setColor(kRimColor, color);
    }

    // A missing component is logged but does not stop the setup: the steering code tests each
    // handle before using it.
    if (isAi) {
        agent = get<NavAgent>();
        if (NavAgent* nav = agent.get())
            nav->speed = kRivalSpeed;
        else
            log().error("Agent " + object().path() + ": a rival needs a NavAgent; it will stand still");
    } else {
        controller = get<CharacterMover>();
        if (!controller)
            log().error("Agent " + object().path() + ": the player's leader needs a CharacterMover");
    }
    if (!npcPrefab)
        log().error("Agent " + object().path() + ": npcPrefab is not set, so this crowd takes nobody");

    // The unit-sphere point is drawn before its scale.
    const glm::vec3 direction = random().insideUnitSphere();
    // The sphere point can be shorter than 1, so the real jump may be under 20 units: a point of
    // length 0.5 scaled by 40 lands 20 units away, one of length 0.1 only 4.
    moveDir = object().position() + direction * float(random().range(kWanderRadiusMin, kWanderRadiusEnd));

    GameManagers* gm = GameManagers::GM.get();
    // Without a match manager the leader starts alone and keeps the turning gain set on its
    // template.
    if (!gm) return;
    const int level = gm->calculateLevel();
    // The player's leader starts with exactly as many followers as the level; a rival draws its
    // number below.
    int followers = level;
    if (isAi) {
        reseedFromClock(world());
        // Halves round to even: level 5 gives [0, 23), level 7 gives [0, 25).
        followers = random().range(0, math::roundToInt(float(level) * 0.5f) + 21);
    }
    gm->SpawnFollowers(&object(), followers);
    RotationSpeed = gm->RotationSpeed;
}

// Nothing moves or touches before the match starts, though onStart has already spawned the
// followers.
void Agent::tick() {
    GameManagers* gm = GameManagers::GM.get();
    if (!gm || !gm->gameisStarted) return;

    if (isAi) {
        // The destination goes out before SetDir picks the next one, so a new choice reaches the
        // navigation agent one tick later. The first tick sends the point drawn in onStart.
        if (NavAgent* nav = agent.get(); nav && nav->enabled()) nav->setDestination(moveDir);
        SetDir();
    } else {
        const float mx = input().axis("Mouse X");
        const float my = input().axis("Mouse Y");
        glm::vec3 drag{0.0f};
        if (const Camera* camera = Camera::main(world())) {
            // Flattening keeps a tilted camera from turning an upward drag into a vertical
            // direction.
            glm::vec3 flatForward = camera->forward();
            flatForward.y = 0;
            // A camera looking straight down leaves no horizontal part, and normalizing a zero
            // vector would give NaN and spoil the rotation.
            flatForward = math::isZero(flatForward) ? glm::vec3(0.0f) : glm::normalize(flatForward);
            drag = flatForward * my + camera->right() * mx;
            // Caps long drags at length 1 and leaves short ones as they are. The turn below comes
            // from an angle, so it depends on the drag's direction and not on its length.
            if (glm::length(drag) > 1) drag = glm::normalize(drag);
        }
        // In the leader's own frame z is ahead and x is to the side, so atan2(x, z) is the angle
        // between the heading and the drag.
        const glm::vec3 local = math::inverseTransformDirection(object().rotation(), drag);
        const float dt = time().deltaTime();
        // The leader runs ahead with or without input; a drag only turns it. The move uses the
        // heading from before this tick's turn.
        if (CharacterMover* mover = controller.get()) mover->move(object().forward() * speed * dt);
        // atan2's radians are applied as degrees on purpose: the turn feels right at the scene's gain.
        const float turn = std::atan2(local.x, local.z) * RotationSpeed * dt;
        // With a gain of 200 and a 0.02 s frame, a drag straight to the side gives 1.57 * 200 *
        // 0.02, about 6.3 degrees. No drag gives atan2(0, 0) = 0 and leaves the heading alone.
        object().setRotation(object().rotation() * math::rotationAbout(math::kUp, turn));
    }

    CheckCollider();
}

void Agent::setRunning(bool b) {
    if (Animator* a = anim.get()) a->setBool("Run", b);
}

void Agent::AddNpcObj(Ref<SceneObject> go) {
    npcobj.push_back(go);
}

// Sorts one overlap query's hits by tag. The hit list is fixed before the loop, so clones made by
// AddNpc along the way are first seen by a later query.
void Agent::CheckCollider() {
    GameManagers* gm = GameManagers::GM.get();
    if (!gm || !gm->gameisStarted || !physics_) return;

    // The crowd's own people are passed over: nothing below acts on them.
    physics_->overlapSphere(object().position(), kLeaderReach, contacts_, LayerMask::all(), contactGroup_);
    for (Collider* hit : contacts_) {
        SceneObject& touched = hit->object();
        if (touched.markedForDestroy()) continue; // already replaced or eliminated this frame
        if (touched.tag == "Npc") {
            const NpcAgent* person = touched.get<NpcAgent>();
            // People shielded after a blast are left alone until the shield drops.
            if (person && person->player != &object() && !person->isinbomb) {
                AddNpc(&touched, false);
                continue;
            }
        }
        if (touched.tag == "Player") {
            const Agent* other = touched.get<Agent>();
            // Being larger is only the first condition. At 5 against 3 this test passes, but
            // KillPlayer still refuses until the other leader is down to 1; two lone leaders do
            // nothing to each other.
            if (other && other->amount < amount) KillPlayer(&touched);
        }
    }
}

// Takes one person into this crowd, if the rules allow it. The person is not moved over but
// destroyed and replaced by a clone at the same place, so handles to the old object do not lead to
// the new member. Once a manager is found, refusals also end in check4UnlockChar.
void Agent::AddNpc(Ref<SceneObject> npc, bool isbomb) {
    GameManagers* gm = GameManagers::GM.get();
    if (!gm) return;
    SceneObject* person = liveObject(npc);
    NpcAgent* taken = person ? person->get<NpcAgent>() : nullptr;
    SceneObject* memberTemplate = npcPrefab.get();
    if (!taken || !memberTemplate) {
        gm->check4UnlockChar();
        return;
    }

    SceneObject* newMember = nullptr;
    const char* statisticKey = nullptr;
    // Place and heading are copied here because the person is marked for destruction before the
    // new member is complete.
    const glm::vec3 at = person->position();
    const glm::quat facing = person->rotation();

    if (taken->currentState == NpcAgent::State::Following) {
        // A member whose leader is gone has no former crowd, so the size comparison is skipped and
        // anyone may take it.
        SceneObject* formerLeader = liveObject(taken->player);
        Agent* formerCrowd = formerLeader ? formerLeader->get<Agent>() : nullptr;
        // Equal sizes never take; a bomb takes whatever the sizes.
        const bool refused =
            formerLeader == &object() || (formerCrowd && !isbomb && formerCrowd->amount >= amount);
        if (refused) {
            gm->check4UnlockChar();
            return;
        }
        if (!isAi)
            if (SoundSource* source = _asource.get()) {
                source->clip = gm->toMyGroupEffect;
                source->play();
            }
        // The former crowd shrinks here and this one grows at the end, so the total is kept: a
        // crowd of 8 taking from one of 5 leaves 9 and 4.
        if (formerCrowd) formerCrowd->AddAmount(-1);
        newMember = world().clone(*memberTemplate, at, facing, gm->npcRoot.get());
        // Unlisted before it is destroyed, so the manager's list does not keep a person who is
        // about to disappear.
        gm->RemoveNpcFromArray(person);
        world().destroy(person);
        if (SceneObject* effect = gm->fromanothergroupeff.get()) world().clone(*effect, newMember);
        // Passing isbomb on starts the new member's shield, which keeps neighbouring crowds from
        // taking it straight back after the blast.
        if (NpcAgent* member = newMember->get<NpcAgent>()) member->AddPlayer(&object(), isbomb);
        statisticKey = "tomeanother";
    } else if (taken->currentState == NpcAgent::State::Wondering) {
        newMember = world().clone(*memberTemplate, at, facing, gm->npcRoot.get());
        gm->RemoveNpcFromArray(person);
        world().destroy(person);
        // A walker joins unshielded, even from a blast.
        if (NpcAgent* member = newMember->get<NpcAgent>()) member->AddPlayer(&object(), false);
        if (SceneObject* effect = gm->tomygroupEff.get()) world().clone(*effect, newMember);
        statisticKey = "tome";
    } else {
        // Someone neither following nor walking cannot be taken.
        gm->check4UnlockChar();
        return;
    }

    // Only the player's crowd is counted in the preferences and announced; a rival's gain changes
    // just the sizes.
    if (!isAi) {
        Prefs& prefs = preferencesOf(world());
        prefs.setInt(statisticKey, prefs.getInt(statisticKey, 0) + 1);
        if (SoundSource* source = _asource.get()) {
            source->clip = gm->toMyGroupEffect;
            source->play();
        }
        // One per person taken, so always "+1".
        if (FloatingText* texts = HUDRoot.get())
            texts->show(*newMember, "+1", kJoinTextSize, color, kJoinTextRise);
    }
    AddAmount(1);
    gm->check4UnlockChar();
}

// Takes a negative number for a loss. The largest crowd is checked again after every change, once
// the new size is in place.
void Agent::AddAmount(int number) {
    amount += number;
    if (GameManagers* gm = GameManagers::GM.get()) gm->check4King();
}

// Eliminates a leader who has no members left. Callers may pass any leader they touched, since a
// missing, already destroyed or still accompanied one is ignored here.
void Agent::KillPlayer(Ref<SceneObject> player) {
    GameManagers* gm = GameManagers::GM.get();
    SceneObject* victim = liveObject(player);
    const Agent* victimCrowd = victim ? victim->get<Agent>() : nullptr;
    if (!gm || !victimCrowd) return;
    // A leader with members left is safe: they must be taken first.
    if (victimCrowd->amount > 1) return;

    if (!isAi) {
        Prefs& prefs = preferencesOf(world());
        prefs.setInt("kills", prefs.getInt("kills", 0) + 1);
        if (CameraFollow* director = CameraFollow::Instanse.get()) {
            // The camera is switched to its kill state before the manager removes the victim;
            // clearing stateplayed marks that state as not yet played.
            director->state = CameraFollow::stat::KILL;
            director->stateplayed = false;
        }
    }
    gm->check4UnlockChar();
    gm->DestroyPlayer(&object(), victim);
}

// Throws a bomb from 2 units above the leader's position with a countdown of 5 s.
void Agent::createBomb() {
    GameManagers* gm = GameManagers::GM.get();
    SceneObject* bombTemplate = gm ? gm->bombPrefab.get() : nullptr;
    if (!bombTemplate) {
        log().error("Agent " + object().path() + ": the match manager has no bombPrefab; no bomb is thrown");
        return;
    }
    SceneObject* thrown =
        world().clone(*bombTemplate, object().position() + glm::vec3(0, 2, 0), glm::quat(1, 0, 0, 0));
    // Always towards world forward, whatever the leader's heading.
    if (RigidBody* body = thrown->get<RigidBody>()) body->addForce({0, 400, 100});
    // The thrower has to be set before the bomb's first tick, because a bomb without one removes
    // itself.
    if (Bomb* bomb = thrown->get<Bomb>()) bomb->addBomb(&object(), 5);
}

// --- Rival steering

void Agent::SetDir() {
    GameManagers* gm = GameManagers::GM.get();
    NavAgent* nav = agent.get();
    if (!gm || !nav) return;

    const float remainingBefore = nav->remainingDistance();
    if (SceneObject* walker = gm->getNearnestWalker(object()).get()) {
        moveDir = walker->position();
    } else {
        // A new wander point is drawn only when the agent stands still or has finished a complete
        // path, so a destination under way is kept. An infinite remaining distance means it is not
        // known yet and must not count as arrival.
        const bool stopped = math::isZero(nav->velocity());
        const bool arrived = remainingBefore != std::numeric_limits<float>::infinity() &&
                             nav->pathStatus() == NavPathStatus::Complete && nav->remainingDistance() == 0;
        if (stopped || arrived) {
            escapedtime = 0;
            moveDir = RandomNavmeshLocation(float(random().range(kWanderRadiusMin, kWanderRadiusEnd)));
        }
    }

    Agent* target = gm->getNearnestPlayer(object()).get();
    // Only a strictly smaller crowd is charged. The nearest leader alone is considered: if it is
    // too large, a weaker one further away is not looked for.
    if (!target || attacked || target->amount >= amount) return;
    // Aims at a point within one unit of the leader instead of its exact centre.
    moveDir = target->object().position() + random().insideUnitSphere();
    log().info("Attack :" + objectText(object()) + "---> " + objectText(target->object()));
    startRoutine(stopAttack(target));
}

// Finds a walkable point near the leader. The radius serves both as the scale of the random jump
// and as the sampling distance. Without navigation, or with nothing walkable found, the result is
// the world origin, which callers cannot tell from a real point.
glm::vec3 Agent::RandomNavmeshLocation(float radius) {
    const glm::vec3 around = random().insideUnitSphere() * radius + object().position();
    const Navigation* navigation = world().findService<Navigation>();
    if (!navigation) return glm::vec3(0.0f);
    return navigation->samplePosition(around, radius, kNavAreaMask).value_or(glm::vec3(0.0f));
}

// Times one charge. The warning with this crowd's name and colour appears only when the target is
// the player's leader. The target is not used after the wait, so it may be destroyed in the
// meantime.
Routine Agent::stopAttack(Ref<Agent> ag) {
    if (const Agent* target = ag.get(); target && !target->isAi)
        if (GameManagers* gm = GameManagers::GM.get()) {
            if (PopupPanel* warning = gm->attackedtoyoudialog.get()) warning->showFor(kChargeWarning);
            if (Text* name = gm->txtattackename.get()) {
                name->text = myname;
                name->color = color;
            }
        }
    attacked = true;
    const GameManagers* gm = GameManagers::GM.get();
    co_await seconds(gm ? gm->stopAttackTime : 0.0f);
    const glm::vec3 direction = random().insideUnitSphere();
    // Ends the charge by sending the rival to a random point around where it stands now, not where
    // it stood when the charge began.
    moveDir = object().position() + direction * float(random().range(kBreakOffMin, kBreakOffEnd));
    startRoutine(delayedEnableAttack());
}

// Allows the next charge. With a stopAttackTime of 4 s, attacked stays set for about 4 + 5 = 9 s
// in all.
Routine Agent::delayedEnableAttack() {
    co_await seconds(kCoolDown);
    attacked = false;
}

// The registered names are plain strings, so renaming a C++ member does not rename its entry.
void Agent::describe(KindBuilder<Agent>& k) {
    k.field("isAi", &Agent::isAi);
    k.field("color", &Agent::color);
    k.field("speed", &Agent::speed);
    k.field("bomb", &Agent::bomb);
    k.field("myname", &Agent::myname);
    k.needed("crown", &Agent::crown);
    k.field("npcPrefab", &Agent::npcPrefab);
    k.field("isCharacter", &Agent::isCharacter);
    k.field("RotationSpeed", &Agent::RotationSpeed);
    k.field("myGroupEff", &Agent::myGroupEff);
    k.field("myGroupEff2", &Agent::myGroupEff2);
    k.field("posInf", &Agent::posInf);
    k.field("rotInf", &Agent::rotInf);
    k.field("magn", &Agent::magn);
    k.field("rough", &Agent::rough);
    k.field("fadeIn", &Agent::fadeIn);
    k.field("fadeOut", &Agent::fadeOut);
    // Run-time state, for traces
    k.state("amount", &Agent::amount);
    k.state("moveDir", &Agent::moveDir);
    k.state("killed", &Agent::killed);
    k.state("npcobj", &Agent::npcobj);
    k.state("attacked", &Agent::attacked);
}

} // namespace throng
