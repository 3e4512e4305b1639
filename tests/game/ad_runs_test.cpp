// Whole headless runs of the main scene with the test ad network answering as the script says:
// a match where every ad fails to load plays to its end with nothing offered and nothing lost,
// and the documented example script shows each ad path in its trace.

#include "headless_run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Built from the source directory fixed at compile time, so the tests do not depend on the
// directory they are started from.
const fs::path sceneDir = fs::path(THRONG_SOURCE_DIR) / "assets" / "scenes" / "main";
// Appended to every command line, hence the leading space. A fixed seed and clock make runs
// repeatable, and preferences held in memory keep earlier runs out, which the check for exactly
// one game played relies on.
const std::string fixedRun = " --seed 7 --clock 638712864000000000 --memory-prefs";

// The path must be among the objects the script recorded, because reading a missing key from a
// const Json is undefined. An entry that is not a JSON object counts as inactive.
bool active(const Json& record, const std::string& path) {
    const Json& o = record["objects"][path];
    return o.is_object() && o["active"].get<bool>();
}

// Joins the log lines of all records in trace order, so that a message can be counted over the
// whole run whichever record carries it. Records without a log are skipped.
std::vector<std::string> allLogLines(const game_tests::HeadlessRun& r) {
    std::vector<std::string> lines;
    for (const Json& record : r.trace)
        if (record.contains("log"))
            for (const Json& l : record["log"])
                lines.push_back(l.get<std::string>());
    return lines;
}

class AdRuns : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test name and the process id keep runs that happen at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("throng_ads_" + name + "_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    // GoogleTest calls this after a failed assertion too, so the directory does not outlive a
    // failing test.
    void TearDown() override { fs::remove_all(dir); }

    // The main scene with a shorter match.
    fs::path shortMatchScene(int seconds) {
        std::string scene = game_tests::readFile(sceneDir / "main.json");
        const std::string from = "\"gameTime\": 60";
        // The setting is replaced as text, so the spacing in the scene file must match exactly. If
        // it is not found, the test is marked as failed and the scene is written with its match
        // length unchanged.
        const auto at = scene.find(from);
        EXPECT_NE(at, std::string::npos) << "the main scene no longer sets gameTime 60";
        if (at != std::string::npos)
            scene.replace(at, from.size(), "\"gameTime\": " + std::to_string(seconds));
        const fs::path file = dir / "short.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the runner opens it.
        std::ofstream(file, std::ios::binary) << scene;
        return file;
    }

    fs::path writeScript(const std::string& text) {
        const fs::path file = dir / "script.json";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    fs::path dir;
};

TEST_F(AdRuns, AMatchWhereEveryAdFailsToLoadPlaysToTheEndWithNothingOfferedOrLost) {
    // One record step, spliced into the script several times. It carries no comma of its own, so
    // the pieces around it must supply them to keep the array valid JSON.
    const std::string watch = R"({"record": {"label": "watch", "fields": ["GameManagers.currbombcount"],
        "objects": ["/Canvas/InGame/AddFollowers", "/Canvas/InGame/Bombs/AdBomb", "/Canvas/CharactersPanel/LockInfo/Boost",
                    "/Canvas/EndGame"]}})";
    std::string script = R"([
        {"ads": "loadFailed"},
        {"waitSeconds": 2.5}, )" +
                         watch + R"(,
        {"click": "/Canvas/Main/Play"},
        {"waitSeconds": 0.5},
        {"pointerDown": [360, 640]}, {"wait": 1}, {"pointerUp": [360, 640]}, {"wait": 30}, )" +
                         watch + R"(,
        {"click": "/Canvas/InGame/Bombs/Bomb"}, {"click": "/Canvas/InGame/Bombs/Bomb"},
        {"click": "/Canvas/InGame/Bombs/Bomb"}, )" +
                         watch;
    // Eight looks one second apart reach past the end of the 5 s match, so at least one of them
    // should find the standings on screen.
    for (int i = 0; i < 8; ++i)
        script += R"(, {"waitSeconds": 1}, )" + watch;
    script += R"(, {"click": "/Canvas/EndGame/Continue"}, {"wait": 5},
        {"record": {"label": "main again", "objects": ["/Canvas/Main", "/Canvas/InGame/AddFollowers"], "prefs": ["games"]}}
    ])";
    const game_tests::HeadlessRun r = game_tests::runHeadless(
        "--scene " + shortMatchScene(5).string() + " --script " + writeScript(script).string() + fixedRun,
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("lands on"), std::string::npos) << r.err;

    bool ended = false;
    // No ad ever held the game: every frame the runner ran was a game frame.
    const Json& last = r.trace.back();
    EXPECT_NE(r.err.find("ran " + std::to_string(last["frame"].get<int>()) + " frames"), std::string::npos)
        << r.err;
    // Many records share the label watch, so the trace is walked in full instead of looking up one
    // record by its label.
    for (const Json& record : r.trace) {
        if (record["label"] != "watch") continue;
        EXPECT_FALSE(active(record, "/Canvas/InGame/AddFollowers")) << "offered at frame " << record["frame"];
        EXPECT_FALSE(active(record, "/Canvas/InGame/Bombs/AdBomb")) << "offered at frame " << record["frame"];
        EXPECT_GE(record["fields"]["GameManagers.currbombcount"].get<int>(), 0);
        // Gathered over all the records, since the standings are not up yet in the early ones.
        ended |= active(record, "/Canvas/EndGame");
    }
    EXPECT_TRUE(ended) << "the match did not reach its standings";
    const Json& again = r.at("main again");
    EXPECT_TRUE(active(again, "/Canvas/Main"));
    EXPECT_EQ(again["prefs"]["games"], 1);

    const std::vector<std::string> log = allLogLines(r);
    // Compares whole lines, so a message with anything added before or after it is not counted.
    const auto count = [&](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    const std::string noFill = "no test ad to fill this request";
    // A count of exactly one also shows that the failed load is not repeated and logged again
    // during the run.
    EXPECT_EQ(count("HandleInterstitialFailedToLoad event received with message: " + noFill), 1);
    EXPECT_EQ(count("HandleRewardBasedVideoFailedToLoad event received with message: " + noFill), 1);
    EXPECT_EQ(count("showintersitial"), 2) << "at the play tap and on the way back to the main screen";
    EXPECT_EQ(count("Reward based video ad is not ready yet"), 1) << "the third bomb asks for a video";
    // Searches for part of a line, so an opening of either kind of ad would be caught.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("Opened") != std::string::npos; }),
              0);
}

