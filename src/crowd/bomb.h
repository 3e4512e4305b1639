#pragma once
// A thrown bomb: counts down under an on-screen marker, then its blast takes over walkers and
// other crowds' members around it whatever the crowd sizes, and eliminates lone leaders.

#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <vector>

namespace throng {

class Collider;

class Bomb : public Component {
public:
    static constexpr const char* kindName = "Bomb";
    static constexpr int tickOrder = TickOrder::bombs;

    // Scene references
    Ref<Renderer> _renderer; // body; takes the thrower's colour
    Ref<Text> amountText;    // countdown number; first text among the descendants
    glm::vec3 pos{0.0f};     // unused
    Ref<SceneObject> m_icon; // on-screen marker carrying the countdown
    // Marker tuning
    float yOffset = 3;     // px above the projected point
    float panelWidth = 0;  // set before the first tick; unused
    float panelHeight = 0; // set before the first tick; unused
    Ref<Camera> mainCamera;
    float m_edgeBuffer = 60; // px kept from the screen's edges
    // Blast
    Ref<SceneObject> destroyEff; // child explosion effect, hidden until the blast
    SoundClip exploEff;          // explosion sound
    // State
    bool m_outOfScreen = false; // out of view in the latest frame
    int amount = 60;            // s left; 5 when thrown
    float timer = 0;            // unused
    Ref<SceneObject> player;    // the thrower

    static void describe(KindBuilder<Bomb>& k);

    void onStart() override;
    // Marker placement; a bomb whose thrower is gone is removed unexploded.
    void tick() override;

    void addBomb(Ref<SceneObject> Player, int timeofbomb);
    Routine countDown();
    void CheckCollider();
    void destroyMe();
    glm::vec3 Vector3Maxamize(glm::vec3 vector) const;

private:
    std::vector<Collider*> contacts_; // the blast's query results
};

} // namespace throng
