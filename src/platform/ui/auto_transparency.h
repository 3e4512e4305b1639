#pragma once
// Fades an object that stands between the camera and what it looks at, and restores it. Whoever
// finds the occluder adds this next to its renderer, sets the four settings and calls
// beTransparent() again each time it still finds it. While those marks keep coming the object
// fades towards targetTransparency (an opacity: 1 = opaque) drawn with the transparent material;
// once they stop it fades back, gets its own material again and the component removes itself.

#include "platform/core/world.h"

#include <cstdint>

namespace throng {

class Renderer;

class AutoTransparency : public Component {
public:
    static constexpr const char* kindName = "AutoTransparency";
    MaterialAsset transparentMaterial; // none = keep the object's own material while faded
    float fadeInTime = 0.6f;           // s from opaque to the target
    float fadeOutTime = 0.2f;          // s from the target back to opaque
    float targetTransparency = 0.3f;   // opacity while occluding, 0..1
    // How long one mark keeps the object counted as occluding, beyond one frame. Marks come about
    // every 0.1 s of game time, so this bridges the gaps between them.
    float markHoldTime = 0.15f; // s

    static void describe(KindBuilder<AutoTransparency>& k);
    void tick() override;
    void onDestroy() override;

    void beTransparent();
    bool isOccluding() const;
    // 0 = opaque, 1 = fully at the target.
    float fade() const { return fade_; }

private:
    void restore();

    Ref<Renderer> renderer_;
    MaterialAsset ownMaterial_;
    bool swapped_ = false;
    bool marked_ = false;
    bool done_ = false;
    std::int64_t lastMark_ = 0; // game-time ns
    float fade_ = 0;
};

} // namespace throng
