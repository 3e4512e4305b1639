// The game itself in the real `throng` window under Xvfb: it opens on the main screen, and real
// mouse input sent with xdotool plays through it. The driver script waits on the game's own
// frame trace (--trace) rather than on the clock, so each input lands in the screen it is meant for.

#include "app/desktop/screen_fit.h"
#include "app/game_backend/game_backend.h"
#include "game/kinds.h"
#include "platform/backend/device_id.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "progression/characters_holder.h"
#include "server/service.h"
#include "window_runner.h"

#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace throng {
namespace {

using namespace window_runner;

const fs::path mainScene = fs::path(THRONG_SOURCE_DIR) / "assets" / "scenes" / "main" / "main.json";

// Shell functions for driver scripts. `waitfor PATTERN` blocks until a trace line matches;
// `frames N` until N more frames are drawn; `mark NAME` copies the latest trace line into the
// marks file; `press X Y` and `hold X Y` act at a point of the 720 x 1280 logical screen (origin
// bottom left), `click X Y` and `holdAt X Y` at a point of the window (origin top left).
// With `windowManager` a small window manager runs first, so that full screen is the X server's
// whole screen rather than the window's own idea.
std::string driverPrelude(const fs::path& trace, const fs::path& marks, bool windowManager = false) {
    return std::string(windowManager ? "evilwm -fn cursor &\nsleep 0.5\n" : "") + "TRACE='" + trace.string() +
           "'\nMARKS='" + marks.string() + R"sh('
rm -f "$TRACE" "$MARKS"
$THRONG --trace "$TRACE" &
game=$!
windows=$(findwindow) || { kill $game; exit 1; }
set -- $windows
window=$1
waitfor() { tail --pid=$game -n +1 -F "$TRACE" 2>/dev/null | grep -q -m1 -e "$1"; }
frames() { tail --pid=$game -n 0 -F "$TRACE" 2>/dev/null | head -n "$1" >/dev/null; }
mark() { printf '%s %s\n' "$1" "$(tail -n 1 "$TRACE")" >>"$MARKS"; }
press() { xdotool mousemove --window $window "$1" $((1280 - $2)) click 1; }
click() { xdotool mousemove --window $window "$1" "$2" click 1; }
holdAt() { xdotool mousemove --window $window "$1" "$2" mousedown 1; }
hold() { xdotool mousemove --window $window "$1" $((1280 - $2)) mousedown 1; }
finish() { xdotool mouseup 1 key --window $window ctrl+q; wait $game; }
)sh";
}

// The main scene laid out on a 720 x 1280 screen, for where its elements are and how they look.
class SceneLayout {
public:
    explicit SceneLayout(float screenHeight = 1280, float screenWidth = 720) {
        registerAllKinds();
        world_.screen.width = screenWidth;
        world_.screen.height = screenHeight;
        loaded_ = bool(loadScene(world_, mainScene));
    }
    bool loaded() const { return loaded_; }
    // Opens the character screen as a new player sees it and lets its pop-up settle, so its rows
    // have their places.
    void openCharacters() {
        world_.runPendingStarts();
        if (charactersHolder* catalogue = charactersHolder::Instance.get()) catalogue->showCharactersPanel();
        for (int i = 0; i < 60; ++i)
            world_.step(1.0 / 60.0);
    }
    Rect rectOf(const std::string& path) {
        const SceneObject* o = world_.find(path);
        EXPECT_NE(o, nullptr) << path << " is not in " << mainScene;
        return o ? screenRectOf(*o) : Rect{};
    }
    glm::ivec3 colourOf(const std::string& path) {
        const SceneObject* o = world_.find(path);
        const Image* image = o ? o->get<Image>() : nullptr;
        EXPECT_NE(image, nullptr) << path << " has no Image";
        return image ? glm::ivec3(glm::round(glm::vec3(image->color) * 255.0f)) : glm::ivec3(0);
    }

private:
    World world_;
    bool loaded_ = false;
};

struct DrivenRun {
    std::unique_ptr<Picture> picture;
    std::vector<nlohmann::json> trace;
    std::map<std::string, nlohmann::json> marks;
    std::string failure;

    // The screens shown, in the order they first came up.
    std::vector<std::string> screensInOrder() const {
        std::vector<std::string> order;
        for (const auto& line : trace)
            for (const auto& screen : line["screens"])
                if (std::find(order.begin(), order.end(), screen.get<std::string>()) == order.end())
                    order.push_back(screen.get<std::string>());
        return order;
    }
};

// `prefs` "--memory-prefs" keeps the run's progress in memory (and the game offline); empty keeps
// it in the run's own folder, where the game's backend service keeps its file too.
DrivenRun drive(const std::string& arguments, const std::string& name, const std::string& steps,
                const std::string& prefs = "--memory-prefs", const std::string& screen = "1024x1400",
                bool windowManager = false) {
    const fs::path trace = shotDir / (name + "_trace.jsonl"), marks = shotDir / (name + "_marks.txt");
    DrivenRun run;
    // Frames step a fixed 1/60 s however fast the machine draws, so a drag turns the leader as
    // far on any machine; the driver's Ctrl+Q ends the run long before the frame limit.
    run.picture = screenshot(prefs + " --frames 100000 " + arguments, name, run.failure,
                             driverPrelude(trace, marks, windowManager) + steps + "finish\n", screen);
    std::ifstream traceIn(trace);
    for (std::string line; std::getline(traceIn, line);)
        if (!line.empty()) run.trace.push_back(nlohmann::json::parse(line));
    std::ifstream marksIn(marks);
    for (std::string mark, line; marksIn >> mark && std::getline(marksIn, line);)
        run.marks[mark] = nlohmann::json::parse(line);
    return run;
}

