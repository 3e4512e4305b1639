/*
 * Turns the published match status into pointer input, one frame at a time. beforeFrame() moves
 * through fixed stages: click Play, wait until a starting touch is accepted, hold the pointer,
 * then steer until the match stops being started. While steering, chooseHeading() weighs the
 * nearest prey against larger crowds close by, and aroundBuildings() bends the result towards open
 * street. The heading is then expressed along the camera's axes as a drag. When the leader has
 * hardly moved, a short sidestep replaces the chosen heading.
 */
#include "game/player_bot.h"

#include "platform/nav/navigation.h"
#include "platform/ui/layout.h"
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

// A vector too short to normalise gives zero instead of NaN, and callers read zero as no
// direction.
glm::vec3 unit(glm::vec3 v) {
    const float length = glm::length(v);
    return length > 1e-5f ? v / length : glm::vec3(0.0f);
}

// Turns about the vertical axis and drops any height: 90 degrees takes (0, 0, 1) to (1, 0, 0).
glm::vec3 turned(const glm::vec3& v, float degrees) {
    const float a = glm::radians(degrees);
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.z * s, 0, -v.x * s + v.z * c};
}

} // namespace

void PlayerBot::beforeFrame(const World& world, Input& input) {
    const std::optional<MatchStatus> match = matchStatus(world);
    if (!match || over_) return;
    if (!match->started) {
        // The match was running and no longer is, so it has ended. Nothing resets over_, so the
        // bot sends no more input after this release.
        if (started_) {
            over_ = true;
            input.pointerUp(pointer_);
            return;
        }
        if (!playPressed_ && match->playControl) {
            // A click: down and up over the control within one frame.
            const glm::vec2 play = screenRectOf(*match->playControl).center();
            input.pointerDown(play);
            input.pointerUp(play);
            playPressed_ = true;
        } else if (playPressed_ && match->acceptsStartTouch && !held_) {
            // Pressed once and kept down, because the match starts on a held pointer and steering
            // drags that same touch.
            input.pointerDown(pointer_);
            held_ = true;
        }
        return;
    }
    started_ = true;
    leaders_ = matchLeaders(world);
    if (leaders_.empty()) return;
    // The first entry is the player's own leader; the loops over rivals start at 1.
    const SceneObject* me = leaders_[0].object;
    const Camera* camera = Camera::main(world);
    if (!me || !camera) {
        over_ = true;
        return;
    }

    const glm::vec3 from = flat(me->position());
    const double now = world.time.time();
    if (now - lastCheckTime_ >= kStuckCheckSeconds) {
        // The first check has no earlier position to compare with, hence lastCheckTime_ > 0; a
        // sidestep still running is not replaced.
        if (glm::length(from - lastCheck_) < kStuckDistance && lastCheckTime_ > 0 && now >= sidestepUntil_) {
            // Pressed against a wall: run along it for a moment, whichever way is open.
            const glm::vec3 facing = unit(flat(me->forward()));
            // Turning 100 degrees instead of 90 leaves a small backward part (cos 100 is about
            // -0.17), which eases the leader off the wall.
            sidestep_ = turned(facing, random_.range(0, 2) == 0 ? 100.0f : -100.0f);
            sidestepUntil_ = now + kSidestepSeconds;
        }
        lastCheck_ = from;
        lastCheckTime_ = now;
    }
    glm::vec3 heading = now < sidestepUntil_ ? sidestep_ : chooseHeading(world, *me, leaders_[0].crowd);
    if (heading == glm::vec3(0.0f)) return;

    // The leader turns towards the drag carried onto the ground through the camera.
    glm::vec3 forward = flat(camera->forward());
    // Flattening shortens a tilted camera's forward; unit length puts it back on the same scale as
    // the sideways axis.
    forward = unit(forward);
    const glm::vec3 right = camera->right();
    const glm::vec2 drag{glm::dot(heading, right), glm::dot(heading, forward)};
    if (glm::length(drag) < 1e-5f) return;
    pointer_ += glm::normalize(drag) * kDragPixels;
    input.pointerMove(pointer_);
}

glm::vec3 PlayerBot::chooseHeading(const World& world, const SceneObject& me, int amount) {
    const glm::vec3 from = flat(me.position());
    glm::vec3 flee{0.0f};
    for (std::size_t k = 1; k < leaders_.size(); ++k) {
        const LeaderStatus& rival = leaders_[k];
        if (!rival.object || rival.crowd <= amount) continue;
        const glm::vec3 away = from - flat(rival.object->position());
        const float distance = glm::length(away);
        // The push fades linearly with distance: a larger leader 7 units away adds 0.5 of a unit
        // vector away from it.
        if (distance < kDangerRadius) flee += unit(away) * (kDangerRadius - distance) / kDangerRadius;
    }

    float best = std::numeric_limits<float>::max();
    glm::vec3 target{0.0f};
    bool found = false;
    auto consider = [&](const glm::vec3& at) {
        const float distance = glm::length(flat(at) - from);
        if (distance < best) best = distance, target = flat(at), found = true;
    };
    matchPeople(world, people_);
    for (const PersonStatus& person : people_) {
        const glm::vec3 at = person.object->position();
        if (person.walker) {
            consider(at);
            continue;
        }
        if (person.leader == &me) continue;
        const float distance = glm::length(flat(at) - from);
        if (person.crowd > amount && amount <= 1 && distance < kMemberDangerRadius)
            flee += unit(from - flat(at)) * (kMemberDangerRadius - distance) / kMemberDangerRadius;
        // Tested after the danger check, so a shielded member can still be fled from but is no
        // target.
        if (person.shielded) continue;
        if (person.crowd < amount) consider(at);
    }
    for (std::size_t k = 1; k < leaders_.size(); ++k)
        if (const LeaderStatus& rival = leaders_[k]; rival.object && rival.crowd <= 1 && rival.crowd < amount)
            consider(rival.object->position());

    glm::vec3 heading = found ? unit(target - from) : unit(flat(me.forward()));
    // With the weight of 2.5, that push of 0.5 becomes 1.25 and outweighs a target straight behind
    // the rival (1 - 1.25 = -0.25), so the bot turns back.
    heading = unit(heading + flee * kFleeWeight);
    return aroundBuildings(world, from, heading);
}

// Buildings are holes in the walkable mesh: looks a little ahead and turns towards open street.
glm::vec3 PlayerBot::aroundBuildings(const World& world, const glm::vec3& from, glm::vec3 heading) const {
    const Navigation* nav = world.findService<Navigation>();
    if (!nav || !nav->hasMesh() || heading == glm::vec3(0.0f)) return heading;
    // Small turns come first, so the bot leaves its heading no further than it has to.
    for (float degrees : {0.0f, 30.0f, -30.0f, 60.0f, -60.0f, 90.0f, -90.0f}) {
        const glm::vec3 candidate = turned(heading, degrees);
        const glm::vec3 to = from + candidate * kProbeLength;
        const glm::vec3 reached = nav->moveAlongSurface(from, to);
        // Ending within half a unit of the wanted point counts as open street. If no candidate
        // passes, the heading stays and the stuck check takes over.
        if (glm::length(flat(reached) - to) < 0.5f) return candidate;
    }
    return heading;
}

} // namespace throng
