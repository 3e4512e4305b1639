// A fresh player's first match on the main scene, played twice by the real `throng` binary with
// assets/scenes/main/scripts/first_match.json and one data folder: the one-shot hints show on the
// first run only, walkers take the run pose while they move, and the buildings the camera looks
// through while the leader runs along the south side of a street fade and come back.

#include "headless_run.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path sceneDir = THRONG_SOURCE_DIR "/assets/scenes/main";

const std::string steerHint = "/Canvas/PreGame/TouchDialog/SteerHint";
const std::string bombHint = "/Canvas/InGame/BombHint";
// The first lot south of the street the leader runs east along, and the one after it.
const std::string firstBuilding = "/City/Building[114]";
const std::string nextBuilding = "/City/Building[115]";
// A lot is 8 units square: 25-unit blocks less a 9-unit street, two lots each way.
constexpr double kLotHalf = 4;
constexpr double kSearchRadius = 3; // how far from the camera's axis the camera looks for obstacles
constexpr double kTargetOpacity = 0.3;

using game_tests::HeadlessRun;

const Json& entry(const Json& record, const char* group, const std::string& key) {
    static const Json none;
    const auto g = record.find(group);
    if (g == record.end()) return none;
    const auto e = g->find(key);
    return e == g->end() ? none : *e;
}

bool active(const Json& record, const std::string& path) {
    const Json& o = entry(record, "objects", path);
    return o.is_object() && o.at("active").get<bool>();
}

struct Point {
    double x = NAN, y = NAN, z = NAN;
};

Point position(const Json& record, const std::string& path) {
    const Json& o = entry(record, "objects", path);
    if (!o.is_object()) return {};
    const Json& p = o.at("position");
    return {p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
}

double opacity(const Json& record, const std::string& building) {
    const Json& v = entry(record, "fields", building + ":Renderer.opacity");
    return v.is_number() ? v.get<double>() : NAN;
}

std::string material(const Json& record, const std::string& building) {
    const Json& v = entry(record, "fields", building + ":Renderer.material");
    return v.is_string() ? v.get<std::string>() : "";
}

// The fader ClearSight adds to an obstacle: its target opacity, or null when the object has none.
const Json& fader(const Json& record, const std::string& building) {
    return entry(record, "fields", building + ":AutoTransparency.targetTransparency");
}

// A named bool of an animator's parameter list; null when the list does not have it.
Json parameter(const Json& record, const std::string& path, const std::string& name) {
    for (const Json& p : entry(record, "fields", path + ":Animator.parameters"))
        if (p.value("name", "") == name) return p.value("value", false);
    return Json();
}

class FirstMatch : public ::testing::Test {
protected:
    // Both runs share one data folder, as two launches of the game on one device do.
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("throng_first_match_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeCloseCameraScene();
        first = run("first");
        second = run("second");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // The main scene seen through a camera close behind the leader among tall buildings, where
    // buildings come between the camera and the crowd as the leader runs along a street at the
    // jog the scripted drive was laid out for.
    static void writeCloseCameraScene() {
        Json scene = Json::parse(game_tests::readFile(sceneDir / "main.json"), nullptr, true, true);
        for (Json& object : scene.at("objects")) {
            if (object.at("name") == "MainCamera") {
                object["position"] = {100, 6, 95};
                object["rotation"] = {36, 0, 0};
                object["components"]["CameraFollow"] = {{"offsetY", 5}, {"offsetZ", 5}, {"rotX", 36}};
            }
            if (object.at("name") == "City") {
                object["components"]["CityGenerator"]["minBuildingHeight"] = 6;
                object["components"]["CityGenerator"]["maxBuildingHeight"] = 24;
            }
        }
        for (Json& look : scene.at("templates"))
            if (look.at("name") == "Runner") look["components"]["Agent"]["speed"] = 6; // the drive's jog
        std::ofstream(dir / "close_camera.json") << scene.dump(2);
    }

    static HeadlessRun run(const std::string& name) {
        return game_tests::runHeadless("--scene " + (dir / "close_camera.json").string() + " --script " +
                                           (sceneDir / "scripts" / "first_match.json").string() +
                                           " --seed 7 --clock 638712864000000000 --data-dir " +
                                           (dir / "data").string(),
                                       dir, name);
    }

    static void expectCleanRun(const HeadlessRun& r) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("lands on"), std::string::npos) << r.err;
        for (const Json& record : r.trace)
            for (const Json& line : record.value("log", Json::array()))
                EXPECT_EQ(line.get<std::string>().rfind("error", 0), std::string::npos) << line;
    }

    static inline fs::path dir;
    static inline HeadlessRun first;
    static inline HeadlessRun second;
};

