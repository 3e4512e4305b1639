// The main scene's screens laid out on the logical screens a window of any shape gives the game
// (720 wide in portrait, 960 high in landscape): everything drawn lies on the screen, the
// controls and texts of each screen never cover each other, the nine end rows stack without
// overlapping, and the character screen's preview stands whole above its panel.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "progression/char_row.h"
#include "progression/characters_holder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

// Each test here runs once per window shape on a main scene loaded afresh for it. The fixture
// sizes the world's screen, loads the scene and keeps its canvas; helpers then flatten a screen's
// object tree and filter it down to the parts a test wants. The checks compare rectangles in
// logical pixels whose y grows upwards, so y + h is a top edge. Two tests measure the scene just
// as loaded, while the preview test opens the character screen and steps the world before
// projecting the figure through the main camera.
struct ScreenShape {
    const char* name;
    glm::vec2 size; // logical px
};

// The fixed side is 720 or 960 and the other follows from the ratio: 960 * 16 / 9 gives 1707
// rounded, and 960 * 21 / 9 gives 2240. The banner shape is the 9x16 one with 100 px less height.
const ScreenShape kShapes[] = {
    {"Portrait9x21", {720, 1680}},       {"Portrait9x16", {720, 1280}},
    {"Portrait3x4", {720, 960}},         {"Square", {960, 960}},
    {"Landscape16x9", {1707, 960}},      {"Landscape21x9", {2240, 960}},
    {"Portrait9x16Banner", {720, 1180}},
};

// Parts that take turns in one place: the offer of a bomb for a video stands where the bomb
// control is when none is left.
const std::pair<const char*, const char*> kTakingTurns[] = {
    {"/Canvas/InGame/Bombs/Bomb", "/Canvas/InGame/Bombs/AdBomb"},
    // The character screen shows the confirm control of an unlocked character or the lock
    // information of a locked one, in the same place.
    {"/Canvas/CharactersPanel/Select", "/Canvas/CharactersPanel/LockInfo"}};

class MainSceneLayout : public ::testing::TestWithParam<ScreenShape> {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests use canvas without
    // checking it again.
    void SetUp() override {
        registerAllKinds();
        world.screen.width = GetParam().size.x;
        world.screen.height = GetParam().size.y;
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
        canvas = world.find("/Canvas");
        ASSERT_NE(canvas, nullptr);
    }

    // Parents come before their children and the object itself is included. Active state is not
    // looked at, so parts that start hidden are measured too.
    static void collect(SceneObject& object, std::vector<SceneObject*>& out) {
        out.push_back(&object);
        for (SceneObject* child : object.children())
            collect(*child, out);
    }

    // The edges count as inside and there is no tolerance: a part 720 wide at x 0 just fits a 720
    // wide screen.
    bool onScreen(const Rect& r) const {
        return r.x >= 0 && r.y >= 0 && r.x + r.w <= world.screen.width && r.y + r.h <= world.screen.height;
    }

