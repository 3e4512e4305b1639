#pragma once
// Short shakes: of the camera's view (never its object, so whatever steers the camera is left
// alone) and of a screen element (a lock panel nudged left and right). Both run in game time.

#include "platform/core/world.h"

namespace throng {

class Camera;
struct ScreenRect;

class CameraShake : public Component {
public:
    static constexpr const char* kindName = "CameraShake";
    Ref<Camera> camera;    // none = the camera on this object, else the main camera
    float amount = 0.5f;   // world units of the strongest offset, for shake() without values
    float duration = 0.5f; // s

    static void describe(KindBuilder<CameraShake>& k);
    void lateTick() override;
    void onDeactivate() override;

    // Shakes by up to `strength` world units, dying away over `seconds`; replaces a running shake.
    void shake(float strength, float seconds);
    void shakeDefault() { shake(amount, duration); }
    bool isShaking() const { return remaining_ > 0; }

private:
    Camera* target() const;
    void settle();

    float strength_ = 0;
    float total_ = 0;
    float remaining_ = 0;
};

class ButtonShake : public Component {
public:
    static constexpr const char* kindName = "ButtonShake";
    Ref<ScreenRect> target; // none = the element on this object
    float amount = 12;      // px of the widest swing
    float duration = 0.4f;  // s
    float frequency = 10;   // swings per second

    static void describe(KindBuilder<ButtonShake>& k);
    void tick() override;
    void onDeactivate() override;

    void shake();
    bool isShaking() const { return remaining_ > 0; }

private:
    ScreenRect* element() const;
    void move(glm::vec2 swing);

    float remaining_ = 0;
    glm::vec2 rest_{0.0f}; // the element's offset when the shake began
};

} // namespace throng
