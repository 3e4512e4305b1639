// The real `throng` binary plays the main scene headless with the scripts in
// assets/scenes/main/scripts: a whole match to time-up and a second one after it, the player's own
// elimination, the last rival's elimination and the character screen. Each test reads the trace
// the run writes. The elimination runs use the main scene with a few values changed (two leaders
// side by side), so the fixtures follow the scene as it evolves.

#include "headless_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using SceneJson = nlohmann::ordered_json; // keeps the order components are attached in

const fs::path sceneDir = THRONG_SOURCE_DIR "/assets/scenes/main";
const fs::path mainScene = sceneDir / "main.json";
const fs::path scripts = sceneDir / "scripts";
const std::string fixedRun = " --seed 7 --clock 638712864000000000 --memory-prefs";

// The statistics among the preferences: the one-shot hints' keys are the hints' own business.
Json statistics(const Json& prefs) {
    Json out = Json::object();
    for (auto it = prefs.begin(); it != prefs.end(); ++it)
        if (it.key().rfind("tutorial", 0) != 0) out[it.key()] = it.value();
    return out;
}

// Where the scripts look for leaders: the player's character, the two special rivals (either may
// be drawn twice) and the ordinary rivals.
const std::vector<std::string> leaderPaths = {
    "/Players/Runner",      "/Players/Brute[0]", "/Players/Brute[1]", "/Players/Sprinter[0]",
    "/Players/Sprinter[1]", "/Players/Rival[0]", "/Players/Rival[1]", "/Players/Rival[2]",
    "/Players/Rival[3]",    "/Players/Rival[4]", "/Players/Rival[5]", "/Players/Rival[6]"};
const std::string clock = "/Canvas/InGame/Clock";

using game_tests::readFile;

// --- Reading trace lines; a missing entry reads as absent rather than failing inside the JSON.

const Json* entry(const Json& record, const char* group, const std::string& key) {
    const auto g = record.find(group);
    if (g == record.end()) return nullptr;
    const auto e = g->find(key);
    return e == g->end() || e->is_null() ? nullptr : &*e;
}

std::optional<std::string> text(const Json& record, const std::string& path) {
    const Json* t = entry(record, "texts", path);
    return t ? std::optional<std::string>(t->at("text").get<std::string>()) : std::nullopt;
}

Json textColor(const Json& record, const std::string& path) {
    const Json* t = entry(record, "texts", path);
    return t ? t->at("color") : Json();
}

// A recorded object's entry, or none when it is gone. Asking after an object the record did not
// list is the test's own mistake and fails, so a check of it cannot pass blind.
const Json* recordedObject(const Json& record, const std::string& path) {
    const auto objects = record.find("objects");
    if (objects == record.end() || !objects->contains(path)) {
        ADD_FAILURE() << path << " is not among the objects the record \"" << record.value("label", "")
                      << "\" lists";
        return nullptr;
    }
    return entry(record, "objects", path);
}

// Whether a recorded object is active; one that is gone reads as inactive.
bool active(const Json& record, const std::string& path) {
    const Json* o = recordedObject(record, path);
    return o && o->at("active").get<bool>();
}

bool exists(const Json& record, const std::string& path) {
    return recordedObject(record, path) != nullptr;
}

