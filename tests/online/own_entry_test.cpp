// Reading the player's own entry: numbers truncated towards zero, and answers that cannot fill
// the own row. The real service only ever sends whole numbers in the documented shape, so a
// small server on 127.0.0.1 plays it here with the answers under test.

#include "support/online_fixture.h"

#include <thread>

namespace throng::testing_online {
namespace {

// Checks how the leaderboard screen treats the answer to the own-entry request, with a local
// server whose other routes give fixed answers. Each case supplies one body; the test logs in,
// opens the leaderboard, waits for the log line and then compares the own row's texts or looks for
// the parse error. serve() has to run before openLoggedIn(), because it picks the port and sets
// the address. The server runs in its own thread, which TearDown() ends.
class OwnEntryTest : public OnlineFixture {
protected:
    void serve(const std::string& ownEntry) {
        fake.set_keep_alive_max_count(1);
        fake.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"status":"ok"})", "application/json");
        });
        fake.Post("/v1/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"playerId":"7","token":"t","displayName":"Saba","newPlayer":false,
                "scriptData":{"score":0,"games":0,"tome":0,"tomeanother":0,"kills":0,"totalscore":0,
                "selectedchar":0}})",
                            "application/json");
        });
        fake.Post("/v1/events", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        fake.Get("/v1/leaderboards/best", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"entries":[{"rank":1,"userName":"Saba","SCORE":4,"KILLED":1}]})",
                            "application/json");
        });
        // The 7 in the path is the playerId that the login route hands out, so the two must change
        // together. The body is captured by value because the handler outlives this call.
        fake.Get(R"(/v1/players/7/entries)", [ownEntry](const httplib::Request&, httplib::Response& res) {
            res.set_content(ownEntry, "application/json");
        });
        // Binding here rather than in the thread means the port is known when the address is
        // built.
        const int port = fake.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { fake.listen_after_bind(); });
        address = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        // The client side goes first, while the server still answers. The thread is joined before
        // its member is destroyed, since destroying a joinable std::thread ends the program; it is
        // not joinable when the bind failed.
        OnlineFixture::TearDown();
        fake.stop();
        if (thread.joinable()) thread.join();
    }
    httplib::Server fake;
    std::thread thread;
};

struct Case {
    const char* name;
    const char* answer;
    const char* rank; // nullptr: the own row keeps its texts
    const char* score;
    const char* killed;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class OwnEntryCases : public OwnEntryTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OwnEntryCases, FillsTheOwnRowOrLeavesIt) {
    const Case& c = GetParam();
    serve(c.answer);
    openLoggedIn();
    // A marker text: it lets the failing cases tell a row left alone from one that was cleared.
    own->txtrank->text = "before";
    core->showLeaderboard();
    ASSERT_TRUE(until([&] { return logged("data: "); })) << lastLog();
    frames(1);
    // The list comes from its own route, so its one row appears even when the own entry cannot be
    // read.
    EXPECT_EQ(rows().size(), 1u);
    if (c.rank) {
        EXPECT_EQ(text(own->txtrank), c.rank);
        EXPECT_EQ(text(own->txtscore), c.score);
        EXPECT_EQ(text(own->txtkilled), c.killed);
        EXPECT_EQ(text(own->txtname), "Saba");
        EXPECT_FALSE(logged("Unable to parse response: "));
    } else {
        EXPECT_EQ(text(own->txtrank), "before");
        EXPECT_TRUE(logged("Unable to parse response: "));
    }
}

// The fractions row tells truncation from other roundings: 3.9 gives 3 where rounding to nearest
// gives 4, and -0.5 gives 0 where rounding down gives -1.
INSTANTIATE_TEST_SUITE_P(
    Answers, OwnEntryCases,
    ::testing::Values(
        Case{"whole", R"({"best":[{"rank":2,"SCORE":40,"KILLED":3}]})", "2", "40", "3"},
        Case{"fractions", R"({"best":[{"rank":3.9,"SCORE":12.99,"KILLED":-0.5}]})", "3", "12", "0"},
        Case{"no list", R"({"other":[]})", nullptr, nullptr, nullptr},
        Case{"empty list", R"({"best":[]})", nullptr, nullptr, nullptr},
        Case{"a value missing", R"({"best":[{"rank":2,"SCORE":40}]})", nullptr, nullptr, nullptr},
        Case{"a value as text", R"({"best":[{"rank":"2","SCORE":40,"KILLED":3}]})", nullptr, nullptr,
             nullptr}),
    [](const ::testing::TestParamInfo<Case>& param) {
        std::string name = param.param.name;
        // gtest takes only letters, digits and underscores in these names, so "no list" becomes
        // "no_list".
        for (char& ch : name)
            if (!std::isalnum((unsigned char)ch)) ch = '_';
        return name;
    });

} // namespace
} // namespace throng::testing_online