    // The comparisons are strict, so rectangles that merely share an edge do not overlap: one
    // spanning y 0 to 50 and one starting at 50 pass.
    static bool overlap(const Rect& a, const Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

    // The walk starts at b's parent, so an object is not its own ancestor.
    static bool isAncestor(const SceneObject* a, const SceneObject* b) {
        for (const SceneObject* o = b->parent(); o; o = o->parent())
            if (o == a) return true;
        return false;
    }

    static bool takeTurns(const SceneObject* a, const SceneObject* b) {
        // A text field shows its text or, while empty, its placeholder.
        if (a->parent() == b->parent() && a->parent() && a->parent()->get<TextInput>()) return true;
        // The added slash keeps a longer sibling name from matching: a root ending in /Bomb covers
        // /Bomb/Count but not /Bombs.
        const auto under = [](const SceneObject* o, const std::string& root) {
            const std::string path = o->path();
            return path == root || path.starts_with(root + "/");
        };
        // The two parts must fall on opposite sides of a pair, in either order. Two parts under
        // the same side are still checked against each other.
        for (const auto& [first, second] : kTakingTurns)
            if ((under(a, first) && under(b, second)) || (under(a, second) && under(b, first))) return true;
        return false;
    }

    // The controls and texts under these screens.
    std::vector<SceneObject*> partsOf(const std::vector<std::string>& screens) {
        std::vector<SceneObject*> all, parts;
        for (const std::string& name : screens)
            if (SceneObject* screen = world.find("/Canvas/" + name)) collect(*screen, all);
        // Images without a control or text are left out, since backgrounds are meant to lie behind
        // other parts.
        for (SceneObject* part : all)
            if (part->get<Button>() || part->get<TextInput>() || part->get<Text>()) parts.push_back(part);
        return parts;
    }

    // Everything drawn under these screens.
    std::vector<SceneObject*> drawnUnder(const std::vector<std::string>& screens) {
        std::vector<SceneObject*> all, drawn;
        for (const std::string& name : screens)
            if (SceneObject* screen = world.find("/Canvas/" + name)) collect(*screen, all);
        for (SceneObject* part : all)
            if (part->get<Image>() || part->get<RawImage>() || part->get<Text>()) drawn.push_back(part);
        return drawn;
    }

    World world;
    // Points into world, so it is valid only as long as the loaded scene keeps that object.
    SceneObject* canvas = nullptr;
};

TEST_P(MainSceneLayout, EachScreenLiesOnTheScreenAndItsControlsAndTextsCoverNoOther) {
    for (const SceneObject* screen : canvas->children()) {
        // One screen at a time: parts of two different screens are never compared with each other.
        const std::vector<std::string> group{screen->name};
        for (const SceneObject* part : drawnUnder(group)) {
            const Rect r = screenRectOf(*part);
            EXPECT_TRUE(onScreen(r)) << part->path() << " at " << r.x << ", " << r.y << " size " << r.w
                                     << " x " << r.h;
        }
        const std::vector<SceneObject*> parts = partsOf(group);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Rect r = screenRectOf(*parts[i]);
            // Starting at i + 1 takes each pair once and never a part with itself.
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                SceneObject* a = parts[i];
                SceneObject* b = parts[j];
                // A caption inside its own button overlaps it by design, so ancestor pairs are
                // skipped.
                if (isAncestor(a, b) || isAncestor(b, a) || takeTurns(a, b)) continue;
                EXPECT_FALSE(overlap(r, screenRectOf(*b))) << a->path() << " covers " << b->path();
            }
        }
    }
}

TEST_P(MainSceneLayout, TheNineEndRowsStackInsideTheStandingsScreen) {
    SceneObject* rows = world.find("/Canvas/EndGame/Rows");
    ASSERT_NE(rows, nullptr);
    // Without this count the loop below would pass on an empty list.
    ASSERT_EQ(rows->children().size(), 9u);
    const Rect list = screenRectOf(*rows);
    const Rect title = screenRectOf(*world.find("/Canvas/EndGame/Title"));
    const Rect button = screenRectOf(*world.find("/Canvas/EndGame/Continue"));
    // Holds the lowest edge used so far, beginning at the list's top. With a top of 800, a 60 px
    // row at y 740 fits and lowers the limit to 740 for the next row.
    float above = list.y + list.h;
    for (SceneObject* row : rows->children()) {
        const Rect r = screenRectOf(*row);
        EXPECT_GE(r.h, 50) << row->path() << " is too low for its texts";
        EXPECT_LE(r.y + r.h, above) << row->path() << " overlaps the row above";
        EXPECT_FALSE(overlap(r, title)) << row->path();
        EXPECT_FALSE(overlap(r, button)) << row->path();
        EXPECT_TRUE(onScreen(r)) << row->path();
        above = r.y;
    }
}