// Degrees from one heading to another, in (-180, 180].
float turnBetween(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d <= -180) d += 360;
    if (d > 180) d -= 360;
    return d;
}

class Game : public ::testing::Test {
protected:
    static void SetUpTestSuite() { layout_ = new SceneLayout(); }
    static void TearDownTestSuite() {
        delete layout_;
        layout_ = nullptr;
    }
    void SetUp() override {
        if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is missing (scripts/setup installs it)";
        ASSERT_TRUE(layout_->loaded()) << mainScene << " does not load";
    }
    void needXdotool() {
        if (!haveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    }
    // "press X Y" at the centre of an element.
    static std::string at(const std::string& path) {
        const glm::ivec2 c = glm::ivec2(layout_->rectOf(path).center());
        return std::to_string(c.x) + " " + std::to_string(c.y);
    }
    static void expectDrawn(const Picture& picture, const std::string& element,
                            glm::vec2 inRect = {0.12f, 0.5f}) {
        const Rect r = layout_->rectOf(element);
        expectColour(picture.atScreen(r.min() + inRect * glm::vec2(r.w, r.h)), layout_->colourOf(element),
                     element, 20);
    }
    static std::size_t brightPixels(const Picture& picture, const Rect& r) {
        std::size_t bright = 0;
        for (float y = r.y; y < r.y + r.h; y += 1)
            for (float x = r.x; x < r.x + r.w; x += 1)
                if (const glm::ivec3 c = picture.atScreen({x, y}); c.x > 230 && c.y > 230 && c.z > 230)
                    ++bright;
        return bright;
    }

    static std::size_t darkPixels(const Picture& picture, const Rect& r) {
        std::size_t dark = 0;
        for (float y = r.y; y < r.y + r.h; y += 1)
            for (float x = r.x; x < r.x + r.w; x += 1)
                if (const glm::ivec3 c = picture.atScreen({x, y}); c.x < 70 && c.y < 70 && c.z < 70) ++dark;
        return dark;
    }

    static inline SceneLayout* layout_ = nullptr;
};

TEST_F(Game, OpensOnTheMainScreenWithoutFlags) {
    std::string failure;
    const auto picture = screenshot("--memory-prefs --frames 30", "main_screen", failure);
    ASSERT_NE(picture, nullptr) << failure;
    EXPECT_GT(distinctColours(*picture), 100u);
    expectDrawn(*picture, "/Canvas/Main/Play");
    expectDrawn(*picture, "/Canvas/Main/CharactersButton");
    EXPECT_GT(brightPixels(*picture, layout_->rectOf("/Canvas/Main/Play")), 300u)
        << "no label on the play control";
}

// The main screen, the pre-match screen and a running match, with every OpenGL error reported:
// the run passes only when the check ran and found none.
TEST_F(Game, TheMainScreenAndARunningMatchDrawWithoutOpenGLErrors) {
    const fs::path trace = shotDir / "gl_check_trace.jsonl";
    fs::remove(trace);
    std::string output;
    const int code = runWindow("--gl-check --memory-prefs --bot --ad-fill-rate 0 --frames 150 --trace " +
                                   trace.string() + " --screenshot " + (shotDir / "gl_check.png").string(),
                               "gl_check", output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("OpenGL error "), std::string::npos) << output;
    EXPECT_NE(output.find("--gl-check: no OpenGL errors in 150 frames"), std::string::npos) << output;
    EXPECT_EQ(output.find(", OpenGL ES 3.") != std::string::npos, kGles)
        << "not this build's context: " << output;

    std::ifstream in(trace);
    bool main = false, started = false;
    for (std::string line; std::getline(in, line);) {
        const auto record = nlohmann::json::parse(line);
        const auto& screens = record["screens"];
        main = main || std::find(screens.begin(), screens.end(), "Main") != screens.end();
        started = started || (record["match"]["started"].get<bool>() && record["frame"].get<int>() <= 120);
    }
    EXPECT_TRUE(main) << "the main screen never came up";
    EXPECT_TRUE(started) << "the match had not started 30 frames before the end";
}

TEST_F(Game, PlayHoldAndDragRunAMatchAndTurnTheLeader) {
    needXdotool();
    // Play, then hold: the match starts. The leader runs straight while the pointer stays put,
    // turns right while it is dragged right, and does not turn when the mouse moves unpressed.
    const std::string steps = "waitfor '\"Main\"'\npress " + at("/Canvas/Main/Play") + R"(
waitfor '"PreGame"'
hold 360 640
waitfor '"started":true'
frames 10
mark held
frames 20
mark dragStart
for step in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do xdotool mousemove_relative -- 6 0; frames 2; done
frames 5
mark dragEnd
frames 20
mark after
xdotool mouseup 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- 6 0; frames 2; done
frames 5
mark hovered
)";
    DrivenRun run = drive("--ad-fill-rate 0", "match", steps); // no ad comes between Play and the hold
    ASSERT_NE(run.picture, nullptr) << run.failure;
    for (const char* mark : {"held", "dragStart", "dragEnd", "after", "hovered"})
        ASSERT_TRUE(run.marks.count(mark) && run.marks[mark].contains("leader"))
            << "no leader in the trace at " << mark;