std::array<double, 3> position(const Json& record, const std::string& path) {
    const Json* o = entry(record, "objects", path);
    if (!o) return {NAN, NAN, NAN};
    const Json& p = o->at("position");
    return {p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
}

Json field(const Json& record, const std::string& reference) {
    const Json* f = entry(record, "fields", reference);
    return f ? *f : Json();
}

std::vector<std::string> logLines(const Json& record) {
    return record.contains("log") ? record["log"].get<std::vector<std::string>>()
                                  : std::vector<std::string>{};
}

// The clock text "mm:ss" as seconds.
int clockSeconds(const Json& record) {
    const std::string shown = text(record, clock).value_or("");
    if (shown.size() != 5 || shown[2] != ':') return -1;
    return std::stoi(shown.substr(0, 2)) * 60 + std::stoi(shown.substr(3, 2));
}

struct Leader {
    std::string path;
    std::string name;
    int amount = -1; // from its label; -1 when no label shows this name
    bool crowned = false;
};

// The leaders a match record saw, each with the crowd size its label shows.
std::vector<Leader> leadersOf(const Json& record) {
    std::map<std::string, int> labelled;
    for (int i = 0; i < 9; ++i) {
        const std::string label = "/Canvas/Labels/CrowdLabel[" + std::to_string(i) + "]/";
        const auto name = text(record, label + "Name");
        const auto amount = text(record, label + "Amount");
        if (name && amount && !name->empty()) labelled[*name] = std::stoi(*amount);
    }
    std::vector<Leader> out;
    for (const std::string& path : leaderPaths) {
        const Json name = field(record, path + ":Agent.myname");
        if (!name.is_string()) continue;
        Leader leader{path, name.get<std::string>()};
        if (auto it = labelled.find(leader.name); it != labelled.end()) leader.amount = it->second;
        leader.crowned = active(record, path + "/crown");
        out.push_back(leader);
    }
    return out;
}

const Leader* player(const std::vector<Leader>& leaders) {
    for (const Leader& l : leaders)
        if (l.path == "/Players/Runner") return &l;
    return nullptr;
}

class MatchRun : public ::testing::Test {
protected:
    using Run = game_tests::HeadlessRun;

    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("throng_match_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Run run(const fs::path& scene, const std::string& script) {
        return game_tests::runHeadless(
            "--scene " + scene.string() + " --script " + (scripts / script).string() + fixedRun, dir);
    }

    // --- Fixtures: the main scene with a few values changed.

    static SceneJson loadMainScene() {
        return SceneJson::parse(readFile(mainScene), nullptr, true, /*ignore_comments=*/true);
    }

    static SceneJson& named(SceneJson& list, const std::string& name) {
        for (SceneJson& e : list)
            if (e.value("name", "") == name) return e;
        throw std::runtime_error("the main scene has no entry \"" + name + "\"");
    }

    // Only the player and one rival, the rival's marker at `rivalAt`.
    static void twoLeaders(SceneJson& scene, const Json& rivalAt) {
        named(scene["objects"], "Spawns")["children"].push_back({{"name", "Spawn"}, {"position", rivalAt}});
        named(scene["objects"], "Match")["components"]["GameManagers"]["playersSpawnPos"] = {
            "/Spawns/Spawn[0]", "/Spawns/Spawn[9]"};
    }

    // The player's leader at the jog the scripted drives were laid out for, so the drive keeps
    // to the streets it was written along whatever speed the scene gives the leader.
    static void scriptedJog(SceneJson& scene) {
        named(scene["templates"], "Runner")["components"]["Agent"]["speed"] = 6;
    }

    // Walkers that stand still where they are put, outside the walker list (the match set-up
    // clears only its own).
    static void bystanders(SceneJson& scene, const std::vector<Json>& points) {
        SceneJson group = {{"name", "Bystanders"}, {"children", SceneJson::array()}};
        for (const Json& p : points)
            group["children"].push_back({{"template", "@Walker"},
                                         {"name", "Bystander"},
                                         {"position", p},
                                         {"overrides", {{"NavAgent", {{"speed", 0}}}}}});
        scene["objects"].push_back(group);
    }

    fs::path writeScene(const SceneJson& scene) {
        const fs::path file = dir / "fixture.json";
        std::ofstream(file, std::ios::binary) << scene.dump(1);
        return file;
    }

    // The runner notes a click that lands on something other than its target.
    static void expectEveryClickLanded(const Run& r) {
        EXPECT_EQ(r.err.find("lands on"), std::string::npos) << r.err;
    }

    fs::path dir;
};

TEST_F(MatchRun, MainSceneLoadsWithoutComplaints) {
    const std::string command = THRONG_EXE " --headless --scene " + mainScene.string() +
                                " --frames 10 --log" + fixedRun + " >/dev/null 2>" + (dir / "err").string();
    const int status = std::system(command.c_str());
    const std::string err = readFile(dir / "err");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    EXPECT_NE(err.find("ran 10 frames"), std::string::npos) << err;
}

TEST_F(MatchRun, TimeUpCountsDownThroughTheMatchToTheStandingsAndASecondMatchStartsClean) {
    SceneJson scene = loadMainScene();
    scriptedJog(scene);
    const Run r = run(writeScene(scene), "time_up.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectEveryClickLanded(r);
    for (const Json& record : r.trace)
        for (const std::string& line : logLines(record))
            EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;

    // The main screen: the match is set up, its leaders wait.
    const Json& menu = r.at("main screen");
    EXPECT_TRUE(active(menu, "/Canvas/Main"));
    EXPECT_FALSE(active(menu, "/Canvas/InGame"));
    EXPECT_FALSE(active(menu, "/Canvas/Labels"));
    EXPECT_EQ(text(menu, "/Canvas/Main/Header/Best/Value"), "x0");
    EXPECT_EQ(text(menu, "/Canvas/Main/Header/Level/Value"), "0/20");
    EXPECT_EQ(text(menu, "/Canvas/Main/Name/Text"), "Player");
    const int leaderCount = menu["tags"]["Player"].get<int>();
    EXPECT_GE(leaderCount, 4);
    EXPECT_LE(leaderCount, 9);
    EXPECT_GE(menu["tags"]["Npc"].get<int>(), 100); // the first walkers and every starting crowd

    const Json& preMatch = r.at("pre-match");
    EXPECT_TRUE(active(preMatch, "/Canvas/PreGame"));
    EXPECT_FALSE(active(preMatch, "/Canvas/Main"));
    EXPECT_FALSE(active(preMatch, "/Canvas/InGame"));

    const Json& started = r.at("started");
    EXPECT_TRUE(active(started, "/Canvas/InGame"));
    EXPECT_TRUE(active(started, "/Canvas/Labels"));
    // The pre-match screen stays under the running match; only its touch dialog closes.
    EXPECT_TRUE(active(started, "/Canvas/PreGame"));
    EXPECT_FALSE(active(r.at("5 s"), "/Canvas/PreGame/TouchDialog"));
    EXPECT_EQ(text(started, clock), "00:59");
    EXPECT_EQ(textColor(started, clock), Json({1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(text(started, "/Canvas/InGame/Bombs/Bomb/Count"), "2");
    EXPECT_EQ(text(started, "/Canvas/InGame/Kills/Count"), "0");
    // A 60 s match never shows the 60 s warning: the first tick is already below 60.
    EXPECT_FALSE(active(started, "/Canvas/InGame/LowTime"));
    EXPECT_EQ(text(started, "/Canvas/InGame/LowTime/Value"), "");

    // The follow camera's height over a leader alone: the scene's offsetY and one unit more.
    const double followHeight =
        named(scene["objects"], "MainCamera")["components"]["CameraFollow"].value("offsetY", 5.0) + 1;

    // Every record of the running match.
    std::vector<const Json*> running = {&started};
    for (int s = 5; s <= 55; s += 5)
        running.push_back(&r.at(std::to_string(s) + " s"));
    running.push_back(&r.at("last second"));
    double earliestStart = 1e9, latestStart = -1e9;
    std::string previousKing;
    int kingChanges = 0;
    bool someCrowdShrank = false;
    std::map<std::string, int> lastAmount;
    for (const Json* record : running) {
        SCOPED_TRACE(record->value("label", ""));
        // The clock shows floor(60 - elapsed): seconds shown plus game time stay within one second.
        const int shown = clockSeconds(*record);
        ASSERT_GE(shown, 0) << text(*record, clock).value_or("none");
        earliestStart = std::min(earliestStart, shown + record->at("time").get<double>());
        latestStart = std::max(latestStart, shown + record->at("time").get<double>());
        EXPECT_EQ(record->at("timeScale"), 1.0);

        const std::vector<Leader> leaders = leadersOf(*record);
        EXPECT_EQ(int(leaders.size()), leaderCount);
        EXPECT_EQ(record->at("tags")["Player"], leaderCount);
        int people = 0, largest = 0;
        std::string king;
        for (const Leader& l : leaders) {
            EXPECT_GE(l.amount, 1) << l.path << " (" << l.name << ") has no label";
            people += l.amount - 1;
            largest = std::max(largest, l.amount);
            if (l.crowned) {
                EXPECT_TRUE(king.empty()) << "a second crown on " << l.path;
                king = l.path;
            }
            if (auto it = lastAmount.find(l.path); it != lastAmount.end() && l.amount < it->second)
                someCrowdShrank = true;
            lastAmount[l.path] = l.amount;
        }
        // The crown sits on a leader of the largest crowd.
        for (const Leader& l : leaders) {
            if (l.path == king) {
                EXPECT_EQ(l.amount, largest) << king;
            }
        }
        EXPECT_FALSE(king.empty());
        if (!previousKing.empty() && king != previousKing) ++kingChanges;
        previousKing = king;

        // Every person who is not a member is a walker: 100 at the set-up, then one more a frame
        // up to 170, which later frames keep up as crowds take them.
        const int walkers = record->at("tags")["Npc"].get<int>() - people;
        EXPECT_LE(walkers, 170);
        EXPECT_GE(walkers, record == &started ? 100 : 166);

        // The camera trails the player's leader from above and behind, rising with the crowd.
        const Leader* own = player(leaders);
        ASSERT_NE(own, nullptr);
        const auto leader = position(*record, "/Players/Runner");
        const auto camera = position(*record, "/MainCamera");
        EXPECT_NEAR(camera[0], leader[0], 3.0);
        EXPECT_LT(camera[2], leader[2] - 3.0);
        EXPECT_GT(camera[1], followHeight);
        EXPECT_LT(camera[1], followHeight + own->amount / 40.0 + 0.05);
    }
    EXPECT_LT(latestStart - earliestStart, 1.0);
    EXPECT_GE(kingChanges, 1) << "the crown never moved";
    EXPECT_TRUE(someCrowdShrank) << "no crowd ever lost people";

    // The low-time warning: only the 30 s one, shown in red around the 30 s mark.
    EXPECT_FALSE(active(r.at("25 s"), "/Canvas/InGame/LowTime"));
    const Json& thirty = r.at("30 s");
    EXPECT_TRUE(active(thirty, "/Canvas/InGame/LowTime"));
    EXPECT_EQ(text(thirty, "/Canvas/InGame/LowTime/Value"), "30s");
    EXPECT_EQ(textColor(thirty, "/Canvas/InGame/LowTime/Value"), Json({1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(textColor(thirty, clock), Json({1.0, 0.0, 0.0, 1.0}));
    int warnings = 0;
    for (const Json& record : r.trace) {
        const std::vector<std::string> lines = logLines(record);
        warnings += int(std::count(lines.begin(), lines.end(), "show30"));
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(text(r.at("last second"), clock), "00:01");

    // The bomb: thrown from above the leader, lands a few units on, goes off 5 s after the throw.
    const Json& thrown = r.at("bomb thrown");
    EXPECT_EQ(text(thrown, "/Canvas/InGame/Bombs/Bomb/Count"), "1");
    const auto from = position(thrown, "/Bomb");
    EXPECT_GT(from[1], 1.5);
    const Json& landed = r.at("bomb landed");
    const auto to = position(landed, "/Bomb");
    EXPECT_LT(to[1], 0.1);
    const double flight = std::hypot(to[0] - from[0], to[2] - from[2]);
    EXPECT_GT(flight, 3.0);
    EXPECT_LT(flight, 8.0);
    EXPECT_FALSE(active(landed, "/Bomb/Explosion"));
    EXPECT_TRUE(active(r.at("bomb gone off"), "/Bomb/Explosion"));

    // Time-up: the standings, best crowd first, the player's row marked.
    const Json& after = r.at("after time-up");
    EXPECT_EQ(text(after, clock), "00:00");
    const std::vector<Leader> finalLeaders = leadersOf(r.at("last second"));
    const Json& standings = r.at("standings");
    EXPECT_TRUE(active(standings, "/Canvas/EndGame"));
    EXPECT_FALSE(active(standings, "/Canvas/InGame"));
    EXPECT_FALSE(active(standings, "/Canvas/Labels"));
    const char* ordinals[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};
    int previousCount = 1 << 30, playerCount = -1;
    std::vector<std::string> rowNames;
    for (int i = 0; i < 9; ++i) {
        const std::string row = "/Canvas/EndGame/Rows/Row[" + std::to_string(i) + "]";
        SCOPED_TRACE(row);
        ASSERT_TRUE(exists(standings, row));
        if (i >= leaderCount) {
            EXPECT_FALSE(active(standings, row));
            continue;
        }
        ASSERT_TRUE(active(standings, row));
        EXPECT_FALSE(active(standings, row + "/Eliminated"));
        EXPECT_EQ(text(standings, row + "/Rank"), ordinals[i]);
        const std::string count = text(standings, row + "/Count").value_or("");
        ASSERT_EQ(count.rfind("x", 0), 0u) << count;
        const int amount = std::stoi(count.substr(1));
        EXPECT_LE(amount, previousCount);
        previousCount = amount;
        const std::string name = text(standings, row + "/Name").value_or("");
        rowNames.push_back(name);
        const bool isPlayer = name == "Player";
        if (isPlayer) playerCount = amount;
        EXPECT_EQ(field(standings, row + ":Image.color"),
                  isPlayer ? Json({1.0, 0.0, 0.0, 1.0}) : Json({1.0, 1.0, 1.0, 1.0}));
    }
    std::vector<std::string> leaderNames;
    for (const Leader& l : finalLeaders)
        leaderNames.push_back(l.name);
    std::sort(rowNames.begin(), rowNames.end());
    std::sort(leaderNames.begin(), leaderNames.end());
    EXPECT_EQ(rowNames, leaderNames);

    // The player's crowd grew from the leader alone; the statistics keep this match.
    ASSERT_NE(player(finalLeaders), nullptr);
    EXPECT_EQ(player(leadersOf(started))->amount, 1);
    EXPECT_GT(playerCount, 1);
    EXPECT_GE(playerCount, player(finalLeaders)->amount);
    const Json& prefs = standings["prefs"];
    EXPECT_EQ(prefs["games"], 1);
    EXPECT_EQ(prefs["best"], playerCount);
    EXPECT_EQ(prefs["totalscore"], playerCount);
    EXPECT_GE(prefs.value("tome", 0) + prefs.value("tomeanother", 0), playerCount - 1);
    const auto cameraAtEnd = position(after, "/MainCamera");
    EXPECT_GT(cameraAtEnd[1], position(started, "/MainCamera")[1]);

    // Back on the main screen the best score shows, and a second match starts from scratch.
    const Json& again = r.at("main screen again");
    EXPECT_TRUE(active(again, "/Canvas/Main"));
    EXPECT_FALSE(active(again, "/Canvas/EndGame"));
    EXPECT_EQ(text(again, "/Canvas/Main/Header/Best/Value"), "x" + std::to_string(playerCount));
    const Json& second = r.at("second match");
    EXPECT_EQ(text(second, clock), "00:59");
    EXPECT_EQ(textColor(second, clock), Json({1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(text(second, "/Canvas/InGame/Kills/Count"), "0");
    EXPECT_EQ(text(second, "/Canvas/InGame/Bombs/Bomb/Count"), "2");
    EXPECT_FALSE(active(second, "/Canvas/InGame/LowTime"));
    EXPECT_FALSE(active(second, "/Canvas/EndGame"));
    const std::vector<Leader> secondLeaders = leadersOf(second);
    EXPECT_EQ(int(secondLeaders.size()), second["tags"]["Player"].get<int>());
    for (const Leader& l : secondLeaders)
        EXPECT_GE(l.amount, 1) << l.path << " has no label";
    ASSERT_NE(player(secondLeaders), nullptr);
    EXPECT_LE(player(secondLeaders)->amount, 3); // level 0: the leader alone, plus what it met at once
    EXPECT_EQ(text(r.at("second match 5 s"), clock), "00:54");
}

TEST_F(MatchRun, TakingTheLastRivalPlaysTheEliminationShotOverTheStandings) {
    // A lone rival (its crowd takes nobody) 1.5 units ahead of the player's leader.
    SceneJson scene = loadMainScene();
    twoLeaders(scene, {100, 0, 101.5});
    for (const char* special : {"Brute", "Sprinter"})
        named(scene["templates"], special)["overrides"]["Agent"]["npcPrefab"] = nullptr;
    const Run r = run(writeScene(scene), "last_rival.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectEveryClickLanded(r);

    const Json& menu = r.at("main screen");
    EXPECT_EQ(text(menu, "/Canvas/Main/Header/Level/Value"), "5/20");
    EXPECT_EQ(field(menu, "/Canvas/Main/Header/Level/Bar/Fill:Image.fillAmount"), 0.25);
    EXPECT_EQ(menu["tags"]["Player"], 2);

    // Frame by frame: the rival stands there until the first frame of the match takes it.
    std::string rival, rivalName;
    const Json* taken = nullptr;
    for (const Json* record : r.labelled("frame ")) {
        for (const char* path : {"/Players/Brute", "/Players/Sprinter"})
            if (exists(*record, path))
                rival = path, rivalName = field(*record, rival + ":Agent.myname").get<std::string>();
        if (!taken && record->at("tags")["Player"] == 1) taken = record;
        if (!taken) {
            EXPECT_EQ(record->at("timeScale"), 1.0);
            EXPECT_EQ(text(*record, clock), "01:00");
        }
    }
    ASSERT_NE(taken, nullptr) << "the rival was never taken";
    ASSERT_FALSE(rivalName.empty());
    EXPECT_EQ(text(*taken, clock), "00:59");
    EXPECT_EQ(text(*taken, "/Canvas/InGame/Kills/Count"), "1");
    EXPECT_TRUE(active(*taken, "/Canvas/InGame/KilledDialog"));
    EXPECT_EQ(text(*taken, "/Canvas/InGame/KilledDialog/Value"), rivalName);
    EXPECT_EQ(text(*taken, "/Canvas/Labels/CrowdLabel[0]/Amount"), "6");
    EXPECT_EQ((*taken)["timeScale"], 0.5);

    // The shot: slow motion while the lens closes to about 30 degrees and opens back to 60.
    double narrowest = 60;
    bool backToNormal = false;
    for (const Json* record : r.labelled("shot ")) {
        const double fov = field(*record, "/MainCamera:Camera.fieldOfView").get<double>();
        narrowest = std::min(narrowest, fov);
        if (record->at("timeScale") == 1.0) {
            backToNormal = true;
            EXPECT_EQ(fov, 60.0);
        } else {
            EXPECT_FALSE(backToNormal) << "slow motion again after the shot ended";
            EXPECT_EQ(record->at("timeScale"), 0.5);
        }
    }
    EXPECT_LT(narrowest, 32.0);
    EXPECT_TRUE(backToNormal);

    // No rival left: the standings, the player first, the eliminated rival marked.
    const Json& standings = r.at("standings");
    EXPECT_TRUE(active(standings, "/Canvas/EndGame"));
    EXPECT_FALSE(active(standings, "/Canvas/EndKilled"));
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[0]/Rank"), "1st");
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[0]/Name"), "Player");
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[0]/Count"), "x6");
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[0]/Kills"), "1");
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[1]/Name"), rivalName);
    EXPECT_EQ(text(standings, "/Canvas/EndGame/Rows/Row[1]/Count"), "x0");
    EXPECT_TRUE(active(standings, "/Canvas/EndGame/Rows/Row[1]/Eliminated"));
    EXPECT_FALSE(active(standings, "/Canvas/EndGame/Rows/Row[1]/Rank"));
    EXPECT_FALSE(active(standings, "/Canvas/EndGame/Rows/Row[2]"));
    EXPECT_EQ(statistics(standings["prefs"]),
              Json({{"best", 6}, {"games", 1}, {"kills", 1}, {"totalscore", 506}}));
}

TEST_F(MatchRun, OwnEliminationNamesTheRivalAndCountsTheMatch) {
    // The fresh player's lone leader, with a rival 1.5 units behind it and three bystanders
    // beyond the rival, out of the player's reach.
    SceneJson scene = loadMainScene();
    twoLeaders(scene, {100, 0, 98.5});
    bystanders(scene, {{99.6, 0, 96.8}, {100, 0, 96.8}, {100.4, 0, 96.8}});
    const Run r = run(writeScene(scene), "own_elimination.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectEveryClickLanded(r);

    const Json* eliminated = nullptr;
    std::string rivalName;
    for (const Json* record : r.labelled("frame ")) {
        for (const char* path : {"/Players/Brute", "/Players/Sprinter"})
            if (field(*record, std::string(path) + ":Agent.myname").is_string())
                rivalName = field(*record, std::string(path) + ":Agent.myname").get<std::string>();
        if (!eliminated && active(*record, "/Canvas/EndKilled")) eliminated = record;
        if (!eliminated) {
            EXPECT_EQ(text(*record, clock), "01:00");
        }
    }
    ASSERT_NE(eliminated, nullptr) << "the player's leader was never taken";
    EXPECT_EQ(text(*eliminated, clock), "00:59");
    EXPECT_EQ((*eliminated)["timeScale"], 1.0); // no elimination shot for the player's own end

    const Json& end = r.at("eliminated");
    EXPECT_TRUE(active(end, "/Canvas/EndKilled"));
    EXPECT_FALSE(active(end, "/Canvas/EndGame"));
    EXPECT_FALSE(active(end, "/Canvas/Labels"));
    EXPECT_EQ(text(end, "/Canvas/EndKilled/Title"), "GameOver");
    ASSERT_FALSE(rivalName.empty());
    EXPECT_EQ(text(end, "/Canvas/EndKilled/KilledBy"), rivalName);
    // The score is the crowd the player had when taken: the leader alone.
    EXPECT_EQ(statistics(end["prefs"]), Json({{"best", 1}, {"games", 1}, {"totalscore", 1}}));

    const Json& again = r.at("main screen again");
    EXPECT_TRUE(active(again, "/Canvas/Main"));
    EXPECT_FALSE(active(again, "/Canvas/EndKilled"));
    EXPECT_EQ(text(again, "/Canvas/Main/Header/Best/Value"), "x1");
}

TEST_F(MatchRun, NameFieldAndCharacterScreenStoreTheChoicesAndTheFirstRecruitUnlocksTheNext) {
    // Three walkers standing in the player's path, so the first recruits come at once.
    SceneJson scene = loadMainScene();
    bystanders(scene, {{100, 0, 103}, {100, 0, 104}, {100, 0, 105}});
    const Run r = run(writeScene(scene), "characters.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectEveryClickLanded(r);
    const std::string rows = "/Canvas/CharactersPanel/List/CharRow";
    const std::string lockInfo = "/Canvas/CharactersPanel/LockInfo";

    // The name field stores a name of three letters or more; a shorter one is left alone.
    EXPECT_EQ(field(r.at("two letters"), "/Canvas/Main/Name:TextInput.text"), "Al");
    EXPECT_EQ(r.at("two letters")["prefs"]["name"], nullptr);
    EXPECT_EQ(field(r.at("three letters"), "/Canvas/Main/Name:TextInput.text"), "Ann");
    EXPECT_EQ(r.at("three letters")["prefs"]["name"], "Ann");

    // Five games and 99 recruits: the first two characters are open, the rest locked.
    const Json& opened = r.at("opened");
    EXPECT_EQ(opened["kinds"]["charRow"], 6);
    EXPECT_FALSE(active(opened, "/Canvas/Main/Header"));
    EXPECT_FALSE(active(opened, "/Players/Runner"));
    EXPECT_TRUE(active(opened, "/RunnerPreview"));
    EXPECT_TRUE(active(opened, "/Canvas/CharactersPanel/Select"));
    EXPECT_FALSE(active(opened, lockInfo));
    const bool locked[] = {false, false, true, true, true, true};
    for (int i = 0; i < 6; ++i) {
        const std::string row = rows + "[" + std::to_string(i) + "]";
        EXPECT_EQ(active(opened, row + "/Lock"), locked[i]) << row;
        const Json avatar = field(opened, row + "/Avatar:Image.sprite");
        EXPECT_TRUE(avatar.is_string() &&
                    avatar.get<std::string>().rfind("avatar" + std::to_string(i + 1) + "-", 0) == 0)
            << row << ": " << avatar;
    }

    const Json& lockedRow = r.at("locked row");
    EXPECT_TRUE(active(lockedRow, "/ShepherdPreview"));
    EXPECT_FALSE(exists(lockedRow, "/RunnerPreview"));
    EXPECT_TRUE(active(lockedRow, lockInfo));
    EXPECT_FALSE(active(lockedRow, "/Canvas/CharactersPanel/Select"));
    EXPECT_EQ(text(lockedRow, lockInfo + "/Count"), "99/<color=yellow>100</color>");
    EXPECT_EQ(text(lockedRow, lockInfo + "/Description"), "Convert <color=yellow>100</color>/ characters");
    EXPECT_EQ(field(lockedRow, lockInfo + "/Bar/Fill:Image.fillAmount"), 0.99);

    const Json& unlockedRow = r.at("unlocked row");
    EXPECT_TRUE(active(unlockedRow, "/ScoutPreview"));
    EXPECT_FALSE(active(unlockedRow, lockInfo));
    EXPECT_TRUE(active(unlockedRow, "/Canvas/CharactersPanel/Select"));

    // Confirmed: the Scout leads from the player's marker, and the choice is stored.
    const Json& confirmed = r.at("confirmed");
    EXPECT_FALSE(active(confirmed, "/Canvas/CharactersPanel"));
    EXPECT_TRUE(active(confirmed, "/Canvas/Main/Header"));
    EXPECT_FALSE(exists(confirmed, "/Players/Runner"));
    EXPECT_TRUE(active(confirmed, "/Players/Scout"));
    EXPECT_EQ(position(confirmed, "/Players/Scout"), (std::array<double, 3>{100, 0, 100}));
    EXPECT_FALSE(exists(confirmed, "/ScoutPreview"));
    EXPECT_EQ(confirmed["prefs"]["selectedchar"], 1);

    // Opened again it previews the stored choice; closed without confirming, nothing changes.
    EXPECT_TRUE(active(r.at("reopened"), "/ScoutPreview"));
    EXPECT_FALSE(active(r.at("reopened"), "/Players/Scout"));
    const Json& closed = r.at("closed");
    EXPECT_FALSE(active(closed, "/Canvas/CharactersPanel"));
    EXPECT_TRUE(active(closed, "/Players/Scout"));
    EXPECT_FALSE(exists(closed, "/ScoutPreview"));
    EXPECT_EQ(closed["prefs"]["selectedchar"], 1);

    // In the match the 100th recruit unlocks the Shepherd, announced with its avatar.
    bool announced = false;
    for (const Json* record : r.labelled("match ")) {
        EXPECT_EQ(field(*record, "/Players/Scout:Agent.myname"),
                  "Ann"); // the confirmed character takes the stored name
        const int tome = record->at("prefs").value("tome", 0);
        EXPECT_EQ(active(*record, "/Canvas/UnlockDialog"), tome >= 100) << record->at("label");
        if (tome >= 100) {
            announced = true;
            EXPECT_EQ(field(*record, "/Canvas/UnlockDialog/Picture:Image.sprite"), "avatar3-f2c94c");
        }
    }
    EXPECT_TRUE(announced);
}

} // namespace
} // namespace throng