TEST_F(FirstMatch, HintsShowOnTheFirstRunOnlyAndTheSteeringHintGoesAfterItsTime) {
    expectCleanRun(first);
    expectCleanRun(second);

    // First run: nothing stored yet; each hint counts as shown the moment its screen comes up.
    const Json& menu = first.at("main screen");
    EXPECT_EQ(menu.at("prefs"), Json({{"tutorialSteer", nullptr}, {"tutorialBomb", nullptr}}));
    const Json& preMatch = first.at("pre-match");
    EXPECT_TRUE(active(preMatch, steerHint));
    EXPECT_EQ(preMatch.at("prefs"), Json({{"tutorialSteer", 1}, {"tutorialBomb", nullptr}}));

    // The steering hint hides itself 5 s after it came up, while its screen is still there.
    const double shownAt = preMatch.at("time").get<double>();
    const Json& lastFrame = first.at("steer hint last frame");
    const Json& gone = first.at("steer hint gone");
    EXPECT_EQ(gone.at("frame").get<int>(), lastFrame.at("frame").get<int>() + 1);
    EXPECT_TRUE(active(lastFrame, steerHint));
    EXPECT_LT(lastFrame.at("time").get<double>(), shownAt + 5);
    EXPECT_FALSE(active(gone, steerHint));
    EXPECT_TRUE(active(gone, "/Canvas/PreGame"));
    EXPECT_NEAR(gone.at("time").get<double>(), shownAt + 5, 1e-4);

    // The bomb hint shows on the match screen and stays until the first throw.
    const Json& started = first.at("started");
    EXPECT_TRUE(active(started, "/Canvas/InGame"));
    EXPECT_TRUE(active(started, bombHint));
    EXPECT_EQ(started.at("prefs"), Json({{"tutorialSteer", 1}, {"tutorialBomb", 1}}));
    const Json& beforeThrow = first.at("before the throw");
    EXPECT_GE(beforeThrow.at("time").get<double>() - started.at("time").get<double>(), 4.99);
    EXPECT_TRUE(active(beforeThrow, bombHint));
    EXPECT_FALSE(active(first.at("bomb thrown"), bombHint));

    // Second run on the same data: both screens come up without their hints.
    const Json& preMatchAgain = second.at("pre-match");
    EXPECT_TRUE(active(preMatchAgain, "/Canvas/PreGame"));
    EXPECT_FALSE(active(preMatchAgain, steerHint));
    const Json& startedAgain = second.at("started");
    EXPECT_TRUE(active(startedAgain, "/Canvas/InGame"));
    EXPECT_FALSE(active(startedAgain, bombHint));
    EXPECT_EQ(second.at("main screen").at("prefs"), Json({{"tutorialSteer", 1}, {"tutorialBomb", 1}}));
}

TEST_F(FirstMatch, WalkersTakeTheRunPoseExactlyWhileTheyMove) {
    expectCleanRun(first);
    // The pose of frame c follows the motion the agent made in frame b.
    const Json& a = first.at("walkers a");
    const Json& b = first.at("walkers b");
    const Json& c = first.at("walkers c");
    int moving = 0, standing = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string walker = "/People/Walker[" + std::to_string(i) + "]";
        SCOPED_TRACE(walker);
        const Point from = position(a, walker), to = position(b, walker);
        ASSERT_FALSE(std::isnan(from.x));
        const bool moved = std::hypot(to.x - from.x, to.z - from.z) > 1e-4;
        (moved ? moving : standing)++;
        EXPECT_EQ(parameter(c, walker, "isRunning"), Json(moved));
        // Nothing else holds the pose: the desktop draws a figure running on isRunning unless Idle.
        EXPECT_EQ(parameter(c, walker, "Idle"), Json(false));
        EXPECT_EQ(parameter(c, walker, "Run"), Json(false));
    }
    EXPECT_GT(moving, 0);
    EXPECT_GT(standing, 0);
}

