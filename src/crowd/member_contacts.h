#pragma once
// The members' contact checks of one frame, gathered together. Every member of every crowd looks
// around itself each frame while nothing is in reach, so with thousands of members the checks
// are most of a frame. When the physics service has worker threads, the first member to check in
// a frame has the grid part of every member's check that frame done at once on those threads;
// each member then takes its answer in its own turn, made as its own query would make it then
// (see OverlapBatch in platform/physics/physics.h). The rules act in the same order as before, on
// the same hits, on any number of threads.

#include "platform/core/service.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <vector>

namespace throng {

class NpcAgent;

class MemberContacts : public Service {
public:
    // People register before their first tick and leave when destroyed.
    void join(NpcAgent& person);
    void leave(NpcAgent& person);

    // Every collider within `radius` of `center` but those in `ignoredGroup`, as
    // Physics::overlapSphere finds them now.
    void overlaps(const NpcAgent& member, const glm::vec3& center, float radius, physics::Group ignoredGroup,
                  std::vector<Collider*>& out);

    void frameStart(World&) override { gathered_ = false; }

private:
    void gather(Physics& physics);

    static constexpr std::uint32_t kNotAsked = ~std::uint32_t{0};
    std::vector<NpcAgent*> people_;
    std::vector<std::uint32_t> queryOf_; // by place in people_: its query in batch_
    OverlapBatch batch_;
    bool gathered_ = false; // this frame's batch is made (or not worth making)
};

} // namespace throng
