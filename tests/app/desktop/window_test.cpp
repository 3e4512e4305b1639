// The real `throng` window under Xvfb with software GL: the gallery and the demo scenes start and
// draw, screen elements land where the layout puts them, Persian text reads right to left, and a
// lower render scale softens the 3D view only.

#include "app/demo_scenes.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"
#include "window_runner.h"

#include <gtest/gtest.h>
#include <memory>

namespace throng {
namespace {

using namespace window_runner;

// The gallery built here, on a screen of that logical size, says where its elements are.
std::unique_ptr<World> galleryLayout(glm::vec2 screen) {
    auto world = std::make_unique<World>();
    world->screen.width = screen.x;
    world->screen.height = screen.y;
    buildGallery(*world);
    world->step(1.0 / 60.0);
    return world;
}

Rect rectIn(const World& world, const std::string& path) {
    SceneObject* o = world.find(path);
    EXPECT_NE(o, nullptr) << path;
    return o ? screenRectOf(*o) : Rect{};
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is missing (scripts/setup installs it)";
    }
};

class Gallery : public Window {
protected:
    static void SetUpTestSuite() {
        if (!haveXvfb()) return;
        picture_ = screenshot("--gallery --frames 40", "gallery", failure_).release();
        layout_ = galleryLayout({720, 1280}).release();
    }
    static void TearDownTestSuite() {
        delete picture_;
        delete layout_;
        picture_ = nullptr;
        layout_ = nullptr;
    }
    void SetUp() override {
        Window::SetUp();
        if (IsSkipped()) return;
        ASSERT_NE(picture_, nullptr) << failure_;
        ASSERT_EQ(picture_->width, 720);
        ASSERT_EQ(picture_->height, 1280);
    }
    static Rect rectOf(const std::string& path) { return rectIn(*layout_, path); }

    static inline Picture* picture_ = nullptr;
    static inline World* layout_ = nullptr;
    static inline std::string failure_;
};

TEST_F(Gallery, FrameIsNotBlank) {
    EXPECT_GT(distinctColours(*picture_), 200u);
}

struct Sample {
    const char* element;
    glm::vec2 inRect; // 0..1 across the element's rect, from its bottom left
    glm::ivec3 colour;
};

TEST_F(Gallery, ElementsAreDrawnWhereTheLayoutPutsThem) {
    const Sample samples[] = {
        {"/Gallery/PlayButton", {0.05f, 0.5f}, {0x2e, 0xb8, 0x2e}}, // the button's face, left of its label
        {"/Gallery/NameField", {0.9f, 0.5f}, {255, 255, 255}},      // the field, right of its placeholder
        {"/Gallery/Characters/Character", {0.05f, 0.05f}, {51, 115, 242}}, // the first grid cell
        {"/Gallery/Popup", {0.03f, 0.5f}, {0xff, 0x8a, 0x2b}},             // the pop-up, fully open
        {"/Gallery/Bar/Fill", {0.5f, 0.5f}, {0xff, 0xd2, 0x3f}},           // 70 % of the bar is filled...
    };
    for (const Sample& s : samples) {
        const Rect r = rectOf(s.element);
        expectColour(picture_->atScreen(r.min() + s.inRect * glm::vec2(r.w, r.h)), s.colour, s.element);
    }
    // ...and the last 30 % is not.
    const Rect bar = rectOf("/Gallery/Bar");
    const glm::ivec3 unfilled = picture_->atScreen({bar.x + bar.w * 0.9f, bar.y + bar.h * 0.5f});
    EXPECT_GT(std::abs(unfilled.z - 0x3f), 40) << "the bar's end should not be filled";
    // A switched-off button is dimmed, not drawn in its own colour.
    const Rect locked = rectOf("/Gallery/LockedButton");
    const glm::ivec3 dimmed = picture_->atScreen({locked.x + 8, locked.y + 8});
    EXPECT_GT(glm::length(glm::vec3(dimmed - glm::ivec3(0x3a, 0x7b, 0xd5))), 20.0f);
}

TEST_F(Gallery, TurnedElementIsDrawnTurnedAboutItsPivot) {
    // Laid out 100 wide and 16 high, turned a quarter: drawn 16 wide and 100 high.
    const glm::vec2 centre = rectOf("/Gallery/TurnedBar").center();
    const glm::ivec3 orange{0xff, 0x8a, 0x2b};
    expectColour(picture_->atScreen(centre + glm::vec2(0, 40)), orange, "along the turned bar");
    expectColour(picture_->atScreen(centre - glm::vec2(0, 40)), orange, "along the turned bar");
    for (const float across : {-40.0f, 40.0f})
        EXPECT_GT(glm::length(glm::vec3(picture_->atScreen(centre + glm::vec2(across, 0)) - orange)), 60.0f)
            << "the bar is drawn across at " << across << " px: its turn was ignored";
}

TEST_F(Gallery, PersianMessageEndsAtTheLeft) {
    // Right to left, the closing "!" is the leftmost glyph: a thin upright stroke over a dot.
    const Rect r = rectOf("/Gallery/PersianMessage/Text");
    const float scale = float(picture_->width) / 720.0f;
    const int top = int(float(picture_->height) - (r.y + r.h) * scale),
              bottom = int(float(picture_->height) - r.y * scale);
    auto isInk = [&](int x, int y) {
        const glm::ivec3 c = picture_->at(x, y);
        return c.x > 150 && c.x - c.y > 60; // the message's red over the dark panel
    };
    auto columnHasInk = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (isInk(x, y)) return true;
        return false;
    };
    int left = int(r.x * scale);
    const int right = int((r.x + r.w) * scale);
    while (left < right && !columnHasInk(left))
        ++left;
    ASSERT_LT(left, right) << "no text drawn in the message";
    int end = left;
    while (end < right && columnHasInk(end))
        ++end;
    EXPECT_LE(end - left, 8) << "the leftmost glyph is wider than a \"!\"";
    // Down the stroke's middle column: ink, a gap, ink (the dot).
    int runs = 0;
    bool inInk = false;
    for (int y = top; y < bottom; ++y) {
        bool ink = false;
        for (int x = left; x < end; ++x)
            ink = ink || isInk(x, y);
        if (ink && !inInk) ++runs;
        inInk = ink;
    }
    EXPECT_EQ(runs, 2) << "the leftmost glyph should be a stroke and a dot";
}