    const std::vector<std::string> order = run.screensInOrder();
    const auto position = [&](const std::string& screen) {
        return std::find(order.begin(), order.end(), screen) - order.begin();
    };
    EXPECT_LT(position("Main"), position("PreGame"));
    EXPECT_LT(position("PreGame"), position("InGame"));
    EXPECT_LT(position("InGame"), std::ptrdiff_t(order.size()));
    EXPECT_TRUE(run.marks["held"]["match"]["started"].get<bool>());

    const auto heading = [&](const char* mark) { return run.marks[mark]["leader"]["heading"].get<float>(); };
    EXPECT_NEAR(turnBetween(heading("held"), heading("dragStart")), 0.0f, 0.5f)
        << "the leader turned without a drag";
    EXPECT_GT(turnBetween(heading("dragStart"), heading("dragEnd")), 10.0f)
        << "dragging right did not turn the leader right";
    EXPECT_NEAR(turnBetween(heading("dragEnd"), heading("after")), 0.0f, 0.5f)
        << "the leader kept turning after the drag";
    EXPECT_NEAR(turnBetween(heading("after"), heading("hovered")), 0.0f, 0.5f)
        << "a mouse moved without its button steered";
    const auto& from = run.marks["held"]["leader"]["position"];
    const auto& to = run.marks["after"]["leader"]["position"];
    EXPECT_GT(glm::length(glm::vec2(to[0].get<float>() - from[0].get<float>(),
                                    to[2].get<float>() - from[2].get<float>())),
              1.0f)
        << "the held pointer did not make the leader run";

    // The running match: the clock in white at the top, the bomb control in its place.
    EXPECT_GT(distinctColours(*run.picture), 100u);
    EXPECT_GT(brightPixels(*run.picture, layout_->rectOf("/Canvas/InGame/Clock")), 300u) << "no clock drawn";
    const Rect bomb = layout_->rectOf("/Canvas/InGame/Bombs/Bomb");
    EXPECT_GT(darkPixels(*run.picture, bomb), std::size_t(bomb.w * bomb.h * 0.2f)) << "no bomb control drawn";
}

TEST_F(Game, ShortMatchEndsOnTheStandingsAndContinueGoesBackToMain) {
    needXdotool();
    const std::string steps = "waitfor '\"Main\"'\npress " + at("/Canvas/Main/Play") + R"(
waitfor '"PreGame"'
hold 360 640
waitfor '"EndGame"'
xdotool mouseup 1
frames 30
mark ended
)";
    DrivenRun ended = drive("--match-time 3 --ad-fill-rate 0", "end_screen", steps);
    ASSERT_NE(ended.picture, nullptr) << ended.failure;
    ASSERT_TRUE(ended.marks.count("ended"));
    EXPECT_FALSE(ended.marks["ended"]["match"]["started"].get<bool>());
    expectDrawn(*ended.picture, "/Canvas/EndGame/Continue");
    EXPECT_GT(brightPixels(*ended.picture, layout_->rectOf("/Canvas/EndGame/Continue")), 200u)
        << "no label on Continue";
    const Rect firstRow = layout_->rectOf("/Canvas/EndGame/Rows/Row[0]");
    EXPECT_GT(distinctColours(*ended.picture), 30u);
    EXPECT_GT(firstRow.w, 0.0f);

    // The same way once more, then Continue: the main screen is back for another match.
    DrivenRun back = drive("--match-time 3 --ad-fill-rate 0", "back_to_main",
                           steps + "press " + at("/Canvas/EndGame/Continue") +
                               "\nframes 5\nwaitfor '\"Main\"'\nframes 10\nmark main\n");
    ASSERT_NE(back.picture, nullptr) << back.failure;
    ASSERT_TRUE(back.marks.count("main"));
    const auto& screens = back.marks["main"]["screens"];
    EXPECT_NE(std::find(screens.begin(), screens.end(), "Main"), screens.end());
    EXPECT_EQ(std::find(screens.begin(), screens.end(), "EndGame"), screens.end());
    expectDrawn(*back.picture, "/Canvas/Main/Play");
}

// Pixels of a rect that look like the blue first character rather than the grey city.
std::size_t bluePixels(const Picture& picture, const Rect& r) {
    std::size_t blue = 0;
    for (float y = r.y; y < r.y + r.h; y += 2)
        for (float x = r.x; x < r.x + r.w; x += 2)
            if (const glm::ivec3 c = picture.atScreen({x, y}); c.z > c.x + 60 && c.z > c.y + 20) ++blue;
    return blue;
}

