#pragma once
// Lets the pointer drag an object about: press on it (it needs a collider to be found) and it
// follows the pointer at the depth it had on the screen, keeping the grip offset. It moves by
// its rigid body.

#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <vector>

namespace throng {

class DraggableScript : public Component {
public:
    static constexpr const char* kindName = "DraggableScript";

    // State
    glm::vec3 screenPoint{0.0f}; // the object's screen point (pixels, depth) when the drag began
    glm::vec3 offset{0.0f};      // object position minus the pointer's world point at that moment

    static void describe(KindBuilder<DraggableScript>& k);
    void onStart() override;
    void tick() override;

    bool isDragged() const { return dragged_; }

private:
    bool pressedOnThis();
    void beginDrag();
    void drag();

    bool dragged_ = false;
    std::vector<CastHit> hits_;
};

} // namespace throng
