// Placing screen elements by anchors and pivot, under scaled parents and in lists.

#include "platform/ui/layout.h"
#include "platform/ui/lists.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

// Checks where elements land on the screen for given anchors, pivots, scales and list settings.
// The first test calls the placement function directly, and the later ones build a canvas with
// elements below it and ask for screen rects, which are worked out through the parents. This
// helper makes such an element from its layout values, all relative to the parent. Expected rects
// have their origin at the bottom left with y upwards. Steps inside a test build on each other,
// since changes to a scene stay in force for the checks below them.
SceneObject* element(World& world, SceneObject* parent, glm::vec2 anchorMin, glm::vec2 anchorMax,
                     glm::vec2 pivot, glm::vec2 position, glm::vec2 size) {
    SceneObject* o = world.createObject("Element", parent);
    auto* r = o->add<ScreenRect>();
    r->anchorMin = anchorMin, r->anchorMax = anchorMax, r->pivot = pivot;
    r->anchoredPosition = position, r->sizeDelta = size;
    return o;
}

TEST(UiLayout, AnchorsAndPivotPlaceTheRectInItsParent) {
    // The parent lies away from the origin, so a result that left out its position would fail.
    // Size is the anchor span plus the size value, and the pivot point sits on the anchors plus
    // the position. With the pivot at 0.25, 0.75 the anchor point is 300, 350, and a 100 x 40 rect
    // starts at 300 - 25 = 275 and 350 - 30 = 320.
    const Rect parent{100, 200, 400, 300};
    struct Case {
        const char* name;
        glm::vec2 anchorMin, anchorMax, pivot, position, size;
        Rect expected;
    } cases[] = {
        {"centred, fixed size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 50},
         {250, 325, 100, 50}},
        {"bottom left corner, pivot at its own corner",
         {0, 0},
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 50},
         {110, 220, 100, 50}},
        {"top right corner, pivot at its own corner",
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -10},
         {100, 50},
         {390, 440, 100, 50}},
        {"stretched with a margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -20}, {120, 210, 360, 280}},
        {"stretched across, fixed height at the top",
         {0, 1},
         {1, 1},
         {0.5f, 1},
         {0, -5},
         {0, 60},
         {100, 435, 400, 60}},
        {"pivot off centre moves the rect, not the anchor",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.25f, 0.75f},
         {0, 0},
         {100, 40},
         {275, 320, 100, 40}},
    };
    World world;
    SceneObject* o = world.createObject("Probe");
    auto* r = o->add<ScreenRect>();
    for (const Case& c : cases) {
        // One element serves all the rows, so each row has to set all five values or it would
        // inherit those of the row before.
        r->anchorMin = c.anchorMin, r->anchorMax = c.anchorMax, r->pivot = c.pivot;
        r->anchoredPosition = c.position, r->sizeDelta = c.size;
        const Rect got = placeInParent(parent, *r);
        EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(got.y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(got.w, c.expected.w) << c.name;
        EXPECT_FLOAT_EQ(got.h, c.expected.h) << c.name;
    }
}

TEST(UiLayout, ScreenRectsWalkFromTheCanvasWithScaleAboutEachPivotAndOffsets) {
    World world;
    SceneObject* canvas = world.createObject("Canvas");
    canvas->add<Canvas>();
    // A canvas without a rect of its own covers the whole 720 x 1280 screen, and the numbers below
    // are derived from that size.
    EXPECT_EQ(screenRectOf(*canvas), (Rect{0, 0, 720, 1280}));

    // A 400 x 200 panel in the middle, shrunk to half about its centre.
    SceneObject* panel = element(world, canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
    // A button in the panel's bottom left corner; a holder without a rect fills its parent.
    SceneObject* holder = world.createObject("Holder", panel);
    SceneObject* button = element(world, holder, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 40});
    // The screen's centre is 360, 640; taking off half of 400 x 200 gives 160, 540.
    EXPECT_EQ(screenRectOf(*panel), (Rect{160, 540, 400, 200}));
    EXPECT_EQ(screenRectOf(*holder), screenRectOf(*panel));
    EXPECT_EQ(screenRectOf(*button), (Rect{160, 540, 100, 40}));

    // Scaling keeps the pivot point where it is: the centre stays at 360, 640 and the half-size
    // panel starts at 360 - 100 = 260 and 640 - 50 = 590. The button's corner follows the panel's
    // corner, and its 100 x 40 becomes 50 x 20.
    panel->localScale = {0.5f, 0.5f, 1};
    EXPECT_EQ(screenRectOf(*panel), (Rect{260, 590, 200, 100}));
    EXPECT_EQ(screenRectOf(*button), (Rect{260, 590, 50, 20})) << "children shrink with the panel";

    // The panel's scale of 0.5 turns the offset of 10 into 5 on the screen, so x goes from 260 to
    // 265.
    button->get<ScreenRect>()->offset = {10, 0};
    EXPECT_EQ(screenRectOf(*button), (Rect{265, 590, 50, 20}))
        << "an offset moves in the parent's scaled space";

    panel->get<ScreenRect>()->alpha = 0.5f;
    button->get<ScreenRect>()->alpha = 0.5f;
    // Alphas multiply up the tree: 0.5 x 0.5 = 0.25. The holder between the two has no rect and
    // leaves the product unchanged.
    EXPECT_FLOAT_EQ(effectiveAlpha(*button), 0.25f);
}

