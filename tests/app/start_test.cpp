// The one start-up of both front ends: the option set each reads, the defaults each front end
// fills in, the flags only one of them takes, and the trace writer both write through.

#include "app/demo_kinds.h"
#include "app/start.h"
#include "app/start_options.h"
#include "game/kinds.h"
#include "match/match_status.h"
#include "platform/ads/test_ad_network.h"
#include "platform/nav/navigation.h"
#include "platform/prefs/prefs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;

// Checks the way from a command line to a world that is ready to step. The first tests call the
// parser alone, through parse() for accepted options and refusal() for the reason of a rejection.
// The OpenWorld tests pass parsed options to openWorld, which fills a GameWorld and returns an
// empty string or the problem, and then look at the services, the match or the ads inside. The
// last test drives the trace writer directly.
StartOptions parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "throng");
    return parseStartOptions(int(arguments.size()), arguments.data());
}

// Turns a rejection into its message, so that accepted and refused command lines can be compared
// as strings. Only UsageError is caught; another exception escapes and fails the test.
std::string refusal(std::vector<const char*> arguments) {
    try {
        parse(std::move(arguments));
    } catch (const UsageError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(StartOptions, EachFrontEndFillsInItsOwnDefaults) {
    const StartOptions window = parse({});
    EXPECT_FALSE(window.headless);
    // Compares the file name alone, so the test does not depend on the folder the scene is found
    // in.
    EXPECT_EQ(window.scene.filename(), "main.json");
    EXPECT_TRUE(window.trace.empty());
    EXPECT_FALSE(window.memoryPrefs);

    // Plain headless has the player bot play a match of the game; a script or a scene of its own
    // runs instead, and the balance lab needs no --headless.
    const StartOptions headless = parse({"--headless"});
    EXPECT_TRUE(headless.botMatch);
    EXPECT_EQ(headless.scene.filename(), "main.json");
    EXPECT_FALSE(parse({"--headless", "--script", "s.json"}).botMatch);
    EXPECT_FALSE(parse({"--headless", "--scene", "a.json"}).botMatch);
    EXPECT_FALSE(parse({"--headless", "--city"}).botMatch);
    // Without --headless on the command line, the lab still has to come out headless, and without
    // the bot match that plain --headless would start.
    const StartOptions lab = parse({"--balance", "3", "--jobs", "2"});
    EXPECT_TRUE(lab.headless);
    EXPECT_FALSE(lab.botMatch);
    EXPECT_EQ(lab.balance, 3);
    EXPECT_EQ(lab.scene.filename(), "main.json");

    // The render figure is taken on the city demo unless a scene is named.
    EXPECT_TRUE(parse({"--bench-render"}).city);
    EXPECT_FALSE(parse({"--bench-render", "--scene", "a.json"}).city);
    EXPECT_FALSE(parse({"--bench-match"}).city);
}

TEST(StartOptions, ValuesReachTheirFields) {
    const StartOptions o =
        parse({"--headless", "--scene", "s.json", "--seed", "7", "--clock", "99", "--frames", "0",
               "--frame-time", "0.5", "--match-time", "20", "--trace", "t.jsonl", "--memory-prefs", "--log"});
    EXPECT_EQ(o.scene, "s.json");
    EXPECT_TRUE(o.script.empty()) << "a named scene runs without the demo's script";
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.clockTicks, 99);
    EXPECT_EQ(o.frames, 0);
    // One half has an exact binary form, so plain equality holds.
    EXPECT_EQ(o.frameSeconds, 0.5);
    EXPECT_EQ(o.matchSeconds, 20);
    EXPECT_EQ(o.trace, "t.jsonl");
    EXPECT_TRUE(o.memoryPrefs && o.logToStderr);
    EXPECT_EQ(parse({"--size", "300x400", "--mute"}).size, glm::ivec2(300, 400));
}

// A command line without the program name, and the full text it must be refused with.
struct Refusal {
    std::vector<const char*> arguments;
    const char* message;
};

TEST(StartOptions, ACommandLineThatCannotRunIsRefusedWithItsReason) {
    // The lower bound for --people depends on the scene: a match needs at least 1, the city demo
    // allows 0, and 16384 is one too many for both. --bot after --balance is refused with the
    // advice to drop --headless, since the lab counts as headless.
    const Refusal rows[] = {
        {{"--fast"}, "unknown option \"--fast\""},
        {{"--scene"}, "--scene needs a value"},
        {{"--people", "many"}, "--people expects a whole number of at least 0, found \"many\""},
        {{"--people", "16384"},
         "--people expects 1 to 16383 in a match: the navigation moves no more people at once"},
        {{"--city", "--people", "16384"},
         "--people expects 0 to 16383 in the city demo: the navigation moves no more people at once"},
        {{"--size", "10x400"}, "--size expects a whole number of at least 64, found \"10\""},
        {{"--size", "400"}, "--size expects WIDTHxHEIGHT, found \"400\""},
        {{"--headless", "--frame-time", "0"}, "--frame-time expects seconds from 0.0001 to 1, found \"0\""},
        {{"--headless", "--frames", "-1"}, "--frames expects a whole number of at least 0, found \"-1\""},
        {{"--frames", "0"}, "--frames 0 draws nothing; give at least 1"},
        {{"--script", "s.json"}, "--script runs with --headless only"},
        {{"--balance", "2", "--bot"}, "--bot needs the window; drop --headless"},
        {{"--balance", "0"}, "--balance expects a whole number of at least 1, found \"0\""},
        {{"--headless", "--screenshot", "a.png"}, "--screenshot needs the window; drop --headless"},
        {{"--city", "--gallery"}, "--scene, --city and --gallery each choose the scene; give one"},
        {{"--bench-match", "--city"}, "--bench-match plays a match of the game's scene, not a demo"},
        {{"--render-scale", "0.1"}, "--render-scale expects a number from 0.25 to 1, found \"0.1\""},
    };
    for (const Refusal& row : rows)
        EXPECT_EQ(refusal(row.arguments), row.message) << row.arguments.front();
    // The largest accepted value, next to the refused 16384 above, fixes the limit from both
    // sides.
    EXPECT_EQ(refusal({"--people", "16383"}), "(accepted)") << "the most people the navigation moves";
    EXPECT_EQ(refusal({"--city", "--people", "16383"}), "(accepted)");
}

TEST(StartOptions, HelpListsEveryFlagWithinAHundredColumns) {
    // The same --script without --headless is refused in the table above, so this shows that
    // --help is honoured before such combinations are checked.
    EXPECT_EQ(refusal({"--help", "--script", "s.json"}), "(accepted)")
        << "help is shown whatever else is given";
    const std::string usage = startUsage();
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 100u) << line;
    // Two blanks before the flag and one after it match an entry of the list, not a mention inside
    // a sentence or a longer flag with the same beginning.
    for (const char* flag :
         {"--headless", "--scene", "--script", "--trace", "--size", "--bench-match", "--mute"})
        EXPECT_NE(usage.find(std::string("  ") + flag + " "), std::string::npos) << flag;
}