TEST_F(FirstMatch, BuildingsBetweenTheCameraAndTheCrowdFadeAndComeBackOnceTheCrowdMovesOn) {
    expectCleanRun(first);
    const std::vector<const Json*> drive = first.labelled("drive ");
    ASSERT_GT(drive.size(), 40u);

    const Json& start = *drive.front();
    EXPECT_EQ(start.at("kinds").at("AutoTransparency"), 0);
    for (const std::string& b : {firstBuilding, nextBuilding}) {
        EXPECT_EQ(opacity(start, b), 1.0) << b;
        EXPECT_EQ(material(start, b), "building") << b;
    }
    const Point centre = position(start, firstBuilding);
    const double roof = 2 * centre.y;

    // Fading: from opaque down to the target, never back up while the camera is still near.
    std::size_t faded = 0;
    double previous = 1;
    for (std::size_t i = 1; i < drive.size() && !faded; ++i) {
        const double now = opacity(*drive[i], firstBuilding);
        EXPECT_LE(now, previous) << drive[i]->at("label");
        if (now < 1) {
            EXPECT_EQ(material(*drive[i], firstBuilding), "see-through") << drive[i]->at("label");
            EXPECT_EQ(fader(*drive[i], firstBuilding), kTargetOpacity) << drive[i]->at("label");
        }
        if (now == kTargetOpacity) faded = i;
        previous = now;
    }
    ASSERT_NE(faded, 0u) << firstBuilding << " never faded";

    // While it is faded the camera stands inside its walls, below its roof, and the leader runs
    // north of it: the building is what the camera would see the crowd through.
    bool seenThrough = false;
    std::size_t restored = 0;
    for (std::size_t i = faded; i < drive.size() && !restored; ++i) {
        const Json& record = *drive[i];
        SCOPED_TRACE(record.at("label"));
        const Point camera = position(record, "/MainCamera");
        const Point leader = position(record, "/Players/Runner");
        if (fader(record, firstBuilding).is_null()) {
            restored = i;
            break;
        }
        EXPECT_LT(opacity(record, firstBuilding), 1.0);
        if (std::abs(camera.x - centre.x) < kLotHalf && std::abs(camera.z - centre.z) < kLotHalf &&
            camera.y < roof && leader.z > centre.z + kLotHalf)
            seenThrough = true;
    }
    EXPECT_TRUE(seenThrough) << "the camera never looked through " << firstBuilding;
    ASSERT_NE(restored, 0u) << firstBuilding << " never came back";

    // Back: opaque with its own material once the camera has passed beyond reach of it, while the
    // next building along is the one faded now.
    const Json& back = *drive[restored];
    EXPECT_EQ(opacity(back, firstBuilding), 1.0);
    EXPECT_EQ(material(back, firstBuilding), "building");
    EXPECT_GT(position(back, "/MainCamera").x, centre.x + kLotHalf + kSearchRadius);
    EXPECT_LT(opacity(back, nextBuilding), 1.0);
    EXPECT_GE(back.at("kinds").at("AutoTransparency").get<int>(), 1);

    // Out in the crossing and up the cross street nothing is in the way any more.
    const Json& end = *drive.back();
    EXPECT_EQ(end.at("kinds").at("AutoTransparency"), 0);
    for (const std::string& b : {firstBuilding, nextBuilding}) {
        EXPECT_EQ(opacity(end, b), 1.0) << b;
        EXPECT_EQ(material(end, b), "building") << b;
        EXPECT_TRUE(fader(end, b).is_null()) << b;
    }
}

} // namespace
} // namespace throng
