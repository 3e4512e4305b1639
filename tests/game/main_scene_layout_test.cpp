// The main scene's screens laid out on the 720 x 1280 portrait screen: every control and text
// lies on the screen, the controls of one screen never cover each other, and the nine end rows
// stack without overlapping.

#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

class MainSceneLayout : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
        canvas = world.find("/Canvas");
        ASSERT_NE(canvas, nullptr);
    }

    static void collect(SceneObject& object, std::vector<SceneObject*>& out) {
        out.push_back(&object);
        for (SceneObject* child : object.children())
            collect(*child, out);
    }

    static bool onScreen(const Rect& r) {
        return r.x >= 0 && r.y >= 0 && r.x + r.w <= 720 && r.y + r.h <= 1280;
    }

    static bool overlap(const Rect& a, const Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

    static bool isAncestor(const SceneObject* a, const SceneObject* b) {
        for (const SceneObject* o = b->parent(); o; o = o->parent())
            if (o == a) return true;
        return false;
    }

    World world;
    SceneObject* canvas = nullptr;
};

TEST_F(MainSceneLayout, ControlsAndTextsOfEachScreenFitThePortraitScreenWithoutCoveringEachOther) {
    ASSERT_EQ(world.screen.width, 720);
    ASSERT_EQ(world.screen.height, 1280);
    int controls = 0;
    for (SceneObject* screen : canvas->children()) {
        std::vector<SceneObject*> parts;
        collect(*screen, parts);
        std::vector<SceneObject*> screenControls;
        for (SceneObject* part : parts) {
            const bool isControl = part->get<Button>() || part->get<TextInput>();
            if (!isControl && !part->get<Text>()) continue;
            const Rect r = screenRectOf(*part);
            EXPECT_TRUE(onScreen(r)) << part->path() << " at " << r.x << ", " << r.y << " size " << r.w
                                     << " x " << r.h;
            if (isControl) screenControls.push_back(part);
        }
        controls += int(screenControls.size());
        for (std::size_t i = 0; i < screenControls.size(); ++i)
            for (std::size_t j = i + 1; j < screenControls.size(); ++j) {
                SceneObject* a = screenControls[i];
                SceneObject* b = screenControls[j];
                // The offer of a bomb for a video takes the bomb control's place when none is left.
                if (a->name == "Bomb" && b->name == "AdBomb") continue;
                if (isAncestor(a, b) || isAncestor(b, a)) continue;
                EXPECT_FALSE(overlap(screenRectOf(*a), screenRectOf(*b)))
                    << a->path() << " covers " << b->path();
            }
    }
    // Play, characters, leaderboard, mute, name; bomb and its offer, extra followers; two
    // Continues; the character screen's watch, select and close; the leaderboard's close and
    // page controls; the change-name panel's field, confirm and cancel; the message box's close.
    EXPECT_EQ(controls, 20);
}

TEST_F(MainSceneLayout, TheNineEndRowsStackInsideTheStandingsScreen) {
    SceneObject* rows = world.find("/Canvas/EndGame/Rows");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->children().size(), 9u);
    const Rect list = screenRectOf(*rows);
    const Rect title = screenRectOf(*world.find("/Canvas/EndGame/Title"));
    const Rect button = screenRectOf(*world.find("/Canvas/EndGame/Continue"));
    float above = list.y + list.h;
    for (SceneObject* row : rows->children()) {
        const Rect r = screenRectOf(*row);
        EXPECT_GT(r.h, 60) << row->path();
        EXPECT_LE(r.y + r.h, above) << row->path() << " overlaps the row above";
        EXPECT_FALSE(overlap(r, title)) << row->path();
        EXPECT_FALSE(overlap(r, button)) << row->path();
        EXPECT_TRUE(onScreen(r)) << row->path();
        above = r.y;
    }
}

} // namespace
} // namespace throng