TEST_F(Window, CityDemoStartsAndDrawsItsHud) {
    std::string failure;
    const auto picture = screenshot("--city --frames 30 --people 40", "city", failure);
    ASSERT_NE(picture, nullptr) << failure;
    EXPECT_GT(distinctColours(*picture), 100u);
    // The title's white letters sit in the top 90 logical pixels.
    int white = 0;
    for (int y = 20; y < 90; ++y)
        for (int x = 250; x < 470; ++x)
            if (glm::ivec3 c = picture->at(x, y); c.x > 240 && c.y > 240 && c.z > 240) ++white;
    EXPECT_GT(white, 200);
}

TEST_F(Window, ResizedWindowDrawsTheSameLogicalLayoutAtItsOwnPixels) {
    if (!haveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    // Grown from 720 x 1280 to 900 x 1200 points while running: the game then sees 720 x 960,
    // drawn 1.25 drawable pixels per logical pixel.
    const std::string driver = R"($THRONG &
game=$!
windows=$(findwindow) || { kill $game; exit 1; }
set -- $windows
xdotool windowsize "$1" 900 1200
xdotool mousemove --window "$1" 10 10 mousemove --window "$1" 20 20
xdotool key --window "$1" ctrl+q
wait $game
)";
    std::string failure;
    const auto picture = screenshot("--gallery", "gallery_resized", failure, driver);
    ASSERT_NE(picture, nullptr) << failure;
    ASSERT_EQ(picture->width, 900);
    ASSERT_EQ(picture->height, 1200);
    const auto layout = galleryLayout({720, 960});
    for (const char* element : {"/Gallery/PlayButton", "/Gallery/NameField"}) {
        const Rect r = rectIn(*layout, element);
        const glm::ivec3 inside = picture->atScreen({r.x + 6, r.y + r.h * 0.5f});
        const glm::ivec3 outside = picture->atScreen({r.x - 6, r.y + r.h * 0.5f});
        expectColour(inside,
                     std::string(element) == "/Gallery/PlayButton" ? glm::ivec3(0x2e, 0xb8, 0x2e)
                                                                   : glm::ivec3(255),
                     element);
        EXPECT_NE(inside, outside) << element << " reaches past its left edge";
    }
}