TEST_F(Game, CharactersControlOpensTheCharacterScreenOverTheMainScreenWithThePreviewAboveIt) {
    needXdotool();
    // Four seconds: the camera has flown over to the preview.
    layout_->openCharacters();
    const std::string steps = "waitfor '\"Main\"'\npress " + at("/Canvas/Main/CharactersButton") + R"(
waitfor '"CharactersPanel"'
frames 240
mark open
)";
    DrivenRun run = drive("", "characters", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    ASSERT_TRUE(run.marks.count("open"));
    const auto& screens = run.marks["open"]["screens"];
    EXPECT_EQ(std::find(screens.begin(), screens.end(), "Main"), screens.end())
        << "the main screen is still up";
    const Picture& p = *run.picture;
    const Rect panel = layout_->rectOf("/Canvas/CharactersPanel");
    EXPECT_GT(panel.h, 100.0f);
    expectDrawn(p, "/Canvas/CharactersPanel", {0.02f, 0.02f});
    // Every character's cell is on the panel, none cut off: the grid's last cell lies inside it.
    const Rect list = layout_->rectOf("/Canvas/CharactersPanel/List");
    const Rect last = layout_->rectOf("/Canvas/CharactersPanel/List/CharRow[5]");
    EXPECT_GE(last.y, list.y) << "the last row is cut off";
    // The preview stands above the panel, where the main screen's name field and title were.
    const Rect above{panel.x, panel.y + panel.h, panel.w, 1280 - panel.y - panel.h};
    EXPECT_GT(bluePixels(p, above), 500u) << "no preview above the panel";
    EXPECT_LT(brightPixels(p, layout_->rectOf("/Canvas/Main/Name")), 200u) << "the name field shows through";
}

TEST_F(Game, ALockedCharacterShowsItsLockInformationInItsOwnPlaceOnThePanel) {
    needXdotool();
    layout_->openCharacters();
    const std::string steps = "waitfor '\"Main\"'\npress " + at("/Canvas/Main/CharactersButton") +
                              "\nwaitfor '\"CharactersPanel\"'\nframes 20\npress " +
                              at("/Canvas/CharactersPanel/List/CharRow[2]") + "\nframes 240\nmark locked\n";
    DrivenRun run = drive("--ad-delay 0.2", "characters_locked", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    const Picture& p = *run.picture;
    const Rect panel = layout_->rectOf("/Canvas/CharactersPanel");
    const Rect info = layout_->rectOf("/Canvas/CharactersPanel/LockInfo");
    EXPECT_GE(info.y, panel.y);
    EXPECT_LE(info.y + info.h, layout_->rectOf("/Canvas/CharactersPanel/List").y + 1)
        << "the lock text covers the grid";
    EXPECT_GT(brightPixels(p, layout_->rectOf("/Canvas/CharactersPanel/LockInfo/Description")), 150u)
        << "no lock text";
    // A click during the camera's flight: the camera still reaches the new preview, the yellow Shepherd.
    const Rect above{panel.x, panel.y + panel.h, panel.w, 1280 - panel.y - panel.h};
    std::size_t yellow = 0;
    for (float y = above.y; y < above.y + above.h; y += 2)
        for (float x = above.x; x < above.x + above.w; x += 2)
            if (const glm::ivec3 c = p.atScreen({x, y}); c.x > 150 && c.y > 120 && c.z < c.y - 80) ++yellow;
    EXPECT_GT(yellow, 500u) << "no preview above the panel";
}

TEST_F(Game, TheCharacterGridScrollsByDragAndWheelInAShortWindow) {
    needXdotool();
    // 960 points tall, the shortest screen the game lays out: the panel shows a row and a bit,
    // the second row lies below.
    SceneLayout shortScreen(960);
    ASSERT_TRUE(shortScreen.loaded());
    shortScreen.openCharacters();
    const Rect list = shortScreen.rectOf("/Canvas/CharactersPanel/List");
    const Rect fourth = shortScreen.rectOf("/Canvas/CharactersPanel/List/CharRow[3]");
    ASSERT_LT(fourth.y, list.y) << "the short screen fits every row; nothing to scroll";
    const glm::ivec2 button = glm::ivec2(shortScreen.rectOf("/Canvas/Main/CharactersButton").center());
    // xdotool's y runs down from the top of the 960-point window.
    const auto move = [](int x, int y) {
        return "xdotool mousemove --window $window " + std::to_string(x) + " " + std::to_string(960 - y);
    };
    // The window opens at the game's requested size and is made shorter once it is up.
    const std::string open = "waitfor '\"Main\"'\nxdotool windowsize --sync $window 720 960\nframes 20\n" +
                             move(button.x, button.y) +
                             " click 1\nwaitfor '\"CharactersPanel\"'\nframes 30\n";
    const int grab = int(list.y) + 20;
    const std::string drag = move(200, grab) + " mousedown 1\nframes 3\n" + move(200, grab + 150) +
                             "\nframes 3\n" + move(200, grab + 300) +
                             "\nframes 3\nxdotool mouseup 1\nframes 30\n";
    const std::string wheel =
        move(200, grab) + " click 5 click 5 click 5 click 5 click 5 click 5\nframes 30\n";

    // At the end of the content the fourth character's cell (purple) sits at the list's foot.
    const glm::vec2 disc{fourth.x + 14, list.y + 12 + fourth.h * 0.5f};
    for (const auto& [how, steps] : {std::pair{"drag", drag}, std::pair{"wheel", wheel}}) {
        DrivenRun run = drive("", std::string("characters_scrolled_by_") + how, open + steps);
        ASSERT_NE(run.picture, nullptr) << run.failure;
        const Picture& p = *run.picture;
        const float scale = float(p.width) / 720.0f;
        const glm::ivec3 c = p.at(int(disc.x * scale), int(float(p.height) - disc.y * scale));
        EXPECT_TRUE(c.z > 150 && c.x > 90 && c.y < 110)
            << how << ": at " << disc.x << ", " << disc.y << ": (" << c.x << ", " << c.y << ", " << c.z
            << "), not the purple avatar";
        EXPECT_EQ(std::count(run.trace.back()["screens"].begin(), run.trace.back()["screens"].end(),
                             "CharactersPanel"),
                  1)
            << how << ": the screen closed";
    }
}

// --- Test ads: loads answer 0.2 s in, so each ad is ready by the time the script wants it.

// Play, then the interstitial: closed once it may close ("press 360 212" is the centre of a
// full-screen test ad's close control, 212 px above the bottom), and a held touch starts the match; a
// second later the extra-followers offer (checked 2 s into the set-up's game time) is up.
const char* const kPlayPastTheInterstitial = R"(
waitfor '"format":"interstitial"'
waitfor '"format":"interstitial","seconds":2\.'
press 360 212
waitfor '"PreGame"'
frames 30
hold 360 640
waitfor '"started":true'
xdotool mouseup 1
frames 60
)";

