#pragma once
// Containers that place their active children themselves, in child order: the rows of a
// leaderboard, the cells of a character grid. Children added at run time take their place at
// once; their own anchors are ignored.

#include "platform/ui/layout.h"

namespace throng {

// Places children of the list's object; screenRectOf asks it for each child. Children are
// drawn and pressed only inside the list's own rect.
class ChildPlacement : public Component {
public:
    // The child's rect in the list's local space, given the list's own rect there.
    virtual Rect placeChild(const Rect& own, const SceneObject& child) const = 0;
    // Height every active child takes with spacing and padding when the list is this wide, px.
    virtual float contentHeightAt(float width) const = 0;
    // Px the children are moved up (towards the end of the content).
    virtual float scrollPosition() const = 0;
    virtual void setScrollPosition(float px) = 0;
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
    float contentHeightAt(float) const override { return contentHeight(); }
    float scrollPosition() const override { return scroll; }
    void setScrollPosition(float px) override { scroll = px; }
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
    float contentHeightAt(float width) const override;
    float scrollPosition() const override { return scroll; }
    void setScrollPosition(float px) override { scroll = px; }
};

// Lets the player move the content of the list on the same object: a press over the list that
// moves more than dragThreshold up or down becomes a drag that scrolls it (and clicks nothing),
// and the mouse wheel over it scrolls it by wheelStep a notch. Scrolling stops at either end.
struct ScrollArea : Component {
    static constexpr const char* kindName = "ScrollArea";
    float wheelStep = 60;     // px a notch
    float dragThreshold = 12; // px a press moves before it scrolls

    static void describe(KindBuilder<ScrollArea>& k);
    void onCreate() override;

    // How far the content can move up: its height beyond the list's own, px (0 when it fits).
    float scrollRange() const;
    // Sets the list's scroll, kept within 0..scrollRange().
    void scrollTo(float px);
    float scrollPosition() const;
};

} // namespace throng
