#pragma once
// The rivals' searches for a walker or a leader to go for. The rule: among the candidates in list
// order, the first within reach sets the reference distance, and a later one replaces the result
// only when nearer than that first one (which is not always the nearest). firstThenNearer() walks
// the whole list; NearbyIndex gives the same answers from a grid over the candidates' positions,
// visiting only those near enough to count; it is filed again whenever the list or one of its
// candidates' world placement has changed.

#include "platform/core/handle.h"
#include "platform/core/object.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng {

// The rule over the whole list; the reference NearbyIndex is held to.
SceneObject* firstThenNearer(const std::vector<Ref<SceneObject>>& candidates, const SceneObject& man,
                             float reach);

class NearbyIndex {
public:
    // Files every present candidate under the grid cell (cellSize units square, on x and z) of
    // where it stands now, with its local position, its parent and the parent's transform stamp.
    void rebuild(const std::vector<Ref<SceneObject>>& candidates, float cellSize);
    // True when the index holds exactly this list's candidates, in its order, none of them moved
    // since (the same local position and parent, the parent's transform stamp the same), so its
    // answers are the linear rule's. While no slot has been freed since the rebuild, a handle the
    // same as then is taken to name the same object without a look into the slot table: several
    // rivals search one list in a frame, and the list's slots lie apart.
    bool current(const std::vector<Ref<SceneObject>>& candidates) const;

    // firstThenNearer() over the list the index was built from; call it only while current().
    SceneObject* firstThenNearer(const SceneObject& man, float reach) const;

private:
    struct Filed {
        std::uint32_t order; // place in the list
        SceneObject* object;
    };
    struct Found {
        std::uint32_t order;
        SceneObject* object;
        float distance;
    };

    int cellOf(float value, float origin, int last) const;

    // The list as filed: each entry's object (null when absent) with its local position and
    // parent then, and the parent's transform stamp: what its world position is made from.
    // Comparing these reads one cache line of each object, where its own transform stamp also
    // reads the values it saw last.
    struct Watched {
        const SceneObject* object;
        const SceneObject* parent;
        glm::vec3 localPosition;
        std::uint64_t parentStamp;
    };
    static Watched watch(const SceneObject* o, std::uint64_t parentStamp);
    static bool unmoved(const Watched& filed, const SceneObject& o, std::uint64_t parentStamp);
    std::vector<Watched> watched_;
    std::vector<Ref<SceneObject>> handles_; // the list as filed
    const SlotTable* table_ = nullptr;      // every filed object's; none when they differ
    std::uint64_t releasesAtRebuild_ = 0;
    std::vector<Filed> filed_;              // by cell, then list order
    std::vector<std::uint32_t> cellStarts_; // into filed_, one per cell and one past the end
    mutable std::vector<Found> found_;
    std::vector<glm::vec2> points_; // scratch of rebuild(), kept for its capacity
    std::vector<SceneObject*> objects_;
    std::vector<std::uint32_t> cellOfFiled_;
    std::vector<Filed> sorted_;
    glm::vec2 origin_{0.0f};
    float inverseCellSize_ = 1.0f;
    int columns_ = 0;
    int rows_ = 0;
};

} // namespace throng
