#pragma once
// Containers that place their active children themselves, in child order: the rows of a
// leaderboard, the cells of a character grid. Children added at run time take their place at
// once; their own anchors are ignored.

#include "platform/ui/layout.h"

namespace throng {

// Places children of the list's object; screenRectOf asks it for each child.
class ChildPlacement : public Component {
public:
    // The child's rect in the list's local space, given the list's own rect there.
    virtual Rect placeChild(const Rect& own, const SceneObject& child) const = 0;
};

// Rows from the top down. A row's height is its ScreenRect's sizeDelta.y (rowHeight when set);
// rows fill the list's width inside the padding.
struct VerticalList : ChildPlacement {
    static constexpr const char* kindName = "VerticalList";
    float spacing = 0;       // px between rows
    float rowHeight = 0;     // px; 0 = each row's own height
    float paddingLeft = 0;   // px
    float paddingRight = 0;  // px
    float paddingTop = 0;    // px
    float paddingBottom = 0; // px; kept clear below the last row in contentHeight()
    float scroll = 0;        // px the rows are moved up (scrolled towards the end)
    // Rows and gaps taller than the list shrink alike until the last row ends at the list's
    // bottom padding, so a short screen still shows every row.
    bool shrinkToFit = false;

    static void describe(KindBuilder<VerticalList>& k);
    Rect placeChild(const Rect& own, const SceneObject& child) const override;
    // Height of every row with spacing and padding, for scrolling.
    float contentHeight() const;
};

// Cells of a fixed size, left to right and top down.
struct GridList : ChildPlacement {
    static constexpr const char* kindName = "GridList";
    glm::vec2 cellSize{100.0f};
    glm::vec2 spacing{0.0f};
    int columns = 0; // 0 = as many as fit the width
    float paddingLeft = 0;
    float paddingRight = 0;
    float paddingTop = 0;
    float paddingBottom = 0;
    float scroll = 0; // px the cells are moved up

    static void describe(KindBuilder<GridList>& k);
    Rect placeChild(const Rect& own, const SceneObject& child) const override;
    int columnsFor(float width) const;
};

} // namespace throng