TEST(UiLayout, ListsPlaceActiveChildrenInOrderAsTheyAreAdded) {
    World world;
    SceneObject* canvas = world.createObject("Canvas");
    canvas->add<Canvas>();
    SceneObject* listObject = element(world, canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {300, 500});
    auto* list = listObject->add<VerticalList>();
    list->spacing = 10, list->paddingTop = 5, list->paddingLeft = 20;
    std::vector<SceneObject*> rows;
    // The position of 999 and the width of 0 must not show in the results: the list decides place
    // and width, and takes only the height from a row.
    for (float height : {50.0f, 30.0f, 40.0f})
        rows.push_back(element(world, listObject, {}, {}, {}, {999, 999}, {0, height}));
    // The width is 300 - 20 = 280. The top edge is 500 - 5 = 495, so the first row starts at 495 -
    // 50 = 445 and the second at 445 - 10 - 30 = 405.
    EXPECT_EQ(screenRectOf(*rows[0]), (Rect{20, 445, 280, 50}))
        << "the first row hangs from the top inside the padding";
    EXPECT_EQ(screenRectOf(*rows[1]), (Rect{20, 405, 280, 30}));
    // This row stays hidden for the rest of the test, so the sums below count two rows and one
    // gap. The third row moves up to 445 - 10 - 40 = 395.
    rows[1]->setActive(false);
    EXPECT_EQ(screenRectOf(*rows[2]), (Rect{20, 395, 280, 40})) << "a hidden row leaves no gap";
    EXPECT_FLOAT_EQ(list->contentHeight(), 5 + 50 + 10 + 40);

    // Shrinking to fit: rows that fit keep their height; taller ones shrink with their gaps so the
    // last row ends at the bottom padding.
    list->shrinkToFit = true;
    EXPECT_EQ(screenRectOf(*rows[2]), (Rect{20, 395, 280, 40})) << "rows that fit do not shrink";
    list->paddingBottom = 5;
    // The list is now 60 tall, and its paddings leave 50 for rows and a gap that want 50 + 10 + 40
    // = 100, hence a factor of 0.5. The first row spans 30 to 55, the gap shrinks to 5, and the
    // last row spans 5 to 25.
    listObject->get<ScreenRect>()->sizeDelta = {300, 5 + 5 + 50};
    EXPECT_EQ(screenRectOf(*rows[0]), (Rect{20, 30, 280, 25})) << "rows and gap at half their height";
    EXPECT_EQ(screenRectOf(*rows[2]), (Rect{20, 5, 280, 20})) << "the last row ends at the padding";

    SceneObject* gridObject = element(world, canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {350, 400});
    auto* grid = gridObject->add<GridList>();
    grid->cellSize = {100, 80}, grid->spacing = {20, 10};
    // A fourth column would need 4 x 100 + 3 x 20 = 460.
    EXPECT_EQ(grid->columnsFor(350), 3) << "3 cells and 2 gaps take 340 of 350";
    std::vector<SceneObject*> cells;
    for (int i = 0; i < 4; ++i)
        cells.push_back(element(world, gridObject, {}, {}, {}, {}, {}));
    // Columns are 100 + 20 apart, so the third cell starts at x 240, and the first row at y 400 -
    // 80 = 320. The second row lies 80 + 10 lower, at 230.
    EXPECT_EQ(screenRectOf(*cells[2]), (Rect{240, 320, 100, 80}));
    EXPECT_EQ(screenRectOf(*cells[3]), (Rect{0, 230, 100, 80})) << "the fourth cell starts the second row";
}

TEST(UiLayout, RootCanvasesGoBySortOrderThenSceneOrderAndNestedOnesGoWithTheirTree) {
    World world;
    auto canvasAt = [&](const char* name, int sortOrder, SceneObject* parent = nullptr) {
        SceneObject* o = world.createObject(name, parent);
        o->add<Canvas>()->sortOrder = sortOrder;
        return o;
    };
    canvasAt("Hud", 2);
    SceneObject* screen = canvasAt("Screen", 0);
    // The panel between the two has no canvas itself, so the search for an enclosing canvas has to
    // look beyond the direct parent.
    canvasAt("Popup", 5, world.createObject("Panel", screen)); // inside Screen's tree
    canvasAt("Marker", 1, world.createObject("Bomb"));         // on a scene object, not in a tree
    canvasAt("Overlay", 0);
    canvasAt("Hidden", -1)->setActive(false);
    std::vector<std::string> order;
    for (const Canvas* c : rootCanvasesInDrawOrder(world))
        order.push_back(c->object().name);
    // Screen and Overlay tie at 0 and keep their scene order. Popup is absent because it is
    // nested, and Hidden because it is inactive, although its -1 would have put it first.
    EXPECT_EQ(order, (std::vector<std::string>{"Screen", "Overlay", "Marker", "Hud"}));
}

} // namespace
} // namespace throng
