#include "game/player_bot.h"

#include "crowd/agent.h"
#include "crowd/npc_agent.h"
#include "match/game_managers.h"
#include "platform/nav/navigation.h"
#include "platform/view/camera.h"

#include <cmath>
#include <limits>
#include <vector>

namespace throng {

namespace {

constexpr float kDangerRadius = 14;      // units: a larger leader this close is run from
constexpr float kMemberDangerRadius = 5; // a larger crowd's member this close, while alone
constexpr float kFleeWeight = 2.5f;
constexpr float kProbeLength = 4;    // units looked ahead for a building in the way
constexpr float kDragPixels = 0.05f; // only the drag's direction steers, so keep it small
constexpr double kStuckCheckSeconds = 0.5;
constexpr float kStuckDistance = 1.0f; // less than this in half a second is stuck
constexpr double kSidestepSeconds = 0.7;

glm::vec3 flat(glm::vec3 v) {
    v.y = 0;
    return v;
}

glm::vec3 unit(glm::vec3 v) {
    const float length = glm::length(v);
    return length > 1e-5f ? v / length : glm::vec3(0.0f);
}

glm::vec3 turned(const glm::vec3& v, float degrees) {
    const float a = glm::radians(degrees);
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.z * s, 0, -v.x * s + v.z * c};
}

const Agent* agentOf(const Ref<SceneObject>& leader) {
    const SceneObject* o = leader.get();
    return o && !o->markedForDestroy() ? o->get<Agent>() : nullptr;
}

} // namespace

void PlayerBot::beforeFrame(World& world) {
    GameManagers* gm = GameManagers::GM.get();
    if (!gm || over_) return;
    if (!gm->gameisStarted) {
        if (started_) {
            over_ = true;
            world.input.pointerUp(pointer_);
            return;
        }
        const SceneObject* main = gm->hudMain.get();
        if (!playPressed_ && main && main->activeInHierarchy()) {
            gm->onplayClick();
            playPressed_ = true;
        } else if (playPressed_ && gm->canstart && !held_) {
            world.input.pointerDown(pointer_);
            held_ = true;
        }
        return;
    }
    started_ = true;
    if (gm->players.empty()) return;
    const SceneObject* me = gm->players[0].get();
    const Agent* mine = agentOf(gm->players[0]);
    const Camera* camera = Camera::main(world);
    if (!me || !mine || !camera) {
        over_ = true;
        return;
    }

    const glm::vec3 from = flat(me->position());
    const double now = world.time.time();
    if (now - lastCheckTime_ >= kStuckCheckSeconds) {
        if (glm::length(from - lastCheck_) < kStuckDistance && lastCheckTime_ > 0 && now >= sidestepUntil_) {
            // Pressed against a wall: run along it for a moment, whichever way is open.
            const glm::vec3 facing = unit(flat(me->forward()));
            sidestep_ = turned(facing, world.random.range(0, 2) == 0 ? 100.0f : -100.0f);
            sidestepUntil_ = now + kSidestepSeconds;
        }
        lastCheck_ = from;
        lastCheckTime_ = now;
    }
    glm::vec3 heading = now < sidestepUntil_ ? sidestep_ : chooseHeading(world, from, mine->amount);
    if (heading == glm::vec3(0.0f)) return;

    // The leader turns towards the drag carried onto the ground through the camera.
    glm::vec3 forward = flat(camera->forward());
    forward = unit(forward);
    const glm::vec3 right = camera->right();
    const glm::vec2 drag{glm::dot(heading, right), glm::dot(heading, forward)};
    if (glm::length(drag) < 1e-5f) return;
    pointer_ += glm::normalize(drag) * kDragPixels;
    world.input.pointerMove(pointer_);
}

glm::vec3 PlayerBot::chooseHeading(World& world, const glm::vec3& from, int amount) {
    GameManagers& gm = *GameManagers::GM.get();
    glm::vec3 flee{0.0f};
    for (std::size_t k = 1; k < gm.players.size(); ++k) {
        const Agent* rival = agentOf(gm.players[k]);
        if (!rival || rival->amount <= amount) continue;
        const glm::vec3 away = from - flat(rival->object().position());
        const float distance = glm::length(away);
        if (distance < kDangerRadius) flee += unit(away) * (kDangerRadius - distance) / kDangerRadius;
    }

    float best = std::numeric_limits<float>::max();
    glm::vec3 target{0.0f};
    bool found = false;
    auto consider = [&](const glm::vec3& at) {
        const float distance = glm::length(flat(at) - from);
        if (distance < best) best = distance, target = flat(at), found = true;
    };
    std::vector<NpcAgent*> people;
    world.findAll(people);
    for (const NpcAgent* person : people) {
        const SceneObject& o = person->object();
        if (o.markedForDestroy() || !o.activeInHierarchy()) continue;
        if (person->currentState == NpcAgent::State::Wondering) {
            consider(o.position());
            continue;
        }
        const SceneObject* leader = person->player.get();
        if (leader == gm.players[0].get()) continue;
        const Agent* crowd = leader ? leader->get<Agent>() : nullptr;
        const float distance = glm::length(flat(o.position()) - from);
        if (crowd && crowd->amount > amount && amount <= 1 && distance < kMemberDangerRadius)
            flee += unit(from - flat(o.position())) * (kMemberDangerRadius - distance) / kMemberDangerRadius;
        if (person->isinbomb) continue;
        if (!crowd || crowd->amount < amount) consider(o.position());
    }
    for (std::size_t k = 1; k < gm.players.size(); ++k)
        if (const Agent* rival = agentOf(gm.players[k]);
            rival && rival->amount <= 1 && rival->amount < amount)
            consider(rival->object().position());

    glm::vec3 heading = found ? unit(target - from) : unit(flat(gm.players[0]->forward()));
    heading = unit(heading + flee * kFleeWeight);
    return aroundBuildings(world, from, heading);
}

// Buildings are holes in the walkable mesh: looks a little ahead and turns towards open street.
glm::vec3 PlayerBot::aroundBuildings(World& world, const glm::vec3& from, glm::vec3 heading) const {
    const Navigation* nav = world.findService<Navigation>();
    if (!nav || !nav->hasMesh() || heading == glm::vec3(0.0f)) return heading;
    for (float degrees : {0.0f, 30.0f, -30.0f, 60.0f, -60.0f, 90.0f, -90.0f}) {
        const glm::vec3 candidate = turned(heading, degrees);
        const glm::vec3 to = from + candidate * kProbeLength;
        const glm::vec3 reached = nav->moveAlongSurface(from, to);
        if (glm::length(flat(reached) - to) < 0.5f) return candidate;
    }
    return heading;
}

} // namespace throng
