// Display names: the rules for a name, the clash message, and where the name shows.

#include "support/service_fixture.h"

namespace throng::server::testing {
namespace {

// Sets display names through the rename route and checks which are accepted, who may hold one and
// where it then appears. A name belongs to one player at a time, and giving it up frees it for
// others. The tests read names back from the rename reply, the next login and the board, so a name
// that was accepted but not stored everywhere would be noticed.
class Names : public ServiceTest {};
THRONG_SERVER_SUITE(Names);

TEST_P(Names, RulesForANewName) {
    std::string token = caller().login(deviceId(50))["token"];
    struct Case {
        const char* name;
        std::string displayName;
        int status;
    };
    // Length counts characters, not bytes: three Persian letters pass with six bytes, while two
    // fail with four. All cases rename the same player in turn, so the last accepted one, with the
    // space inside, is the name that must remain at the end. The names with control characters
    // have a valid length, so the control character alone causes the refusal.
    const Case cases[] = {
        {"two characters", "ab", 400},
        {"three characters", "abc", 200},
        {"thirty-two characters", std::string(32, 'n'), 200},
        {"thirty-three characters", std::string(33, 'n'), 400},
        {"three Persian letters (six bytes)", "\xd8\xb3\xd8\xa7\xd8\xa8", 200},
        {"two Persian letters (four bytes)", "\xd8\xb3\xd8\xa7", 400},
        {"thirty-two Persian letters",
         [] {
             // The repeat constructor of std::string takes a single byte, but this letter has two,
             // so the text is built in a loop. It ends up with 32 letters in 64 bytes.
             std::string s;
             for (int i = 0; i < 32; ++i)
                 s += "\xd8\xb3";
             return s;
         }(),
         200},
        {"a tab", "ab\tc", 400},
        {"a newline", "abc\n", 400},
        {"DEL", "abc\x7f", 400},
        {"a C1 control", "abc\xc2\x85", 400},
        {"spaces inside", "Sab a", 200},
    };
    for (const Case& c : cases) {
        Reply reply = caller().put("/v1/me/displayName", {{"displayName", c.displayName}}, token);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
        const json& expected = c.status == 200 ? json(c.displayName) : json("invalid_name");
        const json& got = c.status == 200 ? reply.body["displayName"] : reply.body["error"]["code"];
        EXPECT_EQ(got, expected) << c.name;
    }
    // Text that is not UTF-8 is not JSON either.
    for (const char* broken : {"abc\xd8", "ab\xc0\xaf", "ab\xed\xa0\x80"}) {
        // Sent as raw text, because the JSON library refuses by default to serialise strings that
        // are not valid UTF-8.
        Reply reply = caller().send("PUT", "/v1/me/displayName",
                                    std::string(R"({"displayName":")") + broken + "\"}", token);
        EXPECT_EQ(reply.status, 400) << reply.text;
    }
    EXPECT_EQ(caller().put("/v1/me/displayName", {{"displayName", 123}}, token).status, 400);
    EXPECT_EQ(caller().login(deviceId(50))["displayName"], "Sab a");
}

TEST_P(Names, ATakenNameAnswersIsNotUnique) {
    std::string saba = caller().login(deviceId(51))["token"];
    std::string other = caller().login(deviceId(52))["token"];
    ASSERT_EQ(caller().rename(saba, "Saba"), 200);
    // Uses put() where the other steps use rename(), because the reply's body is needed here and
    // not just the status.
    Reply clash = caller().put("/v1/me/displayName", {{"displayName", "Saba"}}, other);
    EXPECT_EQ(clash.status, 409);
    EXPECT_EQ(clash.body["error"]["code"], "name_taken");
    // Searches the whole reply text, so the phrase may stand in any field.
    EXPECT_NE(clash.text.find("Is Not Unique"), std::string::npos) << clash.text;
    // Case and look-alikes count as different names; the owner may send her own name again.
    EXPECT_EQ(caller().rename(other, "saba"), 200);
    EXPECT_EQ(caller().rename(saba, "Saba"), 200);
    EXPECT_TRUE(caller().login(deviceId(52))["displayName"] == "saba");
    // A freed name can be taken.
    ASSERT_EQ(caller().rename(saba, "Saba Two"), 200);
    EXPECT_EQ(caller().rename(other, "Saba"), 200);
}

TEST_P(Names, TheNameShowsOnTheBoardAndAtTheNextLogin) {
    json login = caller().login(deviceId(53));
    std::string token = login["token"];
    ASSERT_EQ(caller().submitScore(token, 4, 1), 200);
    // A player without a name shows an empty text on the board, whereas the login reply gives
    // null.
    EXPECT_EQ(caller().board(token)[0]["userName"], "");
    // The quote and the backslash must survive JSON escaping, and the last name is not ASCII. The
    // score was submitted only once, so the board has to follow each rename without a new
    // submission.
    for (const char* name : {"Nima", R"(Ni"m\a)", "\xd9\x86\xdb\x8c\xd9\x85\xd8\xa7"}) {
        ASSERT_EQ(caller().rename(token, name), 200) << name;
        EXPECT_EQ(caller().board(token)[0]["userName"], name);
    }
    ASSERT_EQ(caller().rename(token, "Nima"), 200);
    json again = caller().login(deviceId(53));
    EXPECT_EQ(again["displayName"], "Nima");
    EXPECT_FALSE(again["newPlayer"].get<bool>());
}

} // namespace
} // namespace throng::server::testing
