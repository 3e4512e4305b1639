// Health, device login and the statistics that SAVE_VALS keeps.

#include "support/service_fixture.h"

namespace throng::server::testing {
namespace {

// Checks how a device turns into a player and how that player's statistics are kept between
// logins. A login creates the player on first sight of a device id and finds the same one
// afterwards, with a fresh token each time. The login reply also carries the stored statistics, so
// the tests push values with a token and then log in again to read the result.
class Login : public ServiceTest {};
THRONG_SERVER_SUITE(Login);

// The reply uses lower-case keys, while the pushed attributes below are upper-case.
const json kZeros = {{"score", 0}, {"games", 0},      {"tome", 0},        {"tomeanother", 0},
                     {"kills", 0}, {"totalscore", 0}, {"selectedchar", 0}};

// Only builds the attributes; the caller's method of the same name sends them. All seven
// parameters are plain integers, so swapped arguments compile. Note that selectedchar comes before
// totalscore.
json saveVals(int score, int games, int tome, int tomeanother, int kills, int selectedchar, int totalscore) {
    return {{"SCORE", score},
            {"GAMES", games},
            {"TOME", tome},
            {"TOMEANOTHER", tomeanother},
            {"KILLS", kills},
            {"SELECTEDCHAR", selectedchar},
            {"TOTALSCORE", totalscore}};
}

TEST_P(Login, HealthAnswersOk) {
    Reply reply = caller().get("/v1/health");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json({{"status", "ok"}}));
}

TEST_P(Login, NewDeviceGetsANewPlayerWithZerosAndTheSameDeviceFindsItAgain) {
    json first = caller().login(deviceId(1));
    EXPECT_TRUE(first["newPlayer"].get<bool>());
    EXPECT_TRUE(first["displayName"].is_null());
    EXPECT_EQ(first["scriptData"], kZeros);
    // 24 hours of 3600 seconds each.
    EXPECT_EQ(first["expiresIn"], 86400);
    ASSERT_TRUE(first["playerId"].is_string());
    EXPECT_GE(first["token"].get<std::string>().size(), 43u);

    json again = caller().login(deviceId(1));
    EXPECT_FALSE(again["newPlayer"].get<bool>());
    EXPECT_EQ(again["playerId"], first["playerId"]);
    // A login does not hand out the earlier token again, and it does not end the earlier session
    // either.
    EXPECT_NE(again["token"], first["token"]);
    // Both sessions stay valid.
    EXPECT_EQ(caller().saveVals(first["token"], saveVals(1, 1, 1, 1, 1, 1, 1)), 200);
    EXPECT_EQ(caller().saveVals(again["token"], saveVals(1, 1, 1, 1, 1, 1, 1)), 200);

    json other = caller().login(deviceId(2));
    EXPECT_TRUE(other["newPlayer"].get<bool>());
    EXPECT_NE(other["playerId"], first["playerId"]);
}

TEST_P(Login, RefusesMalformedRequests) {
    struct Case {
        const char* name;
        std::string body;
    };
    // The bodies are raw text so that they can break the JSON itself. The id with a space has 33
    // characters, which is an allowed length, so the space alone must cause the refusal. The
    // numeric id has 32 digits and would have a valid length as text, so there the type decides.
    const Case cases[] = {
        {"not JSON", "{deviceId:"},
        {"not an object", R"(["6f0d3c1e9a5b47e2b8c4d7f1a2e3b4c5"])"},
        {"no device id", R"({})"},
        {"device id not text", R"({"deviceId": 12345678901234567890123456789012})"},
        {"device id too short", R"({"deviceId": "6f0d3c1e9a5b47e2b8c4d7f1a2e3b4c"})"},
        {"device id too long", R"({"deviceId": ")" + std::string(129, 'a') + R"("})"},
        {"device id with a space", R"({"deviceId": "6f0d3c1e9a5b47e2 8c4d7f1a2e3b4c5a"})"},
    };
    for (const Case& c : cases) {
        // The token is left empty because a login is how a client gets one.
        Reply reply = caller().send("POST", "/v1/login", c.body, "");
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.body["error"]["code"], "invalid_request") << c.name << ": " << reply.text;
    }
    // The shortest and longest ids that are allowed.
    EXPECT_EQ(caller().login(std::string(32, 'A'))["newPlayer"], true);
    EXPECT_EQ(caller().login(std::string(128, '-'))["newPlayer"], true);
}

TEST_P(Login, SaveValsKeepsTheLargerCountersAndTheLastCharacter) {
    json player = caller().login(deviceId(3));
    std::string token = player["token"];
    ASSERT_EQ(caller().saveVals(token, saveVals(12, 5, 40, 9, 3, 2, 60)), 200);
    // A late push from before the last match: lower counters, another character.
    ASSERT_EQ(caller().saveVals(token, saveVals(10, 4, 41, 8, 3, 1, 50)), 200);

    json again = caller().login(deviceId(3));
    // Each counter is compared on its own, so the result mixes both pushes: tome takes 41 from the
    // second, while score keeps 12 from the first. The selected character is simply the last one
    // sent, even though that push was older.
    EXPECT_EQ(again["scriptData"], json({{"score", 12},
                                         {"games", 5},
                                         {"tome", 41},
                                         {"tomeanother", 9},
                                         {"kills", 3},
                                         {"totalscore", 60},
                                         {"selectedchar", 1}}));
    // Another player's statistics are untouched.
    EXPECT_EQ(caller().login(deviceId(4))["scriptData"], kZeros);
}

TEST_P(Login, SaveValsTakesTheWholeIntegerRange) {
    std::string token = caller().login(deviceId(5))["token"];
    // 2147483647 is the largest signed 32-bit value. It must come back unchanged, not wrapped to a
    // negative number or rounded.
    ASSERT_EQ(caller().saveVals(token, saveVals(2147483647, 1, 1, 1, 1, 0, 2147483647)), 200);
    json data = caller().login(deviceId(5))["scriptData"];
    EXPECT_EQ(data["score"], 2147483647);
    EXPECT_EQ(data["totalscore"], 2147483647);
}

} // namespace
} // namespace throng::server::testing
