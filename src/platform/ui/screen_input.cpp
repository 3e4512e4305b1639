#include "platform/ui/screen_input.h"

#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace throng {

namespace {

bool blocksPointer(const SceneObject& o) {
    if (takesPointer(o)) return true;
    if (const auto* image = o.get<Image>(); image && image->enabled() && image->blocksPointer) return true;
    if (const auto* raw = o.get<RawImage>(); raw && raw->enabled() && raw->blocksPointer) return true;
    if (const auto* text = o.get<Text>(); text && text->enabled() && text->blocksPointer) return true;
    return false;
}

// Walks in draw order; the last element hit is the one on top. A list's children are drawn only
// inside the list, so they are hit only there.
void visit(const SceneObject& o, glm::vec2 point, const SceneObject*& top) {
    if (!o.activeInHierarchy()) return;
    const bool inside = screenRectOf(o).contains(point);
    if (blocksPointer(o) && inside) top = &o;
    if (!inside && o.get<ChildPlacement>()) return;
    for (const SceneObject* child : o.children())
        visit(*child, point, top);
}

bool isWithin(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// The scroll area a press or a wheel turn at `point` moves: the innermost one under the point that
// holds the element hit there, or lies in it (a gap between a list's cells hits the panel under it).
ScrollArea* scrollAreaAt(World& world, glm::vec2 point, const SceneObject* hit) {
    if (!hit) return nullptr;
    std::vector<ScrollArea*> areas;
    world.findAll(areas);
    ScrollArea* best = nullptr;
    for (ScrollArea* area : areas) {
        const SceneObject& o = area->object();
        if (!area->enabled() || !o.activeInHierarchy() || !screenRectOf(o).contains(point)) continue;
        if (!isWithin(hit, &o) && !isWithin(&o, hit)) continue;
        if (!best || isWithin(&o, &best->object())) best = area;
    }
    return best;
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
    const SceneObject* top = nullptr;
    for (const Canvas* c : rootCanvasesInDrawOrder(world))
        visit(c->object(), screenPoint, top);
    return const_cast<SceneObject*>(top);
}

void ScreenInput::frameStart(World& world) {
    for (const PointerEvent& e : world.input.pointerEvents()) {
        if (e.type == PointerEvent::Type::Down)
            press(world, e.position);
        else if (e.type == PointerEvent::Type::Up)
            release(world, e.position);
        else
            drag(e.position);
    }
    for (const WheelEvent& e : world.input.wheelEvents())
        if (ScrollArea* area = scrollAreaAt(world, e.position, hitTest(world, e.position)))
            area->scrollTo(area->scrollPosition() - e.notches * area->wheelStep);
    editFocused(world);
}

void ScreenInput::drag(glm::vec2 point) {
    ScrollArea* area = static_cast<ScrollArea*>(scrolled_.get());
    if (!area) return;
    const float moved = point.y - pressPoint_.y;
    if (!scrolling_ && std::abs(moved) <= area->dragThreshold) return;
    // From here the press scrolls: letting go clicks nothing.
    scrolling_ = true;
    pressed_.reset();
    area->scrollTo(scrollAtPress_ + moved);
}

void ScreenInput::press(World& world, glm::vec2 point) {
    SceneObject* hit = hitTest(world, point);
    pressed_ = hit;
    ScrollArea* area = scrollAreaAt(world, point, hit);
    scrolled_ = area;
    scrolling_ = false;
    pressPoint_ = point;
    scrollAtPress_ = area ? area->scrollPosition() : 0.0f;
    Component* control = controlOf(hit);
    auto* field = dynamic_cast<TextInput*>(control);
    if (field && field->interactable) {
        focus(field);
    } else if (focused()) {
        endEdit(); // pressing anywhere else ends the edit, as on a phone
    }
}

void ScreenInput::release(World& world, glm::vec2 point) {
    scrolled_.reset();
    scrolling_ = false;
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
