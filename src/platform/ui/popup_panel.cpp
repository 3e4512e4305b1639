/*
 * Opens and closes a panel by animating its scale and alpha through the states Hidden, Shown and
 * Closing. show() and close() set the state and the start time, tick() draws the animation from
 * the time passed, and hideNow() ends it by switching the object off. Other code may also switch
 * the object directly; onActivate() and onDeactivate() then bring the state into line.
 */
#include "platform/ui/popup_panel.h"

#include "platform/core/codecs.h"
#include "platform/ui/layout.h"

namespace throng {

void PopupPanel::describe(KindBuilder<PopupPanel>& k) {
    k.field("openDuration", &PopupPanel::openDuration);
    k.field("closeDuration", &PopupPanel::closeDuration);
    k.field("closedScale", &PopupPanel::closedScale);
    k.operation("show", &PopupPanel::show);
    k.operation("showFor", &PopupPanel::showFor);
    k.operation("close", &PopupPanel::close);
    k.operation("hideNow", &PopupPanel::hideNow);
}

// Switched on by other code (a parent screen shown, a scene that starts with it on): shown.
void PopupPanel::onActivate() {
    rememberLook();
    // show() sets its state before activating the object, so its opening animation is left alone
    // here.
    if (state_ == State::Hidden) state_ = State::Shown;
}

// Switched off directly: hidden, at rest for the next show.
void PopupPanel::onDeactivate() {
    if (object().activeSelf()) return; // a parent went away; the panel keeps its state
    if (state_ != State::Hidden) applyLook(1, 1);
    state_ = State::Hidden;
    opening_ = false;
    closeAt_ = kNever;
}

void PopupPanel::rememberLook() {
    // The rest scale is taken once. Taken again during an animation, it would store a shrunken
    // scale as the normal one.
    if (lookKnown_) return;
    lookKnown_ = true;
    restScale_ = object().localScale;
}

void PopupPanel::applyLook(float scale, float alpha) {
    rememberLook();
    object().localScale = restScale_ * scale;
    if (auto* rect = get<ScreenRect>()) rect->alpha = alpha;
}

float PopupPanel::progress(float duration) const {
    // Gives exactly 1 at the end, which tick() waits for, and avoids dividing by a zero duration.
    if (duration <= 0 || time().reached(animationStart_ + Time::toNanoseconds(duration))) return 1;
    return glm::clamp(float(double(time().nowNanoseconds() - animationStart_) * 1e-9 / double(duration)),
                      0.0f, 1.0f);
}

void PopupPanel::show() {
    rememberLook();
    closeAt_ = kNever;
    // A panel already shown keeps its animation and only loses its pending close; one that is
    // closing starts opening again from closedScale.
    if (state_ != State::Shown) {
        state_ = State::Shown;
        opening_ = openDuration > 0;
        animationStart_ = time().nowNanoseconds();
        applyLook(opening_ ? closedScale : 1, opening_ ? 0 : 1);
    }
    object().setActive(true);
}

void PopupPanel::showFor(float seconds) {
    show();
    // Set after show(), which clears it. The opening time is part of these seconds, and a repeated
    // call starts them anew.
    closeAt_ = time().nowNanoseconds() + Time::toNanoseconds(seconds);
}

void PopupPanel::close() {
    if (state_ != State::Shown) return;
    closeAt_ = kNever;
    if (closeDuration <= 0 || !object().activeInHierarchy()) return hideNow();
    state_ = State::Closing;
    opening_ = false;
    animationStart_ = time().nowNanoseconds();
}

void PopupPanel::hideNow() {
    // Set before setActive(false), so onDeactivate() finds the panel hidden already.
    state_ = State::Hidden;
    opening_ = false;
    closeAt_ = kNever;
    applyLook(1, 1);
    object().setActive(false);
}

void PopupPanel::tick() {
    if (state_ == State::Shown) {
        if (opening_) {
            const float t = progress(openDuration);
            // Fast first, then slowing: halfway through, the scale is 75% of the way. Closing uses
            // t * t, which is 25% there.
            const float eased = 1 - (1 - t) * (1 - t);
            applyLook(glm::mix(closedScale, 1.0f, eased), t);
            opening_ = t < 1;
        }
        if (time().reached(closeAt_)) close();
    } else if (state_ == State::Closing) {
        const float t = progress(closeDuration);
        applyLook(glm::mix(1.0f, closedScale, t * t), 1 - t);
        if (t >= 1) hideNow();
    }
}

} // namespace throng
