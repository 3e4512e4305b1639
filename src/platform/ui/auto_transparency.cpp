/*
 * Drives one renderer's opacity from marks that must keep coming. beTransparent() stamps the game
 * time and, on the first mark, swaps the material; tick() moves fade_ up or down depending on
 * isOccluding() and writes the opacity. restore() undoes both changes, from the end of the fade or
 * from onDestroy().
 */
#include "platform/ui/auto_transparency.h"

#include "platform/core/codecs.h"
#include "platform/view/renderer.h"

namespace throng {

void AutoTransparency::describe(KindBuilder<AutoTransparency>& k) {
    k.field("transparentMaterial", &AutoTransparency::transparentMaterial);
    k.field("fadeInTime", &AutoTransparency::fadeInTime);
    k.field("fadeOutTime", &AutoTransparency::fadeOutTime);
    k.field("targetTransparency", &AutoTransparency::targetTransparency);
    k.field("markHoldTime", &AutoTransparency::markHoldTime);
    k.operation("beTransparent", &AutoTransparency::beTransparent);
}

void AutoTransparency::beTransparent() {
    if (done_) return; // already on its way out; the next find adds a fresh one
    if (!renderer_) {
        renderer_ = get<Renderer>();
        if (!renderer_) {
            log().error("AutoTransparency " + object().path() + ": the object has no Renderer to fade");
            done_ = true;
            object().remove(this);
            return;
        }
    }
    marked_ = true;
    lastMark_ = time().nowNanoseconds();
    if (!swapped_) {
        swapped_ = true;
        // Saved even when no transparent material is set, so restore() can write it back without
        // asking.
        ownMaterial_ = renderer_->material;
        if (transparentMaterial) renderer_->material = transparentMaterial;
    }
}

bool AutoTransparency::isOccluding() const {
    if (!marked_) return false;
    const double sinceMark = double(time().nowNanoseconds() - lastMark_) * 1e-9;
    // The frame's own length is added so that a slow frame does not end the hold: 0.15 s and a 0.2
    // s frame give 0.35 s.
    return sinceMark <= double(markHoldTime) + double(time().deltaTime());
}

void AutoTransparency::tick() {
    if (!marked_ || done_) return;
    Renderer* r = renderer_.get();
    if (!r) return;
    const float dt = time().deltaTime();
    if (isOccluding())
        fade_ = fadeInTime > 0 ? std::min(1.0f, fade_ + dt / fadeInTime) : 1.0f;
    else
        fade_ = fadeOutTime > 0 ? std::max(0.0f, fade_ - dt / fadeOutTime) : 0.0f;
    r->opacity = glm::mix(1.0f, glm::clamp(targetTransparency, 0.0f, 1.0f), fade_);
    // A first tick with a zero deltaTime leaves fade_ at 0 under a fresh mark; the second test
    // keeps the component from removing itself then.
    if (fade_ <= 0 && !isOccluding()) {
        restore();
        done_ = true;
        object().remove(this);
    }
}

void AutoTransparency::onDestroy() {
    restore();
}

void AutoTransparency::restore() {
    Renderer* r = renderer_.get();
    if (!r || !swapped_) return;
    // Cleared so that a second call, from onDestroy() after the fade ended, does not overwrite a
    // material set since.
    swapped_ = false;
    r->material = ownMaterial_;
    r->opacity = 1;
}

} // namespace throng
