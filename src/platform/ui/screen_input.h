#pragma once
// Turns this frame's pointer, wheel, typed text and keys into screen-control events: clicks on
// buttons, focus and edits of text fields, and scrolling of scroll areas. It runs in the frame's
// input phase, so a scripted press and a mouse press take the same path and bound operations run
// before any frame tick.

#include "platform/core/service.h"
#include "platform/core/world.h"

#include <glm/glm.hpp>

namespace throng {

class Button;
class TextInput;

// The topmost element under a screen point (px, origin bottom left) that takes the pointer: an
// interactable button, a text field, or an image or text that blocks the pointer. Later siblings
// and children draw over earlier ones and their parents; canvases go by sort order. Inactive
// elements take nothing; a non-interactable button passes the pointer to whatever is under it
// unless its own image blocks. nullptr when nothing there takes the pointer.
SceneObject* hitTest(World& world, glm::vec2 screenPoint);

class ScreenInput : public Service {
public:
    void frameStart(World& world) override;
    int order() const override { return -100; } // before anything else that reads the pointer

    TextInput* focused() const;
    void focus(TextInput* field);
    // Ends the edit of the focused field (its end-of-edit fires) and drops the focus.
    void endEdit();
    // Drops the focus without an end of edit (the field was hidden).
    void dropFocus(const TextInput* field) {
        if (focused() == field) focused_.reset();
    }

    // The element the pointer went down on and is still held over, if any.
    SceneObject* pressedElement() const { return pressed_.get(); }

private:
    void press(World& world, glm::vec2 point);
    void release(World& world, glm::vec2 point);
    void drag(glm::vec2 point);
    void editFocused(World& world);

    Ref<SceneObject> pressed_;
    Ref<Component> focused_;
    Ref<Component> scrolled_; // the ScrollArea the held press may drag
    bool scrolling_ = false;  // the press has become a drag of scrolled_
    glm::vec2 pressPoint_{0};
    float scrollAtPress_ = 0;
};

} // namespace throng
