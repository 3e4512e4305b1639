/*
 * Turns anchors, pivots, list placement and local scales into rects on the screen. frameOf()
 * climbs to a Canvas or the top of the tree, then builds each level's frame from its parent's on
 * the way back; screenRectOf() maps the last one to pixels. Nothing is cached, so a change to any
 * level shows in the next call, at a cost that grows with depth.
 */
#include "platform/ui/layout.h"

#include "platform/core/codecs.h"
#include "platform/ui/lists.h"
#include "platform/ui/screen_input.h"

#include <algorithm>
#include <utility>

namespace throng {

void Canvas::describe(KindBuilder<Canvas>& k) {
    k.field("sortOrder", &Canvas::sortOrder);
}

// A canvas brings the service that turns presses into clicks for its tree.
void Canvas::onCreate() {
    world().service<ScreenInput>();
}

void ScreenRect::describe(KindBuilder<ScreenRect>& k) {
    k.field("anchorMin", &ScreenRect::anchorMin);
    k.field("anchorMax", &ScreenRect::anchorMax);
    k.field("pivot", &ScreenRect::pivot);
    k.field("anchoredPosition", &ScreenRect::anchoredPosition);
    k.field("sizeDelta", &ScreenRect::sizeDelta);
    k.field("offset", &ScreenRect::offset);
    k.field("alpha", &ScreenRect::alpha);
}

// Example: in a 200 x 100 parent at the origin, default anchors and pivot with sizeDelta 100 and
// anchoredPosition (10, 0) put the pivot at (110, 50) and the rect at (60, 0), 100 x 100.
Rect placeInParent(const Rect& parent, const ScreenRect& r) {
    const glm::vec2 regionMin = parent.min() + r.anchorMin * glm::vec2(parent.w, parent.h);
    const glm::vec2 regionMax = parent.min() + r.anchorMax * glm::vec2(parent.w, parent.h);
    const glm::vec2 size = regionMax - regionMin + r.sizeDelta;
    const glm::vec2 pivotAt = regionMin + (regionMax - regionMin) * r.pivot + r.anchoredPosition;
    const glm::vec2 min = pivotAt - size * r.pivot;
    return {min.x, min.y, size.x, size.y};
}

namespace {

// Screen = origin + scale * local: how one level's local layout space maps to the screen.
struct Frame {
    glm::vec2 origin{0.0f};
    glm::vec2 scale{1.0f};
    Rect rect; // the element's rect in its own local space
};

Frame frameOf(const SceneObject& object) {
    const SceneObject* parent = object.parent();
    // A Canvas nested in another tree is a root here too: it fills the screen and takes no scale
    // or offset from above.
    const bool isRoot = object.get<Canvas>() != nullptr || parent == nullptr;
    if (isRoot) {
        const Screen& screen = object.world().screen;
        return {glm::vec2(0.0f), glm::vec2(1.0f), Rect{0, 0, screen.width, screen.height}};
    }
    const Frame outer = frameOf(*parent);
    const auto* placement = object.get<ScreenRect>();
    Rect local = outer.rect;
    // An enabled list on the parent wins over the child's own anchors; a disabled one leaves them
    // in force.
    if (const auto* list = parent->get<ChildPlacement>(); list && list->enabled())
        local = list->placeChild(outer.rect, object);
    else if (placement)
        local = placeInParent(outer.rect, *placement);
    // Without a ScreenRect there is no pivot to scale about, so the object's localScale is not
    // applied and the parent's frame passes on unchanged.
    if (!placement) return {outer.origin, outer.scale, local};

    // Added after either kind of placement, so list rows can be moved too, and before the pivot is
    // taken, so scaling is about the moved pivot.
    local.x += placement->offset.x;
    local.y += placement->offset.y;
    // Scale about the pivot, in the parent's space, then into the parent's frame.
    const glm::vec2 pivotAt = local.min() + glm::vec2(local.w, local.h) * placement->pivot;
    const glm::vec2 scale(object.localScale.x, object.localScale.y);
    // The origin shift holds the pivot still: with scale 0.5 and the pivot at 100 under an
    // unscaled parent the origin is 50, so 100 stays at 50 + 50 = 100 and 60 lands on 80.
    return {outer.origin + outer.scale * pivotAt * (glm::vec2(1.0f) - scale), outer.scale * scale, local};
}

} // namespace

Rect screenRectOf(const SceneObject& object) {
    const Frame f = frameOf(object);
    const glm::vec2 a = f.origin + f.scale * f.rect.min();
    const glm::vec2 b = f.origin + f.scale * f.rect.max();
    // A negative local scale swaps the corners; sorting them keeps width and height from going
    // negative.
    const glm::vec2 lo = glm::min(a, b);
    const glm::vec2 hi = glm::max(a, b);
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

float effectiveAlpha(const SceneObject& object) {
    float alpha = 1;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        // Multiplied before the Canvas test, so a ScreenRect on the Canvas itself counts as well.
        if (const auto* r = o->get<ScreenRect>()) alpha *= r->alpha;
        if (o->get<Canvas>()) break;
    }
    return alpha;
}

Canvas* canvasOf(const SceneObject& object) {
    return object.getInParent<Canvas>();
}

std::vector<Canvas*> rootCanvasesInDrawOrder(const World& world) {
    std::vector<Canvas*> canvases;
    world.findAll(canvases);
    return rootCanvasesInDrawOrder(std::move(canvases));
}

std::vector<Canvas*> rootCanvasesInDrawOrder(std::vector<Canvas*> canvases) {
    std::erase_if(canvases, [](const Canvas* c) {
        // The search starts at the parent, so it looks for a canvas above this one.
        return c->object().parent() && c->object().parent()->getInParent<Canvas>();
    });
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    return canvases;
}

} // namespace throng