// The frames of the run while a full-screen ad was up.
std::vector<const nlohmann::json*> adFrames(const DrivenRun& run, const std::string& format) {
    std::vector<const nlohmann::json*> frames;
    for (const auto& line : run.trace)
        if (line.contains("ad") && line["ad"]["format"] == format) frames.push_back(&line);
    return frames;
}

TEST_F(Game, TheInterstitialAtPlayCoversTheScreenAsATestAdAndHoldsTheGame) {
    needXdotool();
    const std::string steps = "waitfor '\"Main\"'\nframes 30\npress " + at("/Canvas/Main/Play") + R"(
waitfor '"format":"interstitial"'
frames 20
mark up
press 360 212
frames 20
mark early
)";
    DrivenRun run = drive("--ad-delay 0.2", "test_interstitial", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    ASSERT_TRUE(run.marks.count("up") && run.marks.count("early"));
    // A press on Close before 2 s leaves the ad up; the game's clock stands meanwhile.
    EXPECT_TRUE(run.marks["early"].contains("ad")) << "the interstitial closed before 2 s";
    EXPECT_EQ(run.marks["up"]["time"], run.marks["early"]["time"]);
    EXPECT_GT(adFrames(run, "interstitial").size(), 40u);

    // The whole window is the ad: the yellow marking at the top, no play control, no city.
    const Picture& p = *run.picture;
    expectColour(p.atScreen({360 - 150, 1280 - 100}), {255, 214, 64}, "the TEST AD marking");
    for (float y = 80; y < 1280; y += 120)
        for (float x : {30.0f, 690.0f})
            expectColour(p.atScreen({x, y}), {28, 30, 44},
                         "the ad's background at " + std::to_string(int(y)));
}

TEST_F(Game, TheExtraFollowersOfferPlaysARewardedCountdown) {
    needXdotool();
    const std::string steps = "waitfor '\"Main\"'\nframes 30\npress " + at("/Canvas/Main/Play") +
                              kPlayPastTheInterstitial + "press " + at("/Canvas/InGame/AddFollowers") + R"(
waitfor '"format":"rewarded video"'
waitfor '"format":"rewarded video","seconds":2\.'
mark counting
)";
    DrivenRun run = drive("--ad-delay 0.2", "test_rewarded_countdown", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    ASSERT_TRUE(run.marks.count("counting"));
    EXPECT_FALSE(run.marks["counting"]["ad"].contains("rewarded")) << "rewarded before the countdown ended";
    // The progress bar: filled on its left, not yet on its right.
    const Picture& p = *run.picture;
    const float barTop = 1280 - 1280 * 0.52f - 16; // the bar's middle row
    expectColour(p.atScreen({720 * 0.12f + 20, barTop}), {255, 214, 64}, "the filled part of the bar");
    const glm::ivec3 unfilled = p.atScreen({720 * 0.88f - 20, barTop});
    EXPECT_LT(unfilled.x, 120) << "the bar is full before the video ended";
}

TEST_F(Game, AWatchedVideoRewardsTheExtraFollowersOnceAndTheOfferGoes) {
    needXdotool();
    const std::string offer = at("/Canvas/InGame/AddFollowers");
    const std::string steps = "waitfor '\"Main\"'\nframes 30\npress " + at("/Canvas/Main/Play") +
                              kPlayPastTheInterstitial + "mark offered\npress " + offer + R"(
waitfor '"rewarded":true'
frames 10
mark rewarded
press 360 212
frames 30
mark after
)";
    DrivenRun run = drive("--ad-delay 0.2", "test_rewarded_watched", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    for (const char* mark : {"offered", "rewarded", "after"})
        ASSERT_TRUE(run.marks.count(mark)) << mark;
    const auto video = adFrames(run, "rewarded video");
    ASSERT_FALSE(video.empty());
    // The game stood for the whole video: every frame of it shows the same game time.
    for (const auto* line : video)
        EXPECT_EQ((*line)["time"], video.front()->at("time"));
    EXPECT_GE(video.back()->at("ad")["seconds"].get<double>(), 5.0);
    EXPECT_FALSE(run.marks["after"].contains("ad"));
    EXPECT_TRUE(run.marks["after"]["match"]["started"].get<bool>());
    // Taken once per match: the offer is gone from the screen.
    const Rect r = layout_->rectOf("/Canvas/InGame/AddFollowers");
    const glm::ivec3 there = run.picture->atScreen(r.center() + glm::vec2(r.w * 0.3f, 0));
    EXPECT_GT(glm::length(glm::vec3(there - glm::ivec3(242, 153, 74))), 40.0f) << "the offer is still drawn";
}

