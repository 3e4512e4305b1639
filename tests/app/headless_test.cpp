// The real `throng` binary run headless: the bundled demo scene and script give the trace a
// player would see, the same run gives the same bytes, and bad input stops with one message.

#include "support/command_run.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Starts the built executable as a child process and compares its exit code, standard output,
// standard error and trace with what is expected. A test puts its own scene or script into the
// fixture's temp folder with write(), starts the program through run(), and turns a trace into
// JSON records with lines(). The named tests follow whole runs of the demo and the main scene. The
// RunCase rows feed one parameterised test, for runs described fully by a scene, a script, flags
// and the expected message.
const std::string demoDir = THRONG_SOURCE_DIR "/assets/scenes/demo/";
// Starts with a space so that it can be appended straight to a command line. Fixing the seed, the
// clock and the preferences keeps chance, the time of day and earlier runs out of the trace, which
// the byte comparison depends on.
const std::string fixedRun = " --seed 7 --clock 638712864000000000 --memory-prefs";

using testing_support::readFile;

// GoogleTest builds a new fixture object for each test, so each has its own TempDir and fixed file
// names such as scene.json can be used again.
class Headless : public ::testing::Test {
protected:
    using Run = testing_support::CommandRun;

    fs::path write(const std::string& name, const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program is started to read it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    // `env` goes before the command, e.g. "env -u DISPLAY".
    Run run(const std::string& arguments, const std::string& env = "") {
        // The literals on both sides of THRONG_EXE join it at compile time, so the macro has to be
        // a string literal. An empty env just leaves a space at the front of the command.
        return testing_support::runCommand(env + " " THRONG_EXE " " + arguments, dir);
    }

    static std::vector<Json> lines(const std::string& trace) {
        std::vector<Json> out;
        std::istringstream in(trace);
        // getline gives no extra empty line after a final newline, so the vector holds exactly the
        // records. An empty line in between or a broken record makes parse throw, which fails the
        // test.
        for (std::string line; std::getline(in, line);)
            out.push_back(Json::parse(line));
        return out;
    }

    // Must stay declared before dir: members are initialised in declaration order, and dir takes
    // its value from scratch_.
    testing_support::TempDir scratch_{"throng-headless"};
    const fs::path dir = scratch_.path();
};

TEST_F(Headless, DemoClicksCountIntoTheLabelAndTheCheerFollowsHalfASecondLater) {
    const Run r = run("--headless --scene " + demoDir + "demo.json --script " + demoDir +
                      "demo_script.json --trace " + (dir / "trace.jsonl").string() + fixedRun);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto trace = lines(readFile(dir / "trace.jsonl"));
    // An ASSERT rather than an EXPECT, because the checks below index records 0 to 4.
    ASSERT_EQ(trace.size(), 5u) << readFile(dir / "trace.jsonl");

    EXPECT_EQ(trace[0]["frame"], 1);
    EXPECT_EQ(trace[0]["fields"]["ClickCounter.clicks"], 0);
    EXPECT_EQ(trace[0]["texts"]["/Canvas/Clicks"]["text"], "Clicks: 0");

    // Press in frame 2, release (the click) in frame 3.
    EXPECT_EQ(trace[1]["frame"], 3);
    EXPECT_EQ(trace[1]["fields"]["ClickCounter.clicks"], 1);
    EXPECT_EQ(trace[1]["texts"]["/Canvas/Clicks"]["text"], "Clicks: 1");
    EXPECT_EQ(trace[1]["tags"]["Confetti"], 1);

    // JSON numbers are compared without a tolerance, so the trace has to print each channel in a
    // form that parses to the same double as the literal. A float 0.2 widened and printed as
    // 0.20000000298 would fail here.
    const Json plain = {0.2, 0.2, 0.2, 1.0};
    const Json cheer = {0.9, 0.6, 0.1, 1.0};
    // Records 2 and 3 are neighbouring frames and pin the cheer to one of them: in frame 31 the
    // second click is counted but the colour is still plain and nothing is logged, and in frame 32
    // both have changed.
    EXPECT_EQ(trace[2]["frame"], 31);
    EXPECT_EQ(trace[2]["texts"]["/Canvas/Clicks"]["text"], "Clicks: 2");
    EXPECT_EQ(trace[2]["texts"]["/Canvas/Clicks"]["color"], plain);
    EXPECT_FALSE(trace[2].contains("log"));
    EXPECT_EQ(trace[3]["frame"], 32);
    EXPECT_EQ(trace[3]["texts"]["/Canvas/Clicks"]["color"], cheer);
    // The braced list becomes a JSON array, so this expects exactly one log entry, not just one
    // that matches.
    EXPECT_EQ(trace[3]["log"], Json({"cheer at frame 32"}));
    EXPECT_EQ(trace[3]["tags"]["Confetti"], 2);
    EXPECT_EQ(trace[3]["objects"]["/Party/Confetti[1]"]["position"], Json({2.0, 0.0, 0.0}));

    // Typing into the field: its view shows the text, Return ends the edit and greets.
    EXPECT_EQ(trace[4]["fields"]["/Canvas/Name:TextInput.text"], "Ann");
    EXPECT_EQ(trace[4]["texts"]["/Canvas/Name/Text"]["text"], "Ann");
    EXPECT_EQ(trace[4]["texts"]["/Canvas/Greeting"]["text"], "Hello, Ann!");
    EXPECT_EQ(trace[4]["objects"]["/Canvas/Name/Placeholder"]["active"], false);
    // A list of key and value pairs becomes a JSON object. Comparing the whole object also fails
    // on an additional preference.
    EXPECT_EQ(trace[4]["prefs"], Json({{"DemoName", "Ann"}}));
    EXPECT_EQ(trace[4]["kinds"]["Button"], 1);
    EXPECT_EQ(trace[4]["timeScale"], 1.0);
}

TEST_F(Headless, TheSameRunTwiceGivesTheSameBytes) {
    const std::string demo =
        "--headless --scene " + demoDir + "demo.json --script " + demoDir + "demo_script.json";
    const std::string trace = (dir / "first.jsonl").string();
    const Run first = run(demo + " --trace " + trace + fixedRun);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The dash sends the trace to standard output, where the first run wrote a file. Comparing the
    // two therefore also shows that both destinations get the same bytes and that nothing else is
    // printed among the records.
    const Run second = run(demo + " --trace -" + fixedRun);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Without this, two empty traces would count as equal.
    EXPECT_FALSE(second.out.empty());
    EXPECT_EQ(second.out, readFile(trace));
    // At 60 frames a second, 36 frames make 0.6 s. The summary goes to standard error, so it does
    // not mix with a trace on standard output.
    EXPECT_EQ(second.err, "throng: ran 36 frames (0.6 s), 5 trace records\n");
}

// Without a display and without a scene the game still plays: the bot plays a match of the
// main scene, shows its progress and ends with the standings, the result and the statistics.
TEST_F(Headless, PlainHeadlessPlaysAMatchOfTheMainSceneWithTheBotAndPrintsTheOutcome) {
    const Run r = run("--headless --seed 4", "env -u DISPLAY -u WAYLAND_DISPLAY");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Progress is looked for on standard error and the outcome, below, on standard output.
    EXPECT_NE(r.err.find("0:05  you x"), std::string::npos) << r.err;
    for (const char* heading : {"Standings", "Your result", "Statistics", "scripts/play"})
        EXPECT_NE(r.out.find(heading), std::string::npos) << heading << " missing from\n" << r.out;
    // One standings line per leader, the player's marked, and the result naming the same rank.
    int rows = 0, own = 0;
    // Cuts the output off at the result heading, so only the standings are counted. Inside this
    // test the stream's name hides the fixture's lines() helper.
    std::istringstream lines(r.out.substr(0, r.out.find("Your result")));
    for (std::string line; std::getline(lines, line);) {
        // The condition adds 0 or 1, so a line with both marks still counts as one row.
        rows += line.find(" x") != std::string::npos || line.find(" out") != std::string::npos;
        // The rank is read from the two characters at index 3 and 4. stoi skips leading blanks, so
        // " 3" gives 3, and it throws when there is no digit, which fails the test.
        if (line.find("(you)") != std::string::npos) own = std::stoi(line.substr(3, 2));
    }
    EXPECT_GE(rows, 4);
    EXPECT_LE(rows, 9);
    // Zero means that no line was marked as the player's, and the lookup below would then search
    // for an empty ordinal.
    ASSERT_GT(own, 0) << r.out;
    // The empty first entry lets the rank serve as the index. With own 3 and rows 7 the text
    // looked for is ", 3rd of 7".
    const std::string ordinals[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};
    EXPECT_NE(r.out.find(", " + ordinals[own] + " of " + std::to_string(rows)), std::string::npos) << r.out;
}

// The display that the window would need is there but unusable: headless never asks for it.
TEST_F(Headless, RunsWithoutAWindowWhenADisplayIsThere) {
    // SDL_VIDEODRIVER is unset so that a driver chosen in the tester's shell cannot hide an
    // attempt to open the display. No script is given, hence no trace records, and 3 frames at 60
    // a second make 0.05 s.
    const Run r = run("--headless --scene " + demoDir + "demo.json --frames 3" + fixedRun,
                      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:0");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "throng: ran 3 frames (0.05 s), 0 trace records\n");
}

// Leaves out fixedRun on purpose: its --memory-prefs would keep the first run's values from
// reaching the second.
TEST_F(Headless, PreferencesSetByOneRunAreReadByTheNextInTheSameDataFolder) {
    const std::string data = (dir / "data").string();
    write("set.json", R"([{"setPref": "Level", "value": 4}, {"setPref": "Name", "value": "Ann"}])");
    write("read.json", R"([{"record": {"prefs": ["Level", "Name", "Missing"]}}])");
    const std::string scene = " --scene " + demoDir + "demo.json";
    ASSERT_EQ(run("--headless" + scene + " --data-dir " + data + " --script " + (dir / "set.json").string())
                  .exitCode,
              0);
    const Run r = run("--headless" + scene + " --data-dir " + data + " --script " +
                      (dir / "read.json").string() + " --trace -");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // at() throws when the trace is empty instead of reading past the end. A preference that was
    // never set is recorded as null, not left out, and key order does not matter when JSON objects
    // are compared.
    EXPECT_EQ(lines(r.out).at(0)["prefs"], Json::parse(R"({"Level": 4, "Name": "Ann", "Missing": null})"));
}

// One start of the program, described by plain strings in which "" selects the default noted
// beside the field.
struct RunCase {
    const char* name;
    const char* scene;  // written to scene.json; empty: the demo scene
    const char* script; // written to script.json; empty: none
    const char* extraArguments;
    // Goes before the command. A row that sets it also runs without --headless and --memory-prefs,
    // because the test adds those only when this is empty.
    const char* env;
    // In the table, 1 goes with a scene or script that cannot be used, 2 with a bad option or
    // display, and 0 with a run cut short by --frames.
    int exitCode;
    const char* message; // the whole of standard error, with DIR for the temp folder
};

// Several inputs sit just past a limit or would look valid if cut to 32 bits: 4294967297 is 2^32 +
// 1 and would become a wait of 1, and 1099511627776 is 2^40 and would become 0. Columns count from
// 1: "[{"wait": 1}" has 12 characters, so its missing bracket is reported at column 13, and the
// 33rd opening bracket breaks the limit of 32 levels. Names must stay distinct after the suite
// below turns punctuation into underscores.
const RunCase runs[] = {
    {"scene with a bad field",
     R"({"objects": [{"name": "Label", "components": {"Text": {"fontSize": "big"}}}]})", "", "", "", 1,
     "throng: DIR/scene.json: /Label: Text.fontSize: expected an integer, found \"big\"\n"},
    {"script that is not JSON", "", "[{\"wait\": 1}", "", "", 1,
     "throng: DIR/script.json: malformed JSON at line 1, column 13: syntax error while parsing array - "
     "unexpected "
     "end of input; expected ']'\n"},
    {"script step nobody knows", "", R"([{"wait": 1}, {"jump": 3}])", "", "", 1,
     "throng: DIR/script.json: step 2: no known step in {\"jump\":3} (steps: wait, waitSeconds, pointerDown, "
     "pointerUp, "
     "pointerMove, click, type, key, keyDown, keyUp, setPref, ads, service, record)\n"},
    {"record of a kind nobody knows", "", R"([{"record": {"fields": ["Clicker.clicks"]}}])", "", "", 1,
     "throng: DIR/script.json: step 1 (record): record.fields: \"Clicker.clicks\": unknown component kind "
     "\"Clicker\"\n"},
    {"record through a field that holds no reference", "",
     R"([{"record": {"fields": ["ClickCounter.clicks.Text.text"]}}])", "", "", 1,
     "throng: DIR/script.json: step 1 (record): record.fields: \"ClickCounter.clicks.Text.text\": "
     "ClickCounter.clicks "
     "holds no reference, so nothing can follow it\n"},
    {"click on nothing", "", R"([{"wait": 1}, {"click": "/Canvas/Stop"}])", "", "", 1,
     "throng: DIR/script.json: step 2 (click): \"/Canvas/Stop\" names no object now\n"},
    {"frame limit before the script ends", "", R"([{"wait": 5}, {"record": {}}])", "--frames 3", "", 0,
     "throng: stopped after 3 frames, before step 2 (record)\nthrong: ran 3 frames (0.05 s), 0 trace "
     "records\n"},
    {"scene number too large for a double", R"({"objects": [{"name": "A", "position": [0, 1e400, 0]}]})", "",
     "", "", 1,
     "throng: DIR/scene.json: a number too large at line 1, column 44: 1e400 (numbers must fit a double, "
     "about "
     "±1.8e308)\n"},
    {"scene value a component cannot work with",
     R"({"objects": [{"name": "City", "components": {"CityGenerator": {"navCellSize": 500}}}]})", "", "", "",
     1, "throng: DIR/scene.json: /City: CityGenerator.navCellSize: expected 0.05..2 m, found 500\n"},
    {"match clock below a second",
     R"({"objects": [{"name": "GM", "components": {"GameManagers": {"gameTime": -5}}}]})", "", "", "", 1,
     "throng: DIR/scene.json: /GM: GameManagers.gameTime: expected 1..3600 s, found -5\n"},
    {"script number too large for a double", "", R"([{"waitSeconds": 1e400}])", "", "", 1,
     "throng: DIR/script.json: a number too large at line 1, column 18: 1e400 (numbers must fit a double, "
     "about ±1.8e308)\n"},
    {"script nested past its limit", "",
     "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "", "", 1,
     "throng: DIR/script.json: line 1, column 33: lists and objects nest deeper than 32 levels\n"},
    {"wait past int32 frames", "", R"([{"wait": 4294967297}])", "", "", 1,
     "throng: DIR/script.json: step 1 (wait): expected a whole number of frames 0..2147483647, found "
     "4294967297\n"},
    {"wait in seconds past int32 frames", "", R"([{"waitSeconds": 1e300}])", "", "", 1,
     "throng: DIR/script.json: step 1 (waitSeconds): expected seconds from 0 up to 2147483647 frames, found "
     "1e+300\n"},
    {"preference past int32", "", R"([{"setPref": "Level", "value": 1099511627776}])", "", "", 1,
     "throng: DIR/script.json: step 1 (setPref): \"value\" must be a 32-bit integer "
     "(-2147483648..2147483647) "
     "or a string, found 1099511627776\n"},
    {"record index past int64", "",
     R"([{"record": {"fields": ["ClickCounter.clicks[99999999999999999999]"]}}])", "", "", 1,
     "throng: DIR/script.json: step 1 (record): record.fields: "
     "\"ClickCounter.clicks[99999999999999999999]\": "
     "the index in \"clicks[99999999999999999999]\" is too large\n"},
    {"long input quoted shortly", "",
     R"([{"wait": 1, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx": 2}])",
     "", "", 1,
     "throng: DIR/script.json: step 1 (wait): unexpected key "
     "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\"\n"},
    {"clock at the int64 limit", "", "", "--clock 9223372036854775807", "", 2,
     "throng: --clock expects ticks from 0 to 3155378975999999999 (the year 1 to the year 9999) (see throng "
     "--help)\n"},
    {"frame time too large for a double", "", "", "--frame-time 1e400", "", 2,
     "throng: --frame-time expects seconds from 0.0001 to 1, found \"1e400\" (see throng --help)\n"},
    {"unknown flag", "", "", "--fast", "", 2, "throng: unknown option \"--fast\" (see throng --help)\n"},
    {"no people to keep", "", "", "--people 0", "", 2,
     "throng: --people expects 1 to 16383 in a match: the navigation moves no more people at once (see "
     "throng --help)\n"},
    {"people for a scene without a match", R"({"objects": []})", "", "--people 50", "", 1,
     "throng: --people: DIR/scene.json has no GameManagers to fill\n"},
    {"no display and no --headless", "", "", "", "env -u DISPLAY -u WAYLAND_DISPLAY", 2,
     "throng: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); run `throng --headless` to play without "
     "a window "
     "(see --help)\n"},
    {"a display that is not there", "", "", "", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:0", 2,
     "throng: cannot open a window on the display :0 (x11 not available); run `throng --headless` to play "
     "without a "
     "window (see --help)\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RunCase's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const RunCase& row, std::ostream* out) {
    *out << row.name;
}