// The screen rect around the preview's figure as the main camera sees it: a box round the figure
// as the front end draws it, whichever way it turns.
Rect projectedFigure(const World& world, const SceneObject& preview) {
    const Camera* camera = Camera::main(world);
    const Renderer* figure = preview.getInChildren<Renderer>();
    // An empty rectangle has no height, so a missing camera or figure fails the test's size check.
    if (!camera || !figure) return {};
    const SceneObject& body = figure->object();
    const glm::vec3 feet = body.position(), scale = body.lossyScale();
    glm::vec2 low{1e9f}, high{-1e9f};
    // The same reach on both sides in x and z lets the box ignore the body's rotation; the height
    // is measured up from the feet.
    const float reach = kFigureReach * kFigureLookScale, height = kFigureHeight * kFigureLookScale;
    for (const float x : {-reach, reach})
        for (const float y : {0.0f, height})
            for (const float z : {-reach, reach}) {
                const glm::vec3 p = camera->worldToScreenPoint(feet + glm::vec3(x, y, z) * scale);
                // The extremes of the eight projected corners bound the whole box on screen; the
                // conversion to vec2 drops the depth.
                low = glm::min(low, glm::vec2(p)), high = glm::max(high, glm::vec2(p));
            }
    return {low.x, low.y, high.x - low.x, high.y - low.y};
}

TEST_P(MainSceneLayout, TheCharacterPreviewStandsWholeInThePartOfTheScreenAboveThePanel) {
    world.runPendingStarts();
    charactersHolder* catalogue = charactersHolder::Instance.get();
    ASSERT_NE(catalogue, nullptr);
    catalogue->showCharactersPanel();
    const Rect panel = screenRectOf(*world.find("/Canvas/CharactersPanel"));
    SceneObject* list = world.find("/Canvas/CharactersPanel/List");
    struct Moment {
        const char* what;
        std::size_t character; // selected first, when not the free one
        int frames;            // then stepped this long
    };
    // The moments build on each other in one world: at 60 steps a second the camera is seen after
    // 20 frames, then after 260 in all, and the locked character 120 frames after its selection.
    const Moment moments[] = {{"the camera on its way", 0, 20},
                              {"the camera arrived", 0, 240},
                              {"a larger, locked character", 4, 120}};
    for (const Moment& m : moments) {
        if (m.character) {
            ASSERT_GT(list->children().size(), m.character);
            // The catalogue entry and the list row are paired by the same index.
            catalogue->selectCharacter(catalogue->characters[m.character],
                                       list->children()[m.character]->get<charRow>());
        }
        for (int i = 0; i < m.frames; ++i)
            world.step(1.0 / 60.0);
        // Fetched anew for each moment, because selecting a character replaces the preview object.
        const SceneObject* preview = catalogue->currcharobj.get();
        ASSERT_NE(preview, nullptr) << m.what;
        const Rect figure = projectedFigure(world, *preview);
        // The free part runs from the panel's top edge to the top of the screen. On a 1280 high
        // screen with the panel ending at 700 it is 580 high, so the figure must be at least 232
        // px tall.
        const float freeBottom = panel.y + panel.h, freeHeight = world.screen.height - freeBottom;
        const std::string where = std::string(m.what) + ": the figure at " + std::to_string(int(figure.x)) +
                                  ", " + std::to_string(int(figure.y)) + " size " +
                                  std::to_string(int(figure.w)) + " x " + std::to_string(int(figure.h));
        EXPECT_GE(figure.y, freeBottom) << where << " reaches down behind the panel at " << freeBottom;
        EXPECT_LE(figure.y + figure.h, world.screen.height) << where << " leaves the top of the screen";
        EXPECT_GE(figure.x, 0) << where;
        EXPECT_LE(figure.x + figure.w, world.screen.width) << where;
        EXPECT_GE(figure.h, freeHeight * 0.4f) << where << ": too small to see in " << freeHeight << " px";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MainSceneLayout, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ScreenShape>& shape) {
                             // GoogleTest needs these suffixes to be unique and made of letters,
                             // digits or underscores, which limits the names a new shape can take.
                             return std::string(shape.param.name);
                         });

} // namespace
} // namespace throng