TEST_F(Game, TheAdBombAtZeroBombsPlaysAVideoForOneMoreBomb) {
    needXdotool();
    const std::string bomb = at("/Canvas/InGame/Bombs/Bomb");
    const std::string steps = "waitfor '\"Main\"'\nframes 30\npress " + at("/Canvas/Main/Play") +
                              kPlayPastTheInterstitial + "press " + bomb + "\nframes 10\npress " + bomb +
                              "\nframes 30\nmark empty\npress " + bomb + R"(
waitfor '"format":"rewarded video"'
waitfor '"rewarded":true'
press 360 212
frames 30
mark after
)";
    DrivenRun run = drive("--ad-delay 0.2", "test_ad_bomb", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    ASSERT_TRUE(run.marks.count("empty") && run.marks.count("after"));
    EXPECT_EQ(run.marks["empty"]["match"]["bombs"], 0);
    EXPECT_FALSE(adFrames(run, "rewarded video").empty()) << "the tap at 0 bombs showed no video";
    EXPECT_EQ(run.marks["after"]["match"]["bombs"], 1);
    EXPECT_TRUE(run.marks["after"]["match"]["started"].get<bool>());
}

TEST_F(Game, TheBoostOnALockedCharacterPlaysAVideoAndItsRewardUnlocksTheCharacter) {
    needXdotool();
    layout_->openCharacters();
    // A new player: the Scout (5 games) is locked; one video adds 5 games.
    const std::string scout = at("/Canvas/CharactersPanel/List/CharRow[1]");
    const std::string steps = "waitfor '\"Main\"'\nframes 30\npress " + at("/Canvas/Main/CharactersButton") +
                              "\nwaitfor '\"CharactersPanel\"'\nframes 40\npress " + scout +
                              "\nframes 20\npress " + at("/Canvas/CharactersPanel/LockInfo/Boost/Watch") + R"(
waitfor '"format":"rewarded video"'
waitfor '"rewarded":true'
press 360 212
frames 30
mark after
)";
    DrivenRun run = drive("--ad-delay 0.2", "test_boost", steps);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    ASSERT_TRUE(run.marks.count("after"));
    EXPECT_FALSE(adFrames(run, "rewarded video").empty()) << "the boost showed no video";
    // The refreshed row is open now: the select control replaces the lock information.
    expectDrawn(*run.picture, "/Canvas/CharactersPanel/Select");
    const Rect lock = layout_->rectOf("/Canvas/CharactersPanel/LockInfo");
    EXPECT_GT(glm::length(glm::vec3(run.picture->atScreen(lock.center()) - glm::ivec3(0))), 20.0f)
        << "the lock information is still up";
}

TEST_F(Game, TheTestBannerStandsBelowTheGamesScreenAndCoversNoControl) {
    std::string failure;
    const auto picture =
        screenshot("--memory-prefs --banner --ad-delay 0.2 --frames 60", "test_banner", failure);
    ASSERT_NE(picture, nullptr) << failure;
    const Picture& p = *picture;
    expectColour(p.atScreen({360, 40}), {28, 30, 44}, "the banner strip");
    expectColour(p.atScreen({19, 50}), {255, 214, 64}, "the banner's TEST AD marking");
    // The game lays its screen out 100 px shorter, above the strip: every control of the main
    // screen clears it, and the mute control in the corner is drawn where that layout puts it.
    SceneLayout shorter(1280 - 100);
    ASSERT_TRUE(shorter.loaded());
    const Rect mute = shorter.rectOf("/Canvas/Main/Mute");
    EXPECT_GE(mute.y, 0.0f);
    // The control is a translucent dark disc: darker than the city just beside it.
    const glm::vec2 inside = mute.center() + glm::vec2(mute.w * 0.3f, 100);
    const glm::vec2 beside{mute.x + mute.w + 40, inside.y};
    const auto brightness = [&](glm::vec2 at) {
        const glm::ivec3 c = p.atScreen(at);
        return c.x + c.y + c.z;
    };
    EXPECT_LT(brightness(inside), brightness(beside) * 3 / 4) << "no mute control drawn above the banner";
}

// --- Windows of any shape: the window's own trace says where it draws each element.

struct WindowShape {
    const char* name;
    glm::ivec2 window; // screen points once the window has its shape
    bool fullScreen;   // reached with F11 from a small portrait window on a screen of that size
};

const WindowShape kWindowShapes[] = {
    {"Portrait9x21", {540, 1260}, false},
    {"Portrait9x16", {720, 1280}, false},
    {"Landscape21x9", {1680, 720}, false},
    {"FullScreen21x9", {1680, 720}, true},
};

bool isPartOf(const std::string& part, const std::string& whole) {
    return part.size() > whole.size() && part.starts_with(whole) && part[whole.size()] == '/';
}