// Runs the unchanged main scene with the script from the assets. The labels looked up below must
// match those in that script, so renaming one there means changing it here.
TEST_F(AdRuns, TheDocumentedScriptShowsTheInterstitialTheRewardAndTheFailures) {
    const game_tests::HeadlessRun r =
        game_tests::runHeadless("--scene " + (sceneDir / "main.json").string() + " --script " +
                                    (sceneDir / "scripts" / "ads.json").string() + fixedRun,
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("lands on"), std::string::npos) << r.err;

    const Json& menu = r.at("main screen");
    const Json& up = r.at("interstitial up");
    const Json& closed = r.at("interstitial closed");
    // The game stands while the interstitial is up: a second of the script's frames after the
    // click's two, and not one of them a game frame. The ad closes 2 s after it came up.
    EXPECT_EQ(up["frame"].get<int>() - menu["frame"].get<int>(), 2);
    // time is game time: only the click's two frames, about 0.033 s, pass between these records,
    // although the script waited a second longer with the ad up.
    EXPECT_NEAR(up["time"].get<double>() - menu["time"].get<double>(), 2.0 / 60, 1e-3);
    // The 2 s the ad was up do not appear here either. What remains is about half a second of play
    // after it closed, give or take two frames.
    EXPECT_NEAR(closed["time"].get<double>() - up["time"].get<double>(), 0.5, 2.0 / 60);

    const Json& match = r.at("match");
    EXPECT_TRUE(match["fields"]["GameManagers.gameisStarted"].get<bool>());
    EXPECT_TRUE(active(match, "/Canvas/InGame/AddFollowers")) << "the offer while a video is ready";
    const Json& rewarded = r.at("rewarded");
    EXPECT_EQ(rewarded["fields"]["AdmobController.helpindex"], 1);
    EXPECT_EQ(rewarded["fields"]["GameManagers.addedforAd"], 5);
    // The crowd is compared with its size in the earlier match record, so the check holds for any
    // starting size: a crowd of 4 would have to be 9 after the reward.
    EXPECT_EQ(rewarded["fields"]["GameManagers.players[0].Agent.amount"].get<int>(),
              match["fields"]["GameManagers.players[0].Agent.amount"].get<int>() + 5);
    EXPECT_FALSE(active(rewarded, "/Canvas/InGame/AddFollowers")) << "once per match";

    const Json& noBombs = r.at("no bombs");
    EXPECT_EQ(noBombs["fields"]["GameManagers.currbombcount"], 0);
    // Running out of bombs is not enough for the offer to appear; with no video ready it stays
    // hidden.
    EXPECT_FALSE(active(noBombs, "/Canvas/InGame/Bombs/AdBomb"));
    const std::vector<std::string> log = allLogLines(r);
    // Only asks that the message occurs at least once, whereas the test above counts it exactly.
    EXPECT_NE(std::find(log.begin(), log.end(), "Reward based video ad is not ready yet"), log.end());
}

} // namespace
} // namespace throng
