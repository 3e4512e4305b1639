// What every authenticated route checks: the token, its expiry, the event's shape, the body
// size and the rate limit.

#include "support/service_fixture.h"

namespace throng::server::testing {
namespace {

// Checks the refusals that a player's request can meet before it changes anything: bad or expired
// tokens, malformed events, oversized bodies, unknown paths and too many requests. A test logs a
// device in, sends requests that differ from a good one in a known way, and compares the status
// and usually the error code. Several tests then log the same device in again, because the login
// reply shows the stored statistics and so reveals a refused request that was stored after all.
// Expiry and rate limits are reached by moving the service's clock, not by waiting.
class Guards : public ServiceTest {};
THRONG_SERVER_SUITE(Guards);

// The score is not zero, so a later login that still shows score 0 proves that this save was not
// stored.
const json kGoodSave = {{"SCORE", 7}, {"GAMES", 2},        {"TOME", 10},     {"TOMEANOTHER", 1},
                        {"KILLS", 1}, {"SELECTEDCHAR", 3}, {"TOTALSCORE", 9}};

TEST_P(Guards, EveryPlayerRouteWantsAValidToken) {
    json player = caller().login(deviceId(10));
    std::string id = player["playerId"];
    struct Route {
        const char* method;
        std::string path;
        std::string body;
    };
    // Every body and path here is well formed and the player exists, so the token is the only
    // reason left for a refusal.
    const Route routes[] = {
        {"POST", "/v1/events", json({{"key", "SAVE_VALS"}, {"attributes", kGoodSave}}).dump()},
        {"PUT", "/v1/me/displayName", R"({"displayName":"Saba"})"},
        {"GET", "/v1/leaderboards/best", ""},
        {"GET", "/v1/players/" + id + "/entries?codes=best", ""},
    };
    // The device id is what a login accepts, but it must not work as a token.
    const std::pair<const char*, std::string> tokens[] = {
        {"no token", ""},
        {"unknown token", "Zr0yq3Xc2Lh0Kq8dN2sV1wXj5mB7pT4eR9uF6aYcE0o"},
        {"the device id", deviceId(10)},
    };
    for (const Route& route : routes) {
        for (const auto& [what, token] : tokens) {
            // The std::string makes this a comparison of text. Two const char pointers would be
            // compared by address.
            Reply reply = route.method == std::string("GET")
                              ? caller().get(route.path, token)
                              : caller().send(route.method, route.path, route.body, token);
            EXPECT_EQ(reply.status, 401) << route.method << " " << route.path << " with " << what;
            EXPECT_EQ(reply.body["error"]["code"], "unauthorized") << reply.text;
        }
    }
    // Nothing was stored: the player still has no name and zero statistics.
    json again = caller().login(deviceId(10));
    EXPECT_TRUE(again["displayName"].is_null());
    EXPECT_EQ(again["scriptData"]["score"], 0);
}

TEST_P(Guards, TokensExpireAfterTheirLifetime) {
    std::string token = caller().login(deviceId(11))["token"];
    // The lifetime is 24 hours with an exclusive end: the token works at 23:59:59 and is refused
    // at exactly 24:00:00. The successful save one second before the end does not extend it.
    advanceClock(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(caller().saveVals(token, kGoodSave), 200);
    advanceClock(std::chrono::seconds(1));
    EXPECT_EQ(caller().saveVals(token, kGoodSave), 401);
    // A new login gives a new token that works.
    EXPECT_EQ(caller().saveVals(caller().login(deviceId(11))["token"], kGoodSave), 200);
}

TEST_P(Guards, MalformedEventsStoreNothing) {
    std::string token = caller().login(deviceId(12))["token"];
    // Both helpers change a copy, so the shared kGoodSave stays complete for the other cases.
    auto without = [](const char* name) {
        json attributes = kGoodSave;
        attributes.erase(name);
        return attributes;
    };
    auto with = [](const char* name, json value) {
        json attributes = kGoodSave;
        attributes[name] = std::move(value);
        return attributes;
    };
    struct Case {
        const char* name;
        json body;
    };
    // Each case spoils one thing in an otherwise usable event, so a 400 can be traced to that
    // rule. The two range cases lie one step outside a signed 32-bit integer, whose limits are
    // -2147483648 and 2147483647.
    const Case cases[] = {
        {"unknown key", {{"key", "SAVE_VAL"}, {"attributes", kGoodSave}}},
        {"key not text", {{"key", 1}, {"attributes", kGoodSave}}},
        {"no attributes", {{"key", "SAVE_VALS"}}},
        {"attributes a list", {{"key", "SAVE_VALS"}, {"attributes", json::array({1, 2})}}},
        {"missing GAMES", {{"key", "SAVE_VALS"}, {"attributes", without("GAMES")}}},
        {"TOTALSCORE as text", {{"key", "SAVE_VALS"}, {"attributes", with("TOTALSCORE", "9")}}},
        {"TOME a fraction", {{"key", "SAVE_VALS"}, {"attributes", with("TOME", 1.5)}}},
        {"SCORE above 32 bits", {{"key", "SAVE_VALS"}, {"attributes", with("SCORE", 2147483648LL)}}},
        {"KILLS below 32 bits", {{"key", "SAVE_VALS"}, {"attributes", with("KILLS", -2147483649LL)}}},
        {"score without KILLED", {{"key", "SUMBIT_SCORE"}, {"attributes", {{"SCORE", 5}}}}},
    };
    for (const Case& c : cases) {
        Reply reply = caller().post("/v1/events", c.body, token);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.body["error"]["code"], "invalid_request") << c.name << ": " << reply.text;
    }
    // Cut-off JSON cannot be built as a json value, so it goes out as raw text.
    EXPECT_EQ(caller().send("POST", "/v1/events", "{\"key\":", token).status, 400);
    // Several refused cases carried a valid SCORE of 7. Zero here shows that an event is checked
    // as a whole before any of its fields is stored.
    EXPECT_EQ(caller().login(deviceId(12))["scriptData"]["score"], 0);
    // The score event without KILLED must not have made an entry either.
    EXPECT_TRUE(caller().board(token).empty());
}

TEST_P(Guards, BodiesAboveTheCapAreRefused) {
    std::string token = caller().login(deviceId(13))["token"];
    // The event itself carries good attributes, so its score would show at the next login if the
    // size check came too late.
    json big = {{"key", "SAVE_VALS"}, {"attributes", kGoodSave}, {"padding", std::string(17000, 'x')}};
    Reply reply = caller().post("/v1/events", big, token);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body["error"]["code"], "too_large") << reply.text;
    EXPECT_EQ(caller().login(deviceId(13))["scriptData"]["score"], 0);
}

TEST_P(Guards, UnknownRoutesAnswerAnErrorDocument) {
    std::string token = caller().login(deviceId(14))["token"];
    // An unknown path, another version prefix and an unknown board. The token is valid, so the
    // answer is 404 and not 401.
    for (const char* path : {"/v1/nothing", "/v2/health", "/v1/leaderboards/worst"}) {
        Reply reply = caller().get(path, token);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body["error"]["code"], "not_found") << path << ": " << reply.text;
    }
}