// Everything drawn lies inside the screen, and nothing drawn later lies over a control or a text
// unless one is part of the other. A panel over the whole screen hides what was drawn before it:
// the screen the player sees starts there.
void expectInsideAndUncovered(const nlohmann::json& layout, const std::string& where) {
    const float width = layout["screen"][0].get<float>(), height = layout["screen"][1].get<float>();
    const auto& drawn = layout["drawn"];
    const auto rectOf = [](const nlohmann::json& e) {
        return Rect{e[2].get<float>(), e[3].get<float>(), e[4].get<float>(), e[5].get<float>()};
    };
    std::size_t front = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (const Rect r = rectOf(drawn[i]);
            r.x <= 0 && r.y <= 0 && r.x + r.w >= width && r.y + r.h >= height)
            front = i;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::string path = drawn[i][0], kind = drawn[i][1];
        const Rect r = rectOf(drawn[i]);
        EXPECT_TRUE(r.x >= -1 && r.y >= -1 && r.x + r.w <= width + 1 && r.y + r.h <= height + 1)
            << where << ": " << path << " at " << r.x << ", " << r.y << " size " << r.w << " x " << r.h
            << " leaves the " << width << " x " << height << " screen";
        if (kind == "image" || i < front) continue;
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            const std::string over = drawn[j][0];
            if (isPartOf(over, path) || isPartOf(path, over)) continue;
            const Rect o = rectOf(drawn[j]);
            const bool overlap = r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h;
            EXPECT_FALSE(overlap) << where << ": " << over << " is drawn over " << path;
        }
    }
}

class WindowShapes : public Game, public ::testing::WithParamInterface<WindowShape> {};

TEST_P(WindowShapes, EveryScreenLiesInsideTheWindowAndNoControlOrTextIsCovered) {
    needXdotool();
    const WindowShape& shape = GetParam();
    const ScreenFit fit = fitScreen(shape.window);
    SceneLayout layout(fit.height, fit.width);
    ASSERT_TRUE(layout.loaded());
    const float perLogical = float(shape.window.x) / fit.width;
    // "X Y" in the window's points, from the top left, of a point of that layout.
    const auto pointAt = [&](glm::vec2 logical) {
        return std::to_string(int(logical.x * perLogical)) + " " +
               std::to_string(int(float(shape.window.y) - logical.y * perLogical));
    };
    const auto click = [&](const std::string& path) {
        return "click " + pointAt(layout.rectOf(path).center()) + "\n";
    };
    const std::string screen = "\"screen\":\\[" + std::to_string(int(std::lround(fit.width))) + "," +
                               std::to_string(int(std::lround(fit.height))) + "\\]";
    std::string steps = "waitfor '\"Main\"'\n";
    if (shape.fullScreen) steps += "xdotool key --window $window F11\n";
    steps += "waitfor '" + screen + "'\nframes 20\nmark main\n" + click("/Canvas/Main/CharactersButton") +
             "waitfor '\"CharactersPanel\"'\nframes 40\nmark characters\n"
             "xdotool key --window $window Escape\nframes 40\n" +
             click("/Canvas/Main/LeaderboardButton") + "frames 40\nmark online\n" +
             "xdotool key --window $window Escape\nframes 40\n" + click("/Canvas/Main/Play") +
             "waitfor '\"PreGame\"'\nframes 30\nmark preGame\nholdAt " +
             pointAt({fit.width / 2, fit.height / 2}) + "\n" +
             "waitfor '\"started\":true'\nframes 60\nmark match\n"
             // The clock ends the match, unless a rival catches the lone leader first.
             "waitfor '\"End\\(Game\\|Killed\\)\"'\nxdotool mouseup 1\n"
             "frames 40\nmark ended\n";
    const std::string size = std::to_string(shape.fullScreen ? 540 : shape.window.x) + "x" +
                             std::to_string(shape.fullScreen ? 700 : shape.window.y);
    const std::string xvfbScreen = shape.fullScreen
                                       ? std::to_string(shape.window.x) + "x" + std::to_string(shape.window.y)
                                       : "1800x1400";
    DrivenRun run =
        drive("--size " + size + " --match-time 4 --ad-fill-rate 0", std::string("shape_") + shape.name,
              steps, "--memory-prefs", xvfbScreen, shape.fullScreen);
    ASSERT_NE(run.picture, nullptr) << run.failure;
    EXPECT_EQ(run.picture->width, shape.window.x);
    EXPECT_EQ(run.picture->height, shape.window.y);
    for (const char* mark : {"main", "characters", "online", "preGame", "match", "ended"}) {
        ASSERT_TRUE(run.marks.count(mark)) << "the run never reached " << mark;
        const auto frame = run.marks[mark]["frame"].get<std::int64_t>();
        const nlohmann::json* latest = nullptr;
        for (const auto& line : run.trace)
            if (line["frame"].get<std::int64_t>() <= frame && line.contains("layout"))
                latest = &line["layout"];
        ASSERT_NE(latest, nullptr) << mark;
        EXPECT_EQ((*latest)["screen"],
                  nlohmann::json::array({std::lround(fit.width), std::lround(fit.height)}))
            << mark << ": the window lays out another screen than its shape gives";
        expectInsideAndUncovered(*latest, std::string(shape.name) + ", " + mark);
    }
    // The end screen as the window drew it: Continue in its colour where the layout puts it.
    const nlohmann::json& ended = run.marks["ended"]["screens"];
    const std::string endScreen =
        std::find(ended.begin(), ended.end(), "EndKilled") != ended.end() ? "EndKilled" : "EndGame";
    const std::string continuePath = "/Canvas/" + endScreen + "/Continue";
    const Rect next = layout.rectOf(continuePath);
    const glm::vec2 at = (next.min() + glm::vec2(next.w * 0.12f, next.h * 0.5f)) * perLogical;
    expectColour(run.picture->at(int(at.x), int(float(shape.window.y) - at.y)), layout.colourOf(continuePath),
                 "Continue", 20);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WindowShapes, ::testing::ValuesIn(kWindowShapes),
                         [](const ::testing::TestParamInfo<WindowShape>& shape) {
                             return std::string(shape.param.name);
                         });