// Joins the fixture's helpers with the table parameter, since TEST_P needs a class that has both.
class Runs : public Headless, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Runs, EndWithTheExpectedCodeAndMessage) {
    const RunCase& row = GetParam();
    // Rows with an environment check the start with a window, which --headless would bypass.
    std::string arguments = std::string(row.env).empty() ? "--headless --memory-prefs " : "";
    // Dereferencing the pointer tests the first character, so "" falls back to the demo scene and
    // no file is written.
    arguments += "--scene " + (*row.scene ? write("scene.json", row.scene).string() : demoDir + "demo.json");
    if (*row.script) arguments += " --script " + write("script.json", row.script).string();
    const Run r = run(arguments + " " + row.extraArguments, row.env);
    EXPECT_EQ(r.exitCode, row.exitCode);
    std::string expected = row.message;
    // Replaces one placeholder per pass and searches again from the front until none is left,
    // which relies on a temp path that does not itself contain "DIR".
    for (auto at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR"))
        expected.replace(at, 3, dir.string());
    // Compares the whole of standard error, so an additional warning fails the row as well.
    EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Headless, Runs, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<RunCase>& row) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name: "no --headless" becomes "no___headless".
                             std::string name = row.param.name;
                             // The cast below matters because isalnum is undefined for a negative
                             // char.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace throng
