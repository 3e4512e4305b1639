// The leaderboard "best": which submission an entry keeps, the order of the entries, and the
// player's own rank.

#include "support/service_fixture.h"

namespace throng::server::testing {
namespace {

// Submits scores for several players and checks which one the board keeps, how the entries are
// ordered and which rank each player is told. Entries compare by higher score, then more kills,
// then the earlier time, so the tests move the clock between submissions to make the times differ.
// The ranking is read in two ways, as the board's list and as a single player's own entry, and
// both must agree, even for players too low to be listed.
class Leaderboard : public ServiceTest {
protected:
    struct Named {
        std::string id;
        std::string token;
    };
    // A logged-in player with a display name.
    Named player(int seed, const std::string& name) {
        json login = caller().login(deviceId(seed));
        Named named{login["playerId"], login["token"]};
        // An ASSERT would not compile here, because it returns without a value and this helper
        // returns a Named. A failed rename is therefore reported and the test goes on.
        EXPECT_EQ(caller().rename(named.token, name), 200) << name;
        return named;
    }
};
THRONG_SERVER_SUITE(Leaderboard);

TEST_P(Leaderboard, EmptyBoardAndAPlayerWithoutAnEntry) {
    Named saba = player(20, "Saba");
    Reply reply = caller().get("/v1/leaderboards/best", saba.token);
    ASSERT_EQ(reply.status, 200);
    // The whole body is compared, so an empty board must still carry its code and an empty list,
    // not null or a missing field.
    EXPECT_EQ(reply.body, json({{"shortCode", "best"}, {"entries", json::array()}}));
    EXPECT_EQ(caller().own(saba.token, saba.id), json::array());
}

TEST_P(Leaderboard, OnePlayerIsFirst) {
    Named saba = player(21, "Saba");
    ASSERT_EQ(caller().submitScore(saba.token, 12, 2), 200);
    EXPECT_EQ(caller().board(saba.token),
              json::array(
                  {{{"rank", 1}, {"userId", saba.id}, {"userName", "Saba"}, {"SCORE", 12}, {"KILLED", 2}}}));
    Reply own = caller().get("/v1/players/" + saba.id + "/entries?codes=best", saba.token);
    // This route groups entries under the board's code and leaves out userId and userName, which
    // the board's list includes.
    EXPECT_EQ(own.body, json({{"best", {{{"rank", 1}, {"SCORE", 12}, {"KILLED", 2}}}}}));
}

TEST_P(Leaderboard, AnEntryKeepsTheBestSubmission) {
    Named saba = player(22, "Saba");
    struct Step {
        int score, killed;
        int keptScore, keptKilled;
    };
    // The steps act on one player and build on each other, so their order matters: each kept pair
    // is the better of the new pair and the one kept before.
    const Step steps[] = {
        {10, 3, 10, 3}, // first entry
        {9, 8, 10, 3},  // lower score, more kills: kept out
        {10, 2, 10, 3}, // same score, fewer kills: kept out
        {10, 4, 10, 4}, // same score, more kills: replaces
        {11, 0, 11, 0}, // higher score: replaces, with its own kills
    };
    for (const Step& step : steps) {
        // A submission that is kept out still answers 200, so only reading the entry back shows
        // what happened.
        ASSERT_EQ(caller().submitScore(saba.token, step.score, step.killed), 200);
        json own = caller().own(saba.token, saba.id);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0]["SCORE"], step.keptScore) << step.score << "/" << step.killed;
        EXPECT_EQ(own[0]["KILLED"], step.keptKilled) << step.score << "/" << step.killed;
    }
    EXPECT_EQ(caller().board(saba.token).size(), 1u);
}