// --- The online leaderboard on the game's own service. Each run keeps its files in a folder of
// its own, so the service starts with the players the test puts there.
class OnlineGame : public Game {
protected:
    void SetUp() override {
        Game::SetUp();
        needXdotool();
    }
    // The folder a run of this name keeps its files in, emptied, with these players on its service
    // and a best score of 25 with 2 eliminations on the device.
    static void seedPlayers(const std::string& name,
                            const std::vector<std::pair<std::string, int>>& players) {
        const fs::path data = shotDir / (name + "." + std::to_string(::getpid()) + "_data");
        fs::remove_all(data);
        fs::create_directories(data);
        {
            Log log;
            Prefs prefs(log, data);
            prefs.setInt("best", 25);
            prefs.setInt("kills", 2);
        }
        server::Options options;
        options.database = "sqlite:" + (data / GameBackend::databaseFileName).string();
        auto service = server::Service::start(options);
        httplib::Client http("127.0.0.1", service->port());
        for (const auto& [player, score] : players) {
            const auto login = http.Post("/v1/login", nlohmann::json{{"deviceId", newDeviceId()}}.dump(),
                                         "application/json");
            ASSERT_TRUE(login && login->status == 200);
            const std::string token = nlohmann::json::parse(login->body)["token"];
            const httplib::Headers auth{{"Authorization", "Bearer " + token}};
            const auto named = http.Put("/v1/me/displayName", auth,
                                        nlohmann::json{{"displayName", player}}.dump(), "application/json");
            ASSERT_TRUE(named && named->status == 200);
            const nlohmann::json submission{{"key", "SUMBIT_SCORE"},
                                            {"attributes", {{"SCORE", score}, {"KILLED", 1}}}};
            const auto submitted = http.Post("/v1/events", auth, submission.dump(), "application/json");
            ASSERT_TRUE(submitted && submitted->status == 200);
        }
    }
    // From the main screen to the change-name panel, a name typed in it and confirmed.
    static std::string chooseName(const std::string& name) {
        return "waitfor '\"Main\"'\nframes 60\npress " + at("/Canvas/Main/LeaderboardButton") +
               "\nwaitfor '\"ChangeName\"'\nframes 5\npress " + at("/Canvas/ChangeName/Name") +
               "\nframes 5\nxdotool type --window $window '" + name + "'\nframes 5\npress " +
               at("/Canvas/ChangeName/Confirm") + "\n";
    }
    static bool shows(const DrivenRun& run, const std::string& screen) {
        const auto order = run.screensInOrder();
        return std::find(order.begin(), order.end(), screen) != order.end();
    }
};

TEST_F(OnlineGame, TheLeaderboardOpensFromTheMainScreenOnceANameIsChosen) {
    // The player's 25 comes third, between Bo and Cyrus.
    seedPlayers("leaderboard", {{"Ana", 40}, {"<color=red>Bo</color>", 30}, {"Cyrus", 20}});
    const DrivenRun run = drive("--ad-fill-rate 0", "leaderboard",
                                chooseName("Tester") + "waitfor '\"Leaderboard\"'\nframes 60\n", "");
    ASSERT_NE(run.picture, nullptr) << run.failure;
    EXPECT_TRUE(shows(run, "ChangeName")) << "a new player chooses a name first";
    EXPECT_TRUE(shows(run, "Leaderboard"));
    EXPECT_FALSE(shows(run, "MessageBox")) << "the name is free and the service is there";
    const Rect rows = layout_->rectOf("/Canvas/Leaderboard/Rows");
    // The four rows: names and numbers in white over the dark panel.
    const Rect topRows{rows.x, rows.y + rows.h - 4 * 66, rows.w, 4 * 66};
    EXPECT_GT(brightPixels(*run.picture, topRows), 600u) << "no rows drawn";
    EXPECT_GT(brightPixels(*run.picture, layout_->rectOf("/Canvas/Leaderboard/Own")), 150u)
        << "the own row is empty";
    EXPECT_LT(brightPixels(*run.picture, layout_->rectOf("/Canvas/Leaderboard/Loading")), 50u)
        << "the loading caption stays up";
}

TEST_F(OnlineGame, ATakenNameIsRefusedWithThePersianMessage) {
    seedPlayers("name_taken", {{"Taken", 10}});
    const DrivenRun run = drive("--ad-fill-rate 0", "name_taken",
                                chooseName("Taken") + "waitfor '\"MessageBox\"'\nframes 30\n", "");
    ASSERT_NE(run.picture, nullptr) << run.failure;
    EXPECT_TRUE(shows(run, "MessageBox"));
    EXPECT_FALSE(shows(run, "Leaderboard"));
    EXPECT_GT(brightPixels(*run.picture, layout_->rectOf("/Canvas/MessageBox/Box/Text")), 300u)
        << "no message drawn";
}

} // namespace
} // namespace throng
