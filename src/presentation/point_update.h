#pragma once
// A crowd label: the leader's name and crowd size in its colour, floating above the leader while
// it is in view and pinned to the screen's edge, with an arrow towards it, when it is not.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"

namespace throng {

class PointUpdate : public Component {
public:
    static constexpr const char* kindName = "PointUpdate";
    static constexpr int tickOrder = TickOrder::labels;

    // Leader
    Ref<SceneObject> player; // the leader labelled; set right after cloning
    Ref<Agent> playerAgent;  // taken from player before the first tick
    // Screen elements
    Ref<Text> amountText;    // crowd size; first text among the children
    Ref<SceneObject> m_icon; // marker; its first child is the direction arrow
    Ref<Camera> mainCamera;
    float m_edgeBuffer = 60; // px kept from the screen's edges
    Ref<Text> txtname;
    // State
    bool m_outOfScreen = false; // the leader was out of view in the latest frame
    glm::vec3 lastPos{0.0f};    // last on-screen position written, px

    static void describe(KindBuilder<PointUpdate>& k);

    // Second step: the cloning code sets player first.
    void onStart() override;
    void tick() override;

    glm::vec3 Vector3Maxamize(glm::vec3 vector) const;
};

} // namespace throng