TEST_P(Leaderboard, OrderIsScoreThenKillsThenTheEarlierEntry) {
    Named a = player(30, "Arash"), b = player(31, "Bahar"), c = player(32, "Cyrus"), d = player(33, "Dara"),
          e = player(34, "Elham");
    // Submitted in this order, one second apart.
    const std::pair<Named*, std::pair<int, int>> submissions[] = {
        {&a, {5, 1}}, {&b, {7, 0}}, {&c, {5, 3}}, {&d, {5, 1}}, {&e, {7, 0}}};
    for (const auto& [who, entry] : submissions) {
        ASSERT_EQ(caller().submitScore(who->token, entry.first, entry.second), 200);
        // Bahar and Elham both hold 7/0, and only the time separates them: Bahar submitted three
        // seconds before Elham and must rank higher.
        advanceClock(std::chrono::seconds(1));
    }
    // Arash raises his kills later, so his entry is newer than Dara's now.
    ASSERT_EQ(caller().submitScore(a.token, 5, 2), 200);

    // Arash's 5/2 falls between Cyrus's 5/3 and Dara's 5/1. More kills outrank an earlier time, so
    // Arash stands above Dara despite the newer entry.
    const std::pair<Named*, const char*> expected[] = {
        {&b, "Bahar"}, {&e, "Elham"}, {&c, "Cyrus"}, {&a, "Arash"}, {&d, "Dara"}};
    json entries = caller().board(a.token);
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i]["rank"], i + 1);
        EXPECT_EQ(entries[i]["userName"], expected[i].second) << "rank " << i + 1;
        // Arash's token reads the entries of all five players: the id in the path chooses the
        // entry, not the token.
        json own = caller().own(a.token, expected[i].first->id);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0]["rank"], i + 1) << expected[i].second;
        EXPECT_EQ(own[0]["SCORE"], entries[i]["SCORE"]);
        EXPECT_EQ(own[0]["KILLED"], entries[i]["KILLED"]);
    }
}

TEST_P(Leaderboard, HundredAndFiftyPlayersShowTheTopHundredAndExactOwnRanks) {
    // Scores repeat (i % 37), so ranks inside a score come from kills and then time.
    std::vector<Named> players;
    for (int i = 0; i < 150; ++i) {
        // Logs in directly instead of through player(), so these players have no display name,
        // which the userName check below relies on.
        json login = caller().login(deviceId(100 + i));
        players.push_back({login["playerId"], login["token"]});
        ASSERT_EQ(caller().submitScore(players.back().token, i % 37, i % 5), 200);
        advanceClock(std::chrono::milliseconds(10));
    }
    std::vector<int> order(150);
    for (int i = 0; i < 150; ++i)
        order[i] = i;
    // Works out the expected order independently of the service. Pairs compare by score and then
    // kills, and the greater-than sign puts the best first. Score 36, for example, belongs to
    // players 36, 73, 110 and 147 with 1, 3, 0 and 2 kills, so the order starts 73, 147, 36, 110.
    std::stable_sort(order.begin(), order.end(),
                     [](int x, int y) { return std::pair(x % 37, x % 5) > std::pair(y % 37, y % 5); });

    json entries = caller().board(players[0].token);
    // Without a count the board lists 100 entries, although 150 players have one.
    ASSERT_EQ(entries.size(), 100u);
    for (int r = 0; r < 100; ++r) {
        EXPECT_EQ(entries[r]["rank"], r + 1);
        EXPECT_EQ(entries[r]["userId"], players[order[r]].id) << "rank " << r + 1;
        EXPECT_EQ(entries[r]["userName"], "") << "players without a display name show no name";
    }
    Reply fewer = caller().get("/v1/leaderboards/best?count=3", players[0].token);
    EXPECT_EQ(fewer.body["entries"].size(), 3u);
    // Ranks 1, 100, 101 and 150: both ends of the listed part, the first player below it and the
    // last of all. The own rank must stay exact where the board no longer shows the player.
    for (int r : {0, 99, 100, 149}) {
        json own = caller().own(players[order[r]].token, players[order[r]].id);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0]["rank"], r + 1);
        EXPECT_EQ(own[0]["SCORE"], order[r] % 37);
    }
}

TEST_P(Leaderboard, RefusesBadCountsAndCodes) {
    Named saba = player(40, "Saba");
    // Counts out of range are refused, not clamped. An empty value is refused too, and is not
    // treated like a missing count.
    for (const char* count : {"0", "101", "-1", "ten", ""}) {
        Reply reply = caller().get(std::string("/v1/leaderboards/best?count=") + count, saba.token);
        EXPECT_EQ(reply.status, 400) << "count=" << count;
    }
    EXPECT_EQ(caller().get("/v1/players/" + saba.id + "/entries", saba.token).status, 400);
    // One unknown code fails the whole request, even though the other code is valid.
    Reply unknown = caller().get("/v1/players/" + saba.id + "/entries?codes=best,worst", saba.token);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["error"]["code"], "not_found");
    // Any id without an entry has an empty list.
    EXPECT_EQ(caller().own(saba.token, "12345"), json::array());
}

} // namespace
} // namespace throng::server::testing
