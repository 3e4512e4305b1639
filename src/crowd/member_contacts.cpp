/*
 * Answers the members' contact queries, from a batch shared by the frame where possible and singly
 * otherwise. The first call to overlaps in a frame builds the batch if there are several threads.
 * people_ and queryOf_ run in parallel, and each person stores their own place in them, so join
 * and leave must change all three together.
 */
#include "crowd/member_contacts.h"

#include "crowd/npc_agent.h"
#include "match/game_managers.h"

#include <algorithm>

namespace throng {

void MemberContacts::join(NpcAgent& person) {
    // Joining twice has no effect, which keeps each person in the list once.
    if (person.contactSlot_ != NpcAgent::kNoContactSlot) return;
    person.contactSlot_ = std::uint32_t(people_.size());
    people_.push_back(&person);
    queryOf_.push_back(kNotAsked);
}

void MemberContacts::leave(NpcAgent& person) {
    const std::uint32_t slot = person.contactSlot_;
    if (slot >= people_.size() || people_[slot] != &person) return;
    // The last person fills the gap: if A leaves from A, B, C, then C moves to place 0. The query
    // moves along, so C still gets the right answer this frame.
    people_[slot] = people_.back();
    people_[slot]->contactSlot_ = slot;
    queryOf_[slot] = queryOf_.back();
    people_.pop_back();
    queryOf_.pop_back();
    // Cleared last, because when the leaver is also the last in the list the lines above write its
    // slot again.
    person.contactSlot_ = NpcAgent::kNoContactSlot;
}

void MemberContacts::gather(Physics& physics) {
    batch_.clear();
    std::fill(queryOf_.begin(), queryOf_.end(), kNotAsked);
    const GameManagers* gm = GameManagers::GM.get();
    if (!gm || !gm->gameisStarted) return;
    // Those whose check will ask this frame, as far as can be told before their ticks; one left
    // out asks for itself, one taken in needlessly costs a gathering.
    for (std::size_t i = 0; i < people_.size(); ++i) {
        const NpcAgent& person = *people_[i];
        // Mirrors the early exits of the member's own tick and contact check; change them
        // together, or the batch gathers the wrong people.
        if (person.currentState != NpcAgent::State::Following || person.agentstoped || person.isinbomb ||
            person.timer < NpcAgent::kContactPause || person.contactGroup_ == 0 || !person.enabled())
            continue;
        const SceneObject& object = person.object();
        if (!object.activeInHierarchy() || object.markedForDestroy()) continue;
        queryOf_[i] = std::uint32_t(
            batch_.add(object.position(), NpcAgent::kContactReach, LayerMask::all(), person.contactGroup_));
    }
    physics.gather(batch_);
}

void MemberContacts::overlaps(const NpcAgent& member, const glm::vec3& center, float radius,
                              physics::Group ignoredGroup, std::vector<Collider*>& out) {
    Physics& physics = member.world().service<Physics>();
    if (!gathered_) {
        // Set even with one thread, so the decision is made once a frame.
        gathered_ = true;
        if (physics.threads() > 1) gather(physics);
    }
    const std::uint32_t slot = member.contactSlot_;
    // People who joined after the gathering, or not at all, fall back to a query of their own.
    const std::uint32_t query = slot < queryOf_.size() ? queryOf_[slot] : kNotAsked;
    if (query == kNotAsked)
        physics.overlapSphere(center, radius, out, LayerMask::all(), ignoredGroup);
    else
        physics.overlapSphere(batch_, query, center, radius, out, LayerMask::all(), ignoredGroup);
}

} // namespace throng
