#pragma once
// The camera director: follows the player's leader, pulling back as the crowd grows, frames the
// character preview on the selection screen, and plays the zoom of an elimination shot.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <span>

namespace throng {

class CameraFollow : public Component {
public:
    enum class stat : std::int32_t {
        FOLLOW = 0,
        CHARACTER_VIEW = 1,
        KILL = 2, // elimination shot
    };
    friend std::span<const char* const> enumNames(stat) {
        static constexpr const char* names[] = {"FOLLOW", "CHARACTER_VIEW", "KILL"};
        return names;
    }

    static constexpr const char* kindName = "CameraFollow";

    // Follow tuning
    float offsetY = 5;       // units above the leader
    float offsetZ = -5;      // units subtracted from the leader's z
    float speed = 5;         // follow rate while a match runs
    Ref<SceneObject> player; // the player's leader
    float rotX = 36;         // fixed pitch, degrees
    Ref<Agent> playerAgent;  // gives the crowd size
    // State
    float speed2 = 0; // follow rate in effect this frame
    stat state = stat::FOLLOW;
    glm::vec3 initialPos{0.0f};                            // position at creation
    static inline thread_local Ref<CameraFollow> Instanse; // the single camera director
    Ref<Camera> cam;            // on the same object; its field of view is what the shot animates
    bool stateplayed = false;   // elimination shot: false zooming in, true zooming out
    Ref<SceneObject> character; // the preview framed in CHARACTER_VIEW
    // Character view: the lens frames the preview figure in the part of the screen above this
    // panel, in any shape of window, the figure taking this share of that part's height.
    Ref<SceneObject> characterPanel;
    // Units, as drawn, before the preview's own scale: from the figure's feet to the top of its
    // head, and from its middle to its hands whichever way it turns.
    float previewHeight = kFigureHeight * kFigureLookScale;
    float previewRadius = kFigureReach * kFigureLookScale;
    float previewFill = 0.6f;

    static void describe(KindBuilder<CameraFollow>& k);

    // First step, so the match manager finds the instance in its second.
    void onCreate() override;
    // After every leader and person has moved this frame.
    void lateTick() override;

    void setToDefPos();
    void setState(stat currstate);

private:
    // Trails the player's leader, higher and further back the larger its crowd.
    void followPlayer(float dt);
    void playEliminationShot(float dt);
    // Zoom and shift the lens so the box around the preview's figure stands in the middle of the
    // free part.
    void framePreview();
    void resetLens();
    // Field of view 60, normal speed, back to FOLLOW.
    void endEliminationShot();
};

} // namespace throng
