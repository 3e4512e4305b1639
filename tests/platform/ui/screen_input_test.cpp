// Presses become clicks on the topmost button and edits of the focused text field, in the
// frame's input phase; drags and the wheel scroll the list under them.

#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/screen_input.h"
#include "platform/ui/widgets.h"
#include "support/test_kinds.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Feeds pointer, key and wheel events to a world and checks what buttons, text fields and
// scrolling lists make of them. Events are queued on the world's input and take effect when the
// world is stepped by a frame, so a test queues, steps and then looks. The base fixture supplies a
// canvas and two counters, which buttons raise through named bindings. The scroll fixture builds a
// list of counting cells on top of it.
constexpr double kFrame = 1.0 / 60;

// Records the counter's value when it ticks, to show clicks land before the frame's ticks.
struct CountAtTick : Component {
    static constexpr const char* kindName = "CountAtTick";
    Ref<Counter> counter;
    // Starts at -1 so that a component that never ticked differs from one that saw a count of 0.
    int seen = -1;
    void tick() override { seen = counter->count; }
};

class UiScreenInput : public ::testing::Test {
protected:
    SceneObject* addElement(std::string name, SceneObject* parent, Rect at) {
        SceneObject* o = world.createObject(std::move(name), parent);
        auto* r = o->add<ScreenRect>();
        // With anchors and pivot at zero, the given rect is simply an offset from the parent's
        // bottom left corner and a size. For a child of the canvas these are screen coordinates.
        r->anchorMin = r->anchorMax = r->pivot = glm::vec2(0);
        r->anchoredPosition = {at.x, at.y};
        r->sizeDelta = {at.w, at.h};
        return o;
    }
    Button* addButton(std::string name, SceneObject* parent, Rect at, Counter* counter) {
        auto* b = addElement(std::move(name), parent, at)->add<Button>();
        // The binding names its target's method by a string, so this text has to match what the
        // counter offers.
        b->onClick.push_back({counter, "increment", {}});
        return b;
    }
    // Press and release are queued before a single step, so both are handled in the same frame.
    void click(glm::vec2 at) {
        world.input.pointerDown(at);
        world.input.pointerUp(at);
        world.step(kFrame);
    }

    // Has to stay the first member: the canvas and the counters below are made from it by their
    // initialisers, which run in the order of declaration.
    World world;
    SceneObject* canvas = [this] {
        SceneObject* c = world.createObject("Canvas");
        c->add<Canvas>();
        return c;
    }();
    Counter* lower = world.createObject("Lower")->add<Counter>();
    Counter* upper = world.createObject("Upper")->add<Counter>();
};

TEST_F(UiScreenInput, TheTopmostActiveInteractableButtonTakesTheClick) {
    Button* below = addButton("Below", canvas, {100, 100, 200, 100}, lower);
    Button* above = addButton("Above", canvas, {150, 120, 200, 100}, upper);
    // The rects overlap from 150, 120 to 300, 200, and the lower button's centre, 200, 150, lies
    // in both. The point 120, 110 lies only in the lower one.
    EXPECT_EQ(hitTest(world, screenRectOf(below->object()).center()), &above->object())
        << "a later sibling is on top";
    EXPECT_EQ(hitTest(world, {120, 110}), &below->object());
    EXPECT_EQ(hitTest(world, {10, 10}), nullptr);

    click({200, 150});
    EXPECT_EQ(upper->count, 1);
    EXPECT_EQ(lower->count, 0);

    above->interactable = false;
    click({200, 150});
    // Made interactable again, so that the next click tests hiding alone.
    above->interactable = true;
    above->object().setActive(false);
    click({200, 150});
    EXPECT_EQ(upper->count, 1) << "neither a non-interactable nor a hidden button is clicked";
    // One click came while the upper button was not interactable and one while it was hidden.
    EXPECT_EQ(lower->count, 2) << "the press reaches the button under it";
}

TEST_F(UiScreenInput, ChildrenAndBlockingPanelsDrawOverTheirParents) {
    Button* button = addButton("Button", canvas, {100, 100, 200, 100}, lower);
    SceneObject* label = addElement("Label", &button->object(), {0, 0, 200, 100});
    // The label covers the whole button and takes the press itself, so the click has to find its
    // way up to the button that holds it.
    label->add<Text>()->blocksPointer = true;
    // Covers the button's area, and being a later sibling it is drawn on top.
    SceneObject* panel = addElement("Panel", canvas, {0, 0, 720, 400});
    panel->add<Image>();

    EXPECT_EQ(hitTest(world, {150, 150}), panel) << "a panel drawn later blocks the button";
    click({150, 150});
    EXPECT_EQ(lower->count, 0);

    panel->setActive(false);
    EXPECT_EQ(hitTest(world, {150, 150}), label);
    click({150, 150});
    EXPECT_EQ(lower->count, 1) << "a press on a button's label clicks the button";

    // Down on the button, up somewhere else: no click.
    world.input.pointerDown({150, 150});
    // A step between press and release spreads them over two frames, so the press has to be
    // remembered until the release at another place.
    world.step(kFrame);
    world.input.pointerUp({600, 1000});
    world.step(kFrame);
    EXPECT_EQ(lower->count, 1);
}

