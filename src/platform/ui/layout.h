#pragma once
// Placement of screen elements. A screen tree hangs under a Canvas, whose rect is the whole logical
// screen in pixels (x from the left edge, y from the bottom edge). Each element places its rect
// inside its parent's rect by anchors and a pivot; lists place their children themselves.

#include "platform/core/world.h"

#include <glm/glm.hpp>
#include <vector>

namespace throng {

struct Rect {
    float x = 0; // left edge, px from the screen's left
    float y = 0; // bottom edge, px from the screen's bottom
    float w = 0;
    float h = 0;

    glm::vec2 min() const { return {x, y}; }
    glm::vec2 max() const { return {x + w, y + h}; }
    glm::vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
    // Edges count as inside, so a press exactly on a border still lands.
    bool contains(glm::vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The root of a screen tree. Trees draw (and take the pointer) in sortOrder, then scene order.
struct Canvas : Component {
    static constexpr const char* kindName = "Canvas";
    int sortOrder = 0;

    static void describe(KindBuilder<Canvas>& k);
    void onCreate() override;
};

// Where an element sits in its parent's rect. The anchors pick a region of the parent (0..1 on each
// axis); sizeDelta is added to that region's size; the pivot (0..1 of the element's own rect) sits
// at the region's matching point moved by anchoredPosition. Equal anchors give a fixed-size element.
struct ScreenRect : Component {
    static constexpr const char* kindName = "ScreenRect";
    glm::vec2 anchorMin{0.5f};
    glm::vec2 anchorMax{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 anchoredPosition{0.0f}; // px
    glm::vec2 sizeDelta{100.0f};      // px
    glm::vec2 offset{0.0f};           // px moved after placement (shakes, rising texts); children follow
    float alpha = 1;                  // multiplies the look of this element and everything under it

    static void describe(KindBuilder<ScreenRect>& k);

    // Fills the parent rect exactly.
    void stretch() {
        anchorMin = glm::vec2(0), anchorMax = glm::vec2(1), sizeDelta = glm::vec2(0),
        anchoredPosition = glm::vec2(0);
    }
};

// The rect an element with these settings gets inside a parent rect (no scale, no offset).
Rect placeInParent(const Rect& parent, const ScreenRect& placement);

// An element's rect in screen pixels: its placement walked from the Canvas (or the top of its
// tree) down, with every level's local scale applied about that level's pivot. An object without
// a ScreenRect fills its parent.
Rect screenRectOf(const SceneObject& object);

// The alpha an element is drawn with: its own and every parent's up to the Canvas.
float effectiveAlpha(const SceneObject& object);

// The Canvas whose tree holds the object, or nullptr.
Canvas* canvasOf(const SceneObject& object);

// The canvases that start a screen tree (a canvas inside another's tree goes with that tree), in
// the order the trees are drawn and take the pointer: by sortOrder, scene order among equals.
std::vector<Canvas*> rootCanvasesInDrawOrder(const World& world);
// The same from every active canvas of the world, already found in scene order (World::findAll).
std::vector<Canvas*> rootCanvasesInDrawOrder(std::vector<Canvas*> canvases);

} // namespace throng