TEST_F(Window, LowRenderScaleSoftensTheCityButNotTheScreen) {
    // The main screen over the city, at full resolution and with the 3D view at half of it.
    std::string failure;
    const auto full = screenshot("--frames 60 --render-scale 1 --seed 3", "render_scale_1", failure);
    ASSERT_NE(full, nullptr) << failure;
    const auto half = screenshot("--frames 60 --render-scale 0.5 --seed 3", "render_scale_0.5", failure);
    ASSERT_NE(half, nullptr) << failure;
    ASSERT_EQ(full->width, half->width);
    ASSERT_EQ(full->height, half->height);

    // The same picture: 40-pixel blocks keep their colour.
    int blocks = 0, alike = 0;
    for (int by = 0; by + 40 <= full->height; by += 40)
        for (int bx = 0; bx + 40 <= full->width; bx += 40) {
            glm::ivec3 a{0}, b{0};
            for (int y = by; y < by + 40; ++y)
                for (int x = bx; x < bx + 40; ++x)
                    a += full->at(x, y), b += half->at(x, y);
            const glm::ivec3 d = glm::abs(a - b) / 1600;
            ++blocks;
            alike += d.x <= 10 && d.y <= 10 && d.z <= 10;
        }
    EXPECT_GE(alike * 100, blocks * 95) << alike << " of " << blocks << " blocks keep their colour";

    // The screen's white text and fields are drawn pixel for pixel as at full resolution.
    int white = 0, same = 0;
    for (int y = 0; y < full->height; ++y)
        for (int x = 0; x < full->width; ++x)
            if (glm::ivec3 c = full->at(x, y); c.x >= 250 && c.y >= 250 && c.z >= 250) {
                ++white;
                same += half->at(x, y) == c;
            }
    ASSERT_GT(white, 5000) << "no white text or field on the main screen";
    EXPECT_GE(same * 100, white * 99) << same << " of " << white << " white pixels kept";

    // The city's hard edges soften: fewer sharp steps between neighbouring pixels.
    const auto sharpSteps = [](const Picture& p) {
        int steps = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 1; x < p.width; ++x) {
                const glm::ivec3 d = glm::abs(p.at(x, y) - p.at(x - 1, y));
                steps += d.x + d.y + d.z > 90;
            }
        return steps;
    };
    EXPECT_LT(sharpSteps(*half), sharpSteps(*full) * 9 / 10) << "the 3D view looks drawn at full resolution";
}

TEST_F(Window, SceneFileStartsWithItsButtonInPlace) {
    const std::string scene = THRONG_SOURCE_DIR "/assets/scenes/demo/demo.json";
    std::string failure;
    const auto picture = screenshot("--scene " + scene + " --frames 5", "demo_scene", failure);
    ASSERT_NE(picture, nullptr) << failure;
    // The demo's button is 360 x 120 in the middle of the screen, #3a7bd5; sample left of its label.
    expectColour(picture->atScreen({360 - 170, 640}), {0x3a, 0x7b, 0xd5}, "demo button");
}

// Dark text pixels in a region of the picture (pixels from the top left).
int inkIn(const Picture& p, glm::ivec2 min, glm::ivec2 max) {
    int ink = 0;
    for (int y = min.y; y < max.y; ++y)
        for (int x = min.x; x < max.x; ++x)
            if (glm::ivec3 c = p.at(x, y); c.x < 90 && c.y < 90 && c.z < 90) ++ink;
    return ink;
}

TEST_F(Window, MouseAndKeysReachTheGame) {
    if (!haveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    // Press the demo's button, then its name field, type a name, press Return, and close with
    // Ctrl+Q: the screenshot is the frame those reached.
    const std::string driver = R"($THRONG &
game=$!
windows=$(findwindow) || { kill $game; exit 1; }
set -- $windows
xdotool mousemove --window "$1" 360 640 click 1 mousemove --window "$1" 360 840 click 1 type ann
xdotool key --window "$1" Return ctrl+q
wait $game
)";
    const std::string scene = THRONG_SOURCE_DIR "/assets/scenes/demo/demo.json";
    std::string failure;
    const auto picture = screenshot("--scene " + scene, "driven", failure, driver);
    ASSERT_NE(picture, nullptr) << failure;
    EXPECT_GT(inkIn(*picture, {125, 810}, {320, 870}), 100) << "the typed name is not in the field";
    EXPECT_GT(inkIn(*picture, {160, 925}, {560, 995}), 200)
        << "no greeting: the field's end of edit did not arrive";
}

TEST_F(Window, BadFlagStopsWithOneLine) {
    std::string output;
    EXPECT_EQ(runWindow("--gallery --people many", "bad_flag", output), 2);
    EXPECT_EQ(output,
              "throng: --people expects a whole number of at least 0, found \"many\" (see throng --help)\n");
}

} // namespace
} // namespace throng