TEST_F(UiScreenInput, ClicksRunTheBindingsAndListenersBeforeTheFrameTicks) {
    Button* button = addButton("Button", canvas, {0, 0, 100, 100}, lower);
    int heard = 0;
    button->addListener([&] { ++heard; });
    // The watcher copies the counter in its tick. Seeing 1 after a single step means the binding
    // had already run in that same frame.
    auto* watcher = world.createObject("Watcher")->add<CountAtTick>();
    watcher->counter = lower;
    click({50, 50});
    EXPECT_EQ(watcher->seen, 1);
    EXPECT_EQ(heard, 1);
}

TEST_F(UiScreenInput, TextFieldTakesTypingWithinItsLimitAndEndsTheEditOnReturn) {
    auto* field = addElement("Name", canvas, {0, 0, 300, 60})->add<TextInput>();
    field->characterLimit = 5;
    SceneObject* shown = addElement("Shown", &field->object(), {0, 0, 300, 60});
    field->textView = shown->add<Text>();
    field->placeholder = addElement("Hint", &field->object(), {0, 0, 300, 60});
    std::vector<std::string> changes, ends;
    field->valueChangedListeners.push_back([&](const std::string& t) { changes.push_back(t); });
    field->endEditListeners.push_back([&](const std::string& t) { ends.push_back(t); });
    field->onEndEdit.push_back({lower, "increment", {}});

    world.input.typeText("ignored");
    world.step(kFrame);
    EXPECT_EQ(field->text, "") << "typing without focus goes nowhere";

    click({10, 10});
    EXPECT_TRUE(field->isFocused());
    // The å takes two bytes, so a limit counted in bytes would cut the name short.
    world.input.typeText("Sårah"); // 5 characters, 6 bytes
    world.step(kFrame);
    world.input.typeText("X");
    world.step(kFrame);
    EXPECT_EQ(field->text, "Sårah") << "the limit counts characters";
    // Removes one whole character, leaving four, which makes room for the é typed next.
    world.input.keyDown(Key::Backspace);
    world.step(kFrame);
    world.input.keyUp(Key::Backspace);
    world.input.typeText("é");
    world.step(kFrame);
    EXPECT_EQ(field->text, "Såraé");
    // The X refused at the limit leaves no entry here, so listeners hear only of real changes.
    EXPECT_EQ(changes, (std::vector<std::string>{"Sårah", "Såra", "Såraé"}));
    world.step(kFrame);
    EXPECT_EQ(shown->get<Text>()->text, "Såraé");
    EXPECT_FALSE(field->placeholder->activeSelf());

    world.input.keyDown(Key::Return);
    world.step(kFrame);
    // The listener and the binding are each told once, and the listener receives the final text.
    EXPECT_EQ(ends, (std::vector<std::string>{"Såraé"}));
    EXPECT_EQ(lower->count, 1);
    EXPECT_FALSE(field->isFocused());
}

TEST_F(UiScreenInput, PressingElsewhereEndsTheEditAndHidingTheFieldDropsItQuietly) {
    auto* field = addElement("Name", canvas, {0, 0, 300, 60})->add<TextInput>();
    field->onEndEdit.push_back({lower, "increment", {}});
    click({10, 10});
    world.input.typeText("Ann");
    world.step(kFrame);
    // Nothing lies at this point, so a press on empty screen is enough to end the edit.
    click({500, 900});
    EXPECT_EQ(lower->count, 1);
    EXPECT_FALSE(field->isFocused());

    click({10, 10});
    // The field is hidden while focused. The typing that follows must not reach it, and the count
    // stays at the 1 from the first edit.
    field->object().setActive(false);
    world.input.typeText("zzz");
    world.step(kFrame);
    EXPECT_EQ(field->text, "Ann");
    EXPECT_EQ(lower->count, 1) << "hiding a field is not an end of edit";
}

