/*
 * Places the active children of a list in rows or cells and measures their total height for
 * scrolling. placeChild() works out one child's rect from the siblings before it, with no stored
 * layout, so switching a child on or off moves the later ones at once. ScrollArea reaches either
 * kind of list through ChildPlacement and keeps the scroll it sets between 0 and the height that
 * does not fit.
 */
#include "platform/ui/lists.h"

#include "platform/core/codecs.h"

#include <algorithm>
#include <cmath>

namespace throng {

namespace {
// Active children before `child`, and the child's own index among them.
template <class F>
void forEarlierRows(const SceneObject& list, const SceneObject& child, F&& each) {
    for (const SceneObject* c : list.children()) {
        // Tested before activeSelf(), so an inactive child still gets the place it would take if
        // switched on.
        if (c == &child) return;
        if (c->activeSelf()) each(*c);
    }
}

std::size_t activeIndexOf(const SceneObject& list, const SceneObject& child) {
    std::size_t index = 0;
    forEarlierRows(list, child, [&](const SceneObject&) { ++index; });
    return index;
}
} // namespace

void VerticalList::describe(KindBuilder<VerticalList>& k) {
    k.field("spacing", &VerticalList::spacing);
    k.field("rowHeight", &VerticalList::rowHeight);
    k.field("paddingLeft", &VerticalList::paddingLeft);
    k.field("paddingRight", &VerticalList::paddingRight);
    k.field("paddingTop", &VerticalList::paddingTop);
    k.field("paddingBottom", &VerticalList::paddingBottom);
    k.field("scroll", &VerticalList::scroll);
    k.field("shrinkToFit", &VerticalList::shrinkToFit);
}

// A row without a ScreenRect has no height unless rowHeight is set, yet its spacing still counts.
static float heightOfRow(const VerticalList& list, const SceneObject& row) {
    if (list.rowHeight > 0) return list.rowHeight;
    const auto* r = row.get<ScreenRect>();
    return r ? r->sizeDelta.y : 0.0f;
}

Rect VerticalList::placeChild(const Rect& own, const SceneObject& child) const {
    float shrink = 1;
    if (shrinkToFit) {
        // Padding is taken off both sides because only rows and gaps shrink. Three rows of 80 with
        // gaps of 10 need 260; in a room of 200 shrink is about 0.77, so the third row starts
        // 138.5 down, is 61.5 high and ends at 200.
        const float rows = contentHeight() - paddingTop - paddingBottom;
        const float room = own.h - paddingTop - paddingBottom;
        if (rows > room && rows > 0) shrink = std::max(room, 0.0f) / rows;
    }
    float above = 0;
    forEarlierRows(object(), child,
                   [&](const SceneObject& row) { above += heightOfRow(*this, row) + spacing; });
    const float h = heightOfRow(*this, child) * shrink;
    // y grows upwards, so rows are measured down from the top edge and a positive scroll raises
    // them.
    const float top = own.y + own.h - paddingTop - above * shrink + scroll;
    return {own.x + paddingLeft, top - h, own.w - paddingLeft - paddingRight, h};
}

// The height before any shrinking, which placeChild() needs to find the shrink factor. Inactive
// rows add neither height nor a gap, and an empty list comes to its padding alone.
float VerticalList::contentHeight() const {
    float total = paddingTop + paddingBottom;
    int rows = 0;
    for (const SceneObject* c : object().children())
        if (c->activeSelf()) total += heightOfRow(*this, *c), ++rows;
    return total + spacing * float(std::max(rows - 1, 0));
}

void GridList::describe(KindBuilder<GridList>& k) {
    k.field("cellSize", &GridList::cellSize);
    k.field("spacing", &GridList::spacing);
    k.field("columns", &GridList::columns);
    k.field("paddingLeft", &GridList::paddingLeft);
    k.field("paddingRight", &GridList::paddingRight);
    k.field("paddingTop", &GridList::paddingTop);
    k.field("paddingBottom", &GridList::paddingBottom);
    k.field("scroll", &GridList::scroll);
}

int GridList::columnsFor(float width) const {
    if (columns > 0) return columns;
    const float inner = width - paddingLeft - paddingRight;
    // n cells take n * cell + (n - 1) * spacing; at least one column whatever the width.
    return std::max(1, int(std::floor((inner + spacing.x) / std::max(cellSize.x + spacing.x, 1.0f))));
}

float GridList::contentHeightAt(float width) const {
    int cells = 0;
    for (const SceneObject* c : object().children())
        if (c->activeSelf()) ++cells;
    const int perRow = columnsFor(width);
    // Rounds up, so a part-filled row counts: 7 cells in 3 columns make 3 rows. columnsFor()
    // returns at least 1, so the division holds.
    const int rows = (cells + perRow - 1) / perRow;
    return paddingTop + paddingBottom + float(rows) * cellSize.y + float(std::max(rows - 1, 0)) * spacing.y;
}

Rect GridList::placeChild(const Rect& own, const SceneObject& child) const {
    // The same column count as contentHeightAt() gets for this width, so the cells and the scroll
    // range agree.
    const int perRow = columnsFor(own.w);
    const auto index = int(activeIndexOf(object(), child));
    // In 3 columns, index 4 is column 1 of row 1, both counted from 0.
    const int column = index % perRow;
    const int row = index / perRow;
    const float left = own.x + paddingLeft + float(column) * (cellSize.x + spacing.x);
    const float top = own.y + own.h - paddingTop - float(row) * (cellSize.y + spacing.y) + scroll;
    return {left, top - cellSize.y, cellSize.x, cellSize.y};
}

void ScrollArea::describe(KindBuilder<ScrollArea>& k) {
    k.field("wheelStep", &ScrollArea::wheelStep);
    k.field("dragThreshold", &ScrollArea::dragThreshold);
}

// Only reports the missing list; the scroll methods then return 0 or do nothing.
void ScrollArea::onCreate() {
    if (!get<ChildPlacement>())
        log().error("ScrollArea " + object().path() +
                    ": no VerticalList or GridList on the same object, so there is nothing to scroll");
}

float ScrollArea::scrollRange() const {
    const auto* list = get<ChildPlacement>();
    if (!list) return 0;
    const Rect own = screenRectOf(object());
    return std::max(0.0f, list->contentHeightAt(own.w) - own.h);
}

void ScrollArea::scrollTo(float px) {
    // The range is worked out on each call, so rows added since the last one count.
    if (auto* list = get<ChildPlacement>()) list->setScrollPosition(std::clamp(px, 0.0f, scrollRange()));
}

float ScrollArea::scrollPosition() const {
    const auto* list = get<ChildPlacement>();
    return list ? list->scrollPosition() : 0.0f;
}

} // namespace throng
