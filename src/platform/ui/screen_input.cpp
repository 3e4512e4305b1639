#include "platform/ui/screen_input.h"

#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace throng {

namespace {

bool blocksPointer(const SceneObject& o) {
    if (takesPointer(o)) return true;
    if (const auto* image = o.get<Image>(); image && image->enabled() && image->blocksPointer) return true;
    if (const auto* raw = o.get<RawImage>(); raw && raw->enabled() && raw->blocksPointer) return true;
    if (const auto* text = o.get<Text>(); text && text->enabled() && text->blocksPointer) return true;
    return false;
}

// Walks in draw order; the last element hit is the one on top.
void visit(const SceneObject& o, glm::vec2 point, const SceneObject*& top) {
    if (!o.activeInHierarchy()) return;
    if (blocksPointer(o) && screenRectOf(o).contains(point)) top = &o;
    for (const SceneObject* child : o.children())
        visit(*child, point, top);
}

// The button or text field an element belongs to: itself or the nearest parent with one.
Component* controlOf(SceneObject* element) {
    for (SceneObject* o = element; o; o = o->parent()) {
        if (auto* b = o->get<Button>()) return b;
        if (auto* t = o->get<TextInput>()) return t;
        if (o->get<Canvas>()) break;
    }
    return nullptr;
}

} // namespace

SceneObject* hitTest(World& world, glm::vec2 screenPoint) {
    std::vector<Canvas*> canvases;
    world.findAll(canvases);
    // A canvas inside another canvas's tree is walked with that tree.
    std::erase_if(canvases, [](Canvas* c) {
        return c->object().parent() && c->object().parent()->getInParent<Canvas>();
    });
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
    const SceneObject* top = nullptr;
    for (Canvas* c : canvases)
        visit(c->object(), screenPoint, top);
    return const_cast<SceneObject*>(top);
}

void ScreenInput::frameStart(World& world) {
    for (const PointerEvent& e : world.input.pointerEvents()) {
        if (e.type == PointerEvent::Type::Down)
            press(world, e.position);
        else if (e.type == PointerEvent::Type::Up)
            release(world, e.position);
    }
    editFocused(world);
}

void ScreenInput::press(World& world, glm::vec2 point) {
    SceneObject* hit = hitTest(world, point);
    pressed_ = hit;
    Component* control = controlOf(hit);
    auto* field = dynamic_cast<TextInput*>(control);
    if (field && field->interactable) {
        focus(field);
    } else if (focused()) {
        endEdit(); // pressing anywhere else ends the edit, as on a phone
    }
}

void ScreenInput::release(World& world, glm::vec2 point) {
    SceneObject* down = pressed_.get();
    pressed_.reset();
    if (!down) return;
    SceneObject* up = hitTest(world, point);
    auto* button = dynamic_cast<Button*>(controlOf(up));
    // A press counts as a click when it is released over the same button it went down on.
    if (!button || button != controlOf(down)) return;
    if (!button->interactable || !button->enabled() || !button->object().activeInHierarchy()) return;
    button->click();
}

void ScreenInput::editFocused(World& world) {
    TextInput* field = focused();
    if (!field) return;
    if (!field->object().activeInHierarchy() || !field->interactable) {
        focused_.reset();
        return;
    }
    if (!world.input.typedText().empty()) field->type(world.input.typedText());
    if (world.input.keyPressed(Key::Backspace)) field->backspace();
    if (world.input.keyPressed(Key::Return)) endEdit();
}

TextInput* ScreenInput::focused() const {
    return static_cast<TextInput*>(focused_.get());
}

void ScreenInput::focus(TextInput* field) {
    if (focused() == field) return;
    endEdit();
    focused_ = field;
}

void ScreenInput::endEdit() {
    TextInput* field = focused();
    focused_.reset();
    if (field) field->submit();
}

} // namespace throng
