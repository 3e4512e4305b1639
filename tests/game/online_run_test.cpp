// The whole game headless with its own backend service: a match whose service goes away in the
// middle, the statistics pushed again once it is back, and the leaderboard with the player on it.

#include "headless_run.h"
#include "platform/backend/device_id.h"
#include "platform/core/log.h"
#include "server/service.h"
#include "support/temp_dir.h"

#include <httplib.h>

namespace throng::game_tests {
namespace {

// The test looks up each record by its label and reads only the prefs, objects and texts that
// record lists, so a change here must be matched below. The service stops while the pointer is
// still down and the match is running, so the push at the match's end finds nothing to answer it.
// It starts again only after Continue, and the long wait that follows leaves time for a new login
// before "service back" is recorded.
const char* const kScript = R"([
  {"wait": 5},
  {"record": {"label": "logged in", "prefs": ["best", "games"]}},
  {"click": "/Canvas/Main/Play"},
  {"wait": 24},
  {"pointerDown": [360, 640]},
  {"wait": 60},
  {"service": "stop"},
  {"record": {"label": "service gone"}},
  {"wait": 3700},
  {"record": {"label": "match over", "prefs": ["best", "games", "totalscore"]}},
  {"pointerUp": [360, 640]},
  {"click": "/Canvas/EndGame/Continue"},
  {"wait": 6},
  {"service": "start"},
  {"wait": 400},
  {"record": {"label": "service back"}},
  {"click": "/Canvas/Main/LeaderboardButton"},
  {"wait": 2},
  {"record": {"label": "name asked", "objects": ["/Canvas/ChangeName", "/Canvas/Leaderboard"]}},
  {"type": "Tester", "into": "/Canvas/ChangeName/Name"},
  {"click": "/Canvas/ChangeName/Confirm"},
  {"wait": 10},
  {"record": {"label": "board", "objects": ["/Canvas/ChangeName", "/Canvas/Leaderboard", "/Canvas/Leaderboard/Loading"],
              "texts": ["/Canvas/Leaderboard/Rows/LeaderRow[0]/Rank", "/Canvas/Leaderboard/Rows/LeaderRow[0]/Name",
                        "/Canvas/Leaderboard/Rows/LeaderRow[0]/Score", "/Canvas/Leaderboard/Own/Rank",
                        "/Canvas/Leaderboard/Own/Name", "/Canvas/Main/Name/Text"],
              "prefs": ["best", "name", "lastscore"]}}
])";

// Searches the serialized form of each log entry, so an entry matches whether it is a plain string
// or an object. Quotes and backslashes are escaped in that form, so a text containing them would
// not match as written. A record without a log gives false.
bool hasLine(const Json& record, const std::string& text) {
    for (const Json& line : record.value("log", Json::array()))
        if (line.dump().find(text) != std::string::npos) return true;
    return false;
}

TEST(OnlineRun, NoStatisticIsLostWhileTheServiceIsAwayAndTheBoardListsThePlayer) {
    // One directory serves as the game's data directory and holds the script and the service's
    // database, which lets the end of the test reopen what the run left behind.
    testing_support::TempDir dir("throng-online-run");
    const auto script = dir.path() / "script.json";
    // The unnamed stream closes at the end of this statement, so the script is fully written
    // before the game reads it.
    std::ofstream(script) << kScript;
    const HeadlessRun run =
        runHeadless("--scene " THRONG_SOURCE_DIR "/assets/scenes/main/main.json --seed 3 --data-dir " +
                        dir.path().string() + " --script " + script.string(),
                    dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    EXPECT_TRUE(hasLine(run.at("logged in"), "Device Authenticated...")) << run.at("logged in").dump();
    const Json& over = run.at("match over");
    EXPECT_TRUE(hasLine(over, "Error save vals..."))
        << "the push at the end of the match fails: " << over.dump();
    EXPECT_TRUE(hasLine(over, "is gamespark avv: False"));
    const int best = over["prefs"]["best"];
    // The board's score, the last score and the stored score are all compared with this value; at
    // zero they could match without anything having been saved.
    ASSERT_GT(best, 0) << "the match scored";
    EXPECT_EQ(over["prefs"]["games"], 1);

    const Json& back = run.at("service back");
    EXPECT_TRUE(hasLine(back, "is gamespark avv: True"));
    EXPECT_TRUE(hasLine(back, "save vals Posted Successfully..."))
        << "the login pushes the kept values again";

    EXPECT_EQ(run.at("name asked")["objects"]["/Canvas/ChangeName"]["active"], true)
        << run.at("name asked").dump();
    const Json& board = run.at("board");
    EXPECT_EQ(board["objects"]["/Canvas/ChangeName"]["active"], false) << board.dump();
    EXPECT_EQ(board["objects"]["/Canvas/Leaderboard"]["active"], true);
    EXPECT_EQ(board["objects"]["/Canvas/Leaderboard/Loading"]["active"], false);
    const Json& texts = board["texts"];
    EXPECT_EQ(texts["/Canvas/Leaderboard/Rows/LeaderRow[0]/Rank"]["text"], "1");
    EXPECT_EQ(texts["/Canvas/Leaderboard/Rows/LeaderRow[0]/Name"]["text"], "Tester");
    EXPECT_EQ(texts["/Canvas/Leaderboard/Rows/LeaderRow[0]/Score"]["text"], std::to_string(best));
    EXPECT_EQ(texts["/Canvas/Leaderboard/Own/Rank"]["text"], "1");
    EXPECT_EQ(texts["/Canvas/Leaderboard/Own/Name"]["text"], "Tester");
    EXPECT_EQ(texts["/Canvas/Main/Name/Text"]["text"], "Tester");
    EXPECT_EQ(board["prefs"]["lastscore"], best);

    // The service's own file keeps what the device played.
    server::Options options;
    options.database = "sqlite:" + (dir.path() / "backend.sqlite3").string();
    auto service = server::Service::start(options);
    Log log;
    // The run has already created the id in this directory, so this gives the same device. A fresh
    // id would show up below as a new player.
    const std::string device = loadOrCreateDeviceId(dir.path(), log);
    httplib::Client http("127.0.0.1", service->port());
    auto answer = http.Post("/v1/login", Json{{"deviceId", device}}.dump(), "application/json");
    // The result is empty when no response arrived, so it must be checked before its body is read.
    ASSERT_TRUE(answer);
    const Json stored = Json::parse(answer->body);
    EXPECT_FALSE(stored["newPlayer"]);
    EXPECT_EQ(stored["displayName"], "Tester");
    EXPECT_EQ(stored["scriptData"]["score"], best);
    // Still one after the failed push and the repeated one: the match is not counted twice.
    EXPECT_EQ(stored["scriptData"]["games"], 1);
    // The expected total was recorded while the service was down, so a match here means the later
    // push delivered it.
    EXPECT_EQ(stored["scriptData"]["totalscore"], over["prefs"]["totalscore"]);
}

} // namespace
} // namespace throng::game_tests