// Gives each test the registered component kinds and an empty folder that is removed afterwards.
class OpenWorld : public ::testing::Test {
protected:
    // Runs before each test, so the registrations are repeated when several tests share a process.
    void SetUp() override {
        registerAllKinds();
        registerDemoKinds();
        // The process id keeps test programs running side by side out of each other's folder. What
        // an earlier process with the same id left behind is deleted first.
        dir = fs::temp_directory_path() / ("throng_start_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Options for a headless start on the gallery scene, with the test's own flags after them.
    StartOptions gallery(std::vector<const char*> more = {}) {
        more.insert(more.begin(), {"--headless", "--gallery"});
        return parse(more);
    }
    fs::path dir;
};

TEST_F(OpenWorld, ThePreferencesAndTheNavigationCacheShareTheDataFolder) {
    const std::string data = (dir / "data").string();
    GameWorld game;
    ASSERT_EQ(openWorld(gallery({"--data-dir", data.c_str(), "--seed", "3"}), game), "");
    EXPECT_EQ(game.dataDir, data);
    EXPECT_EQ(game.world.service<Navigation>().cacheFolder, dir / "data" / "navigation");
    ASSERT_NE(game.prefs, nullptr);
    // Both must be the same object, or the game and its components would read and write different
    // preferences.
    EXPECT_EQ(game.world.findService<Prefs>(), game.prefs);
    game.prefs->setInt("Level", 2);
    EXPECT_TRUE(fs::exists(dir / "data")) << "the preferences are on disk";

    GameWorld inMemory;
    // Opens the same data folder in which Level was just set to 2. Getting the default 0 back
    // shows that the stored value is not read.
    ASSERT_EQ(openWorld(gallery({"--data-dir", data.c_str(), "--memory-prefs"}), inMemory), "");
    EXPECT_TRUE(inMemory.world.service<Navigation>().cacheFolder.empty());
    EXPECT_EQ(inMemory.prefs->getInt("Level", 0), 0) << "memory preferences start empty";
}

TEST_F(OpenWorld, ProblemsStopTheStartWithOneMessage) {
    GameWorld game;
    // The folder "missing" is never created, so the trace file cannot be opened.
    const std::string trace = (dir / "missing" / "t.jsonl").string();
    EXPECT_EQ(openWorld(gallery({"--trace", trace.c_str()}), game), trace + ": cannot write the trace file");
    GameWorld demo;
    const std::string scene = THRONG_SOURCE_DIR "/assets/scenes/demo/demo.json";
    // Each start gets a GameWorld of its own. The parser accepts these flags; that the scene has
    // no match to time shows only when the world is opened.
    EXPECT_EQ(openWorld(parse({"--headless", "--scene", scene.c_str(), "--match-time", "5"}), demo),
              "--match-time: " + scene + " has no GameManagers to time");
}

// The match reads --match-time and --people when it sets itself up; without them the scene's own
// values hold: a 60 s clock and the match's own walkers.
TEST_F(OpenWorld, TheMatchTimeAndThePeopleReachTheMatchAsSettings) {
    struct Row {
        const char* name;
        std::vector<const char*> flags;
        float clock;
        int people; // leaders, members and walkers after a second on the main screen; 0: the scene's own
    } rows[] = {
        {"the scene's own", {}, 60, 0},
        {"a short match", {"--match-time", "7"}, 7, 0},
        {"a scale run", {"--people", "240"}, 60, 240},
        {"both", {"--match-time", "3600", "--people", "400"}, 3600, 400},
    };
    // Below zero means not measured yet. The first row fills it in, so the row without flags must
    // stay first.
    int scenesOwn = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same seed and clock in each row leave the flags under test as the only difference
        // between the counts.
        std::vector<const char*> flags{"--headless", "--memory-prefs", "--seed",
                                       "2",          "--clock",        "638712864000000000"};
        flags.insert(flags.end(), row.flags.begin(), row.flags.end());
        GameWorld game;
        ASSERT_EQ(openWorld(parse(flags), game), "");
        // Sixty steps of 1/60 s make one second.
        for (int i = 0; i < 60; ++i)
            game.world.step(1.0 / 60.0);
        const std::optional<MatchStatus> status = matchStatus(game.world);
        ASSERT_TRUE(status);
        // Still the full time after that second, so the match clock must not run down yet.
        EXPECT_EQ(status->secondsLeft, row.clock);
        std::vector<PersonStatus> people;
        matchPeople(game.world, people);
        // matchPeople lists the people without their leaders, so the two are added: with --people
        // 240 the sum has to be 240, not 240 plus the leaders.
        const int inPlay = int(people.size() + status->leaders);
        if (scenesOwn < 0) scenesOwn = inPlay;
        // A zero in the row compares with the first row's count, which shows that --match-time
        // alone leaves the number of people as it was.
        EXPECT_EQ(inPlay, row.people ? row.people : scenesOwn);
    }
    EXPECT_NE(scenesOwn, 240) << "the scene's own count cannot tell the scale run from it";
}

// --banner reaches the ad controller as a setting: the banner is asked for and on screen once
// it has loaded; without the flag the main scene shows none.
TEST_F(OpenWorld, TheBannerIsShownOnlyWhenAskedFor) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--banner" : "no --banner");
        // The short delay lets the ad load in time: 0.1 s is 6 steps, and the loop below takes 30.
        std::vector<const char*> flags{"--headless", "--memory-prefs", "--ad-delay", "0.1"};
        if (asked) flags.push_back("--banner");
        GameWorld game;
        ASSERT_EQ(openWorld(parse(flags), game), "");
        for (int i = 0; i < 30; ++i)
            game.world.step(1.0 / 60.0);
        ASSERT_NE(game.ads, nullptr);
        const auto banner = game.ads->banner();
        EXPECT_EQ(banner != nullptr, asked);
        // The null test comes first because without the flag there is no banner to ask.
        EXPECT_EQ(banner && banner->onScreen(), asked);
    }
}

TEST_F(OpenWorld, TraceLinesEscapeControlCharactersAndReplaceBrokenText) {
    const fs::path file = dir / "trace.jsonl";
    TraceWriter writer;
    ASSERT_TRUE(writer.open(file.string()));
    // Holds a tab, a control character and a byte that is not valid UTF-8, which the JSON
    // library's default output would refuse with an exception.
    writer.write(TraceLine{{"name", "tab\there\x01"}, {"bad", "\xff"}});
    writer.write(TraceLine{{"n", 2}});
    // The writer is still open here, so each line has to reach the file as it is written and not
    // only on closing.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The broken byte comes out as U+FFFD, the three bytes EF BF BD. The keys keep the order they
    // were given in, "name" before "bad", where sorting would swap them.
    EXPECT_EQ(text.str(), "{\"name\":\"tab\\there\\u0001\",\"bad\":\"\xEF\xBF\xBD\"}\n{\"n\":2}\n");
}

} // namespace
} // namespace throng