// A panel holding a one-column list 100 px tall of five 100 px cells, each a button counting its
// clicks: 400 px of the content lie beyond the list.
class UiScrollArea : public UiScreenInput {
protected:
    void SetUp() override {
        // The panel starts at the canvas's corner, so the list covers x 0 to 100 and y 200 to 300
        // on the screen. The panel's image takes presses that fall beside the list.
        panel = addElement("Panel", canvas, {0, 0, 400, 400});
        panel->add<Image>();
        SceneObject* listObject = addElement("List", panel, {0, 200, 100, 100});
        list = listObject->add<GridList>();
        list->cellSize = {100, 100};
        list->columns = 1;
        area = listObject->add<ScrollArea>();
        for (int i = 0; i < 5; ++i) {
            cells.push_back(world.createObject("Cell", listObject)->add<Counter>());
            auto* button = cells.back()->object().add<Button>();
            button->onClick.push_back({cells.back(), "increment", {}});
        }
        world.step(kFrame);
    }
    void drag(glm::vec2 from, glm::vec2 to) {
        world.input.pointerDown(from);
        world.step(kFrame);
        // The halfway move gives the drag a frame in which the pointer moves while held. The rest
        // of the way and the release share the last frame, so the final move still has to count.
        world.input.pointerMove((from + to) * 0.5f);
        world.step(kFrame);
        world.input.pointerMove(to);
        world.input.pointerUp(to);
        world.step(kFrame);
    }
    int clicks() const {
        int total = 0;
        for (const Counter* c : cells)
            total += c->count;
        return total;
    }

    SceneObject* panel = nullptr;
    GridList* list = nullptr;
    ScrollArea* area = nullptr;
    std::vector<Counter*> cells;
};

TEST_F(UiScrollArea, ADragOverTheListScrollsItWithinItsEndsAndClicksNothing) {
    // Five cells of 100 make 500 px of content, less the 100 px that the list shows.
    EXPECT_FLOAT_EQ(area->scrollRange(), 400);
    struct Case {
        const char* name;
        float dragUp; // px, negative drags down
        float scroll; // where the list ends up
        int clicks;   // on the cells
    };
    const Case cases[] = {
        {"a press that barely moves is a click", 8, 0, 1},
        {"up by 150 moves the content up by 150", 150, 150, 0},
        {"down by 100 brings it back by 100", -100, 50, 0},
        {"far up stops at the last cell", 2000, 400, 0},
        {"far down stops at the first", -2000, 0, 0},
    };
    // The rows share one list and run in order, each starting from the scroll the last one left:
    // 150 less 100 is 50, and from there 2000 is cut to 400. Reordering them would change the
    // expected values.
    for (const Case& c : cases) {
        // The cells' counts add up over the rows, so each row looks at the difference.
        const int before = clicks();
        drag({50, 250}, {50, 250 + c.dragUp});
        EXPECT_FLOAT_EQ(list->scroll, c.scroll) << c.name;
        EXPECT_EQ(clicks() - before, c.clicks) << c.name;
    }
    drag({300, 100}, {300, 300});
    EXPECT_FLOAT_EQ(list->scroll, 0) << "a drag that starts beside the list leaves it alone";
}

TEST_F(UiScrollArea, TheWheelScrollsTheListUnderItAndCellsOutsideTheListTakeNoPress) {
    world.input.wheel({50, 250}, -2);
    world.step(kFrame);
    EXPECT_FLOAT_EQ(list->scroll, 2 * area->wheelStep) << "turned towards the user, the content moves up";
    // Ten notches back are more than the two before, so the scroll has to stop at 0 and not go
    // negative.
    world.input.wheel({50, 250}, 10);
    world.step(kFrame);
    EXPECT_FLOAT_EQ(list->scroll, 0);
    // A turn this way would raise the scroll if it reached the list, so the 0 below is a real
    // check.
    world.input.wheel({300, 250}, -1);
    world.step(kFrame);
    EXPECT_FLOAT_EQ(list->scroll, 0) << "the wheel beside the list";

    // Scrolled by 150: cell 0 lies above the list, hidden, and the panel takes a press there.
    list->scroll = 150;
    // At scroll 150, cell 1 spans y 250 to 350, but the list ends at 300. A press at 320 therefore
    // falls to the panel, while one at 260 hits the cell.
    EXPECT_EQ(hitTest(world, {50, 320}), panel);
    EXPECT_EQ(hitTest(world, {50, 260}), &cells[1]->object());
    click({50, 320});
    EXPECT_EQ(cells[0]->count, 0);

    SceneObject* cover = addElement("Cover", canvas, {0, 0, 400, 400});
    cover->add<Image>();
    // This turn would lower the scroll of 150 if it reached the list; starting from 0 it could not
    // show a difference.
    world.input.wheel({50, 250}, 1);
    world.step(kFrame);
    EXPECT_FLOAT_EQ(list->scroll, 150) << "a panel drawn over the list takes the wheel";
}

} // namespace
} // namespace throng