TEST_P(Guards, EachTokenHasItsOwnRateLimit) {
    // The limits are start-up options, so the service is restarted with them before the two
    // logins.
    Options options = defaults();
    options.rateLimit = 5;
    options.rateBurst = 10;
    restart(options);
    std::string busy = caller().login(deviceId(15))["token"];
    std::string calm = caller().login(deviceId(16))["token"];
    // These ten calls use up the whole burst of 10, so the eleventh is the first to be refused.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(caller().saveVals(busy, kGoodSave), 200) << i;
    Reply refused = caller().post("/v1/events", {{"key", "SAVE_VALS"}, {"attributes", kGoodSave}}, busy);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body["error"]["code"], "rate_limited");
    auto retry = refused.headers.find("Retry-After");
    ASSERT_NE(retry, refused.headers.end());
    // At 5 requests a second the next one is due after 0.2 seconds, but Retry-After carries whole
    // seconds, so it is rounded up to 1.
    EXPECT_EQ(retry->second, "1");
    // The other token has its full burst left, although both players call the same route.
    EXPECT_EQ(caller().saveVals(calm, kGoodSave), 200);
    advanceClock(std::chrono::milliseconds(200)); // one request's worth at 5 a second
    EXPECT_EQ(caller().saveVals(busy, kGoodSave), 200);
    // 0.2 seconds at 5 a second gave back exactly one request, and the line above spent it.
    EXPECT_EQ(caller().saveVals(busy, kGoodSave), 429);
}

} // namespace
} // namespace throng::server::testing
