/*
 * Queues pointer, wheel, key and text events between frames and folds them into one frame's state
 * in beginFrame. The feeding calls only append, so readers see nothing new until the next
 * beginFrame. Presses, releases, typed text, touches and pointer movement last one frame; held
 * keys, the held pointer and its position carry over.
 */
#include "platform/input/input.h"

namespace throng {

namespace {
// Names stand in the order of the Key enumerators, because both lookups below cast between index
// and Key. An entry dropped here would still compile and shift or blank the names after it.
constexpr std::array<std::string_view, std::size_t(Key::Count)> keyNames = {
    "Escape", "Return", "Backspace", "Space", "Tab", "Left", "Right",
    "Up",     "Down",   "W",         "A",     "S",   "D",    "F11"};
}

std::optional<Key> keyFromName(std::string_view name) {
    for (std::size_t i = 0; i < keyNames.size(); ++i)
        if (keyNames[i] == name) return Key(i);
    return std::nullopt;
}

std::string_view keyName(Key key) {
    return keyNames[std::size_t(key)];
}

void Input::pointerDown(glm::vec2 p) {
    queued_.push_back({PointerEvent::Type::Down, p});
}
void Input::pointerUp(glm::vec2 p) {
    queued_.push_back({PointerEvent::Type::Up, p});
}
void Input::pointerMove(glm::vec2 p) {
    queued_.push_back({PointerEvent::Type::Move, p});
}
void Input::wheel(glm::vec2 p, float notches) {
    queuedWheel_.push_back({p, notches});
}
void Input::keyDown(Key key) {
    queuedKeys_.push_back({key, true});
}
void Input::keyUp(Key key) {
    queuedKeys_.push_back({key, false});
}
void Input::typeText(std::string_view utf8) {
    queuedText_ += utf8;
}

void Input::beginFrame(float dt) {
    pressed_.fill(false);
    released_.fill(false);
    for (const KeyEvent& e : queuedKeys_) {
        auto i = std::size_t(e.key);
        // Judged against the state so far, so a repeated down for a held key is no new press. Down
        // and up within one frame set both flags and leave the key up.
        if (e.down && !keys_[i]) pressed_[i] = true;
        if (!e.down && keys_[i]) released_[i] = true;
        keys_[i] = e.down;
    }
    queuedKeys_.clear();
    frameText_ = std::move(queuedText_);
    // A moved-from string is valid but its content is unspecified, so it is cleared before new
    // text is appended.
    queuedText_.clear();

    const glm::vec2 before = pointerPosition_;
    const bool wasHeld = pointerHeld_;
    pointerPressed_ = pointerReleased_ = false;
    for (const PointerEvent& e : queued_) {
        pointerPosition_ = e.position;
        if (e.type == PointerEvent::Type::Down) pointerHeld_ = true, pointerPressed_ = true;
        // An up without a press before it is ignored.
        if (e.type == PointerEvent::Type::Up && pointerHeld_) pointerHeld_ = false, pointerReleased_ = true;
    }
    frameEvents_ = std::move(queued_);
    queued_.clear();
    frameWheel_ = std::move(queuedWheel_);
    queuedWheel_.clear();
    // A press that begins this frame has no movement yet.
    pointerDelta_ = pointerPressed_ && !wasHeld ? glm::vec2(0) : pointerPosition_ - before;

    // The primary pointer doubles as touch 0, as on a phone.
    sinceTouchChange_ += dt;
    touches_.clear();
    // The touch stays listed for the frame of the release, so readers can see it end.
    if (pointerHeld_ || pointerReleased_) {
        Touch t;
        t.position = pointerPosition_;
        t.deltaPosition = pointerDelta_;
        if (pointerPressed_ && !wasHeld)
            t.phase = TouchPhase::Began;
        else if (!pointerHeld_)
            t.phase = TouchPhase::Ended;
        else if (pointerDelta_ != glm::vec2(0))
            t.phase = TouchPhase::Moved;
        else
            t.phase = TouchPhase::Stationary;
        t.deltaTime = sinceTouchChange_;
        // Reset only after deltaTime has been taken: at 0.02 s a frame, three stationary frames
        // and then a move report 0.08.
        if (t.phase != TouchPhase::Stationary) sinceTouchChange_ = 0;
        touches_.push_back(t);
    }
}

float Input::axis(std::string_view name) const {
    // Opposite keys cancel, and an arrow with its letter twin counts once. With the default
    // factors, 20 pixels to the right with D held give "Mouse X" 20 * 0.1 + 1 = 3.
    auto pair = [this](Key negative, Key negativeAlt, Key positive, Key positiveAlt) {
        float v = 0;
        if (keyHeld(negative) || keyHeld(negativeAlt)) v -= 1;
        if (keyHeld(positive) || keyHeld(positiveAlt)) v += 1;
        return v;
    };
    // The arrow keys and WASD drag too, so a keyboard steers the leader the way a finger does.
    if (name == "Mouse X")
        return pointerDelta_.x * pointerAxisSensitivity +
               pair(Key::Left, Key::A, Key::Right, Key::D) * keyDrag;
    if (name == "Mouse Y")
        return pointerDelta_.y * pointerAxisSensitivity + pair(Key::Down, Key::S, Key::Up, Key::W) * keyDrag;
    if (name == "Horizontal") return pair(Key::Left, Key::A, Key::Right, Key::D);
    if (name == "Vertical") return pair(Key::Down, Key::S, Key::Up, Key::W);
    return 0;
}

} // namespace throng
