#pragma once
// The camera model: a perspective lens on a scene object, and the projections between world,
// viewport and screen that the game's labels and markers use. The front end draws the scene with
// viewMatrix() and projectionMatrix() so that what it shows matches these projections.
//
// Viewport points run from (0, 0) at the bottom left to (1, 1) at the top right of the screen,
// with z the depth along the view direction (negative behind the camera). Screen points are
// logical pixels of world.screen, origin at the bottom left, with the same z.

#include "platform/core/world.h"

#include <glm/glm.hpp>

namespace throng {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f}; // unit length
};

class Camera : public Component {
public:
    static constexpr const char* kindName = "Camera";
    static constexpr float kScreenAspect = 720.0f / 1280.0f;

    // Degrees across the screen's mean side (the square root of width times height), so a
    // portrait phone and a landscape window see the same area; on a square screen, the vertical.
    // A screen longer than 9:5 either way (a 16:9 one and a phone's 0.56 are not) keeps a 9:5
    // screen's angle along its long side and sees less along the short one, so figures at the
    // edges of a wide view do not stretch.
    float fieldOfView = 60;
    static constexpr float kLongestFullView = 9.0f / 5.0f;
    float aspect = kScreenAspect; // width / height; left at this value it follows world.screen at creation
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    // Moves the view, not the object, along the camera's own right, up and forward axes, so a
    // shake never disturbs whatever steers the camera.
    glm::vec3 shakeOffset{0.0f};
    // A lens set for one shot, reset to these values afterwards: zoom divides both angles of
    // view, and the view's centre moves by lensShift (shares of the screen's width and height),
    // so what the lens frames can stand off the middle of the screen.
    float zoom = 1;
    glm::vec2 lensShift{0.0f};

    static void describe(KindBuilder<Camera>& k);
    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;

    // The first active camera whose object is tagged "MainCamera"; nullptr when there is none.
    static Camera* main(const World& world);

    glm::vec3 forward() const { return object().forward(); }
    glm::vec3 right() const { return object().right(); }
    glm::vec3 up() const { return object().up(); }
    // Where the view is taken from: the object's position moved by the shake.
    glm::vec3 viewPosition() const;

    glm::vec3 worldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 viewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 viewportToScreenPoint(const glm::vec3& viewport) const;
    glm::vec3 screenToViewportPoint(const glm::vec3& screen) const;
    glm::vec3 worldToScreenPoint(const glm::vec3& world) const;
    // The world point at the screen point whose z is the depth in front of the camera.
    glm::vec3 screenToWorldPoint(const glm::vec3& screen) const;
    // From the view position through the viewport point (x, y; z ignored).
    Ray viewportPointToRay(const glm::vec3& viewport) const;
    Ray screenPointToRay(const glm::vec3& screen) const;

    // For drawing with OpenGL: eye space looks down -z with y up. The game's world has right =
    // +x, up = +y and forward = +z, so this view flips handedness; draw with clockwise front faces.
    glm::mat4 viewMatrix() const;
    glm::mat4 projectionMatrix() const;
    // tan(half the vertical angle of view), from the field of view, the aspect and the zoom.
    float halfHeightTangent() const;

private:
    glm::vec2 screenSize() const;
};

// The active cameras, in the order they became active; Camera::main looks here instead of
// walking the scene.
class CameraList : public Service {
public:
    std::vector<Ref<Camera>> cameras;

    // Cameras whose aspect is the old screen's keep following the screen; one the scene or the
    // game set to another shape keeps it.
    void screenResized(World& world, const Screen& before) override;
};

} // namespace throng
