#pragma once
// The input model the game reads each frame: the primary pointer (left mouse button or first
// touch), touches, keys with the back key, and the named axes "Mouse X", "Mouse Y",
// "Horizontal" and "Vertical". Front ends and scripts feed events between frames; the world
// turns them into this frame's state at the start of the frame.

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

enum class Key : std::uint8_t {
    Escape, // the back key (Android's back button maps here)
    Return,
    Backspace,
    Space,
    Tab,
    Left,
    Right,
    Up,
    Down,
    W,
    A,
    S,
    D,
    F11,
    Count
};
std::optional<Key> keyFromName(std::string_view name); // "Escape", "Return", "Left", "W", ...
std::string_view keyName(Key key);

enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0};      // logical pixels, origin bottom left
    glm::vec2 deltaPosition{0}; // since the previous frame
    float deltaTime = 0;        // seconds since the previous change of this touch
    TouchPhase phase = TouchPhase::Began;
};

// One pointer event as it arrived, for the screen interface's hit tests.
struct PointerEvent {
    enum class Type : std::uint8_t { Down, Up, Move } type;
    glm::vec2 position;
};

// A turn of the mouse wheel over a point; it moves no pointer.
struct WheelEvent {
    glm::vec2 position; // logical pixels, origin bottom left
    float notches = 0;  // positive turned away from the user (up)
};

class Input {
public:
    // --- Feeding (front ends and scripts, between frames). Positions in logical pixels,
    // origin at the bottom left.
    void pointerDown(glm::vec2 position);
    void pointerUp(glm::vec2 position);
    void pointerMove(glm::vec2 position);
    void keyDown(Key key);
    void keyUp(Key key);
    // Typed text for the focused text field (UTF-8).
    void typeText(std::string_view utf8);
    void wheel(glm::vec2 position, float notches);

    // Axis units per logical pixel of pointer movement ("Mouse X", "Mouse Y").
    float pointerAxisSensitivity = 0.1f;
    // Axis units a held arrow or WASD key adds to "Mouse X" and "Mouse Y" each frame.
    float keyDrag = 1.0f;

    // --- Reading (behaviours, during the frame).
    bool pointerHeld() const { return pointerHeld_; }
    bool pointerPressed() const { return pointerPressed_; }   // went down this frame
    bool pointerReleased() const { return pointerReleased_; } // went up this frame
    glm::vec2 pointerPosition() const { return pointerPosition_; }
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return int(touches_.size()); }
    bool keyHeld(Key key) const { return keys_[std::size_t(key)]; }
    bool keyPressed(Key key) const { return pressed_[std::size_t(key)]; }
    bool keyReleased(Key key) const { return released_[std::size_t(key)]; }
    bool backPressed() const { return keyPressed(Key::Escape); }
    // "Mouse X", "Mouse Y", "Horizontal", "Vertical"; 0 for an unknown name.
    float axis(std::string_view name) const;

    const std::vector<PointerEvent>& pointerEvents() const { return frameEvents_; }
    const std::vector<WheelEvent>& wheelEvents() const { return frameWheel_; }
    const std::string& typedText() const { return frameText_; }

    // The world calls this at the start of each frame.
    void beginFrame(float unscaledDeltaTime);

private:
    struct KeyEvent {
        Key key;
        bool down;
    };
    std::vector<PointerEvent> queued_;
    std::vector<PointerEvent> frameEvents_;
    std::vector<WheelEvent> queuedWheel_;
    std::vector<WheelEvent> frameWheel_;
    std::vector<KeyEvent> queuedKeys_;
    std::string queuedText_;
    std::string frameText_;

    bool pointerHeld_ = false;
    bool pointerPressed_ = false;
    bool pointerReleased_ = false;
    glm::vec2 pointerPosition_{0};
    glm::vec2 pointerDelta_{0};
    float sinceTouchChange_ = 0;
    std::vector<Touch> touches_;
    std::array<bool, std::size_t(Key::Count)> keys_{};
    std::array<bool, std::size_t(Key::Count)> pressed_{};
    std::array<bool, std::size_t(Key::Count)> released_{};
};

} // namespace throng
