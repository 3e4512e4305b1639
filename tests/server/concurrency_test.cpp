// Many requests at once: one device, one name, one player's best score.

#include "support/service_fixture.h"

#include <thread>

namespace throng::server::testing {
namespace {

// Sends fifty requests at the same moment and checks that the stored result is what some
// one-at-a-time order would give. SetUp() restarts the service with sixteen threads, and
// together() holds its callers at a gate until the last one has arrived. Each thread leaves its
// outcome in its own slot or in the service. The checks run after together() has joined the
// threads, partly on those slots and partly on fresh logins and board reads.
class Concurrency : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip inside the base SetUp() only returns from that function, so without this line
        // restart() would still run for a skipped test.
        if (IsSkipped()) return;
        Options options = defaults();
        // Fewer threads than the fifty callers, so requests both overlap and queue.
        options.threads = 16;
        restart(options);
    }

    // Runs body(i) for i in [0, n) on n threads released together.
    template <class Body>
    void together(int n, Body body) {
        // Counts the threads that have not started yet. It is set to n before the first thread
        // exists, so an early thread cannot see zero and run ahead of the others.
        std::atomic<int> waiting{n};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                // Each thread signs in and then spins. With n = 3 the count goes 3, 2, 1, 0, and
                // the third arrival frees all of them. The index is captured by value because the
                // loop goes on changing i.
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                body(i);
            });
        // The threads hold references to waiting and body, so they must end before this function
        // returns. Joining also makes everything they wrote visible to the caller.
        for (auto& thread : threads)
            thread.join();
    }
};
THRONG_SERVER_SUITE(Concurrency);

constexpr int kParallel = 50;

TEST_P(Concurrency, ParallelLoginsOfOneNewDeviceMakeOnePlayer) {
    // Sized before the threads start, so each one writes its own element without a lock. Growing
    // the vector from the threads would be a data race.
    std::vector<Reply> replies(kParallel);
    together(kParallel, [&](int i) {
        replies[i] = caller().post("/v1/login", {{"deviceId", deviceId(60)}});
    });
    std::set<std::string> ids, tokens;
    int created = 0;
    for (const Reply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.text;
        ids.insert(reply.body["playerId"].get<std::string>());
        tokens.insert(reply.body["token"].get<std::string>());
        created += reply.body["newPlayer"].get<bool>();
    }
    // One id and one newPlayer flag for fifty replies, yet fifty different tokens: the logins
    // share the player but not the session.
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kParallel));
    EXPECT_EQ(created, 1);
}

TEST_P(Concurrency, ParallelRenamesToOneNameHaveOneWinner) {
    std::vector<std::string> tokens;
    for (int i = 0; i < kParallel; ++i)
        tokens.push_back(caller().login(deviceId(200 + i))["token"]);
    std::vector<Reply> replies(kParallel);
    together(kParallel, [&](int i) {
        replies[i] = caller().put("/v1/me/displayName", {{"displayName", "Kaveh"}}, tokens[i]);
    });
    int won = 0, taken = 0, winner = -1;
    for (int i = 0; i < kParallel; ++i) {
        // winner stays -1 when no rename succeeded, which the ASSERT_GE below catches before it is
        // used to compute a device seed.
        if (replies[i].status == 200) won++, winner = i;
        if (replies[i].status == 409) taken++;
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(taken, kParallel - 1);
    ASSERT_GE(winner, 0);
    EXPECT_EQ(caller().login(deviceId(200 + winner))["displayName"], "Kaveh");
    // The neighbour of the winner is a loser, and the modulo wraps the index: winner 49 gives 0,
    // so seed 200. A refused rename must leave that player without a name.
    EXPECT_TRUE(caller().login(deviceId(200 + (winner + 1) % kParallel))["displayName"].is_null());
}

TEST_P(Concurrency, ParallelBestScoresKeepTheMaximumAndTheCounts) {
    json login = caller().login(deviceId(61));
    std::string token = login["token"], id = login["playerId"];
    // Two rivals below and above the range that the player submits, so the rank proves the
    // per-score counts stayed right.
    std::string low = caller().login(deviceId(62))["token"];
    std::string high = caller().login(deviceId(63))["token"];
    ASSERT_EQ(caller().submitScore(low, 1, 0), 200);
    ASSERT_EQ(caller().submitScore(high, 1000, 0), 200);
    std::vector<int> statuses(kParallel);
    together(kParallel, [&](int i) {
        // Scores 1..50 with kills that fall as the score rises: the best pair is (50, 1).
        statuses[i] = caller().submitScore(token, i + 1, kParallel - i);
    });
    // A submission that does not beat the stored entry is still answered with 200.
    for (int status : statuses)
        EXPECT_EQ(status, 200);
    json own = caller().own(token, id);
    ASSERT_EQ(own.size(), 1u);
    // Only the rival with 1000 is above 50, hence rank 2.
    EXPECT_EQ(own[0], json({{"rank", 2}, {"SCORE", 50}, {"KILLED", 1}}));
    json entries = caller().board(token);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]["SCORE"], 1);
    // The rival's id was not kept at login, so it is read from the third board entry. Rank 3 also
    // shows that the player's replaced scores are no longer counted as separate entries.
    EXPECT_EQ(caller().own(low, entries[2]["userId"])[0]["rank"], 3);
}

TEST_P(Concurrency, ParallelStatisticPushesKeepTheMaximum) {
    std::string token = caller().login(deviceId(64))["token"];
    together(kParallel, [&](int i) {
        // 17 and 50 share no factor, so every value from 0 to 49 is sent exactly once: i = 1, 2, 3
        // give 17, 34, 1, and the maximum 49 comes from i = 47.
        int v = (i * 17) % kParallel; // arrival order unrelated to size
        caller().saveVals(token, {{"SCORE", v},
                                  {"GAMES", v},
                                  {"TOME", v},
                                  {"TOMEANOTHER", v},
                                  {"KILLS", v},
                                  {"SELECTEDCHAR", v % 4},
                                  {"TOTALSCORE", v}});
    });
    json data = caller().login(deviceId(64))["scriptData"];
    for (const char* counter : {"score", "games", "tome", "tomeanother", "kills", "totalscore"})
        EXPECT_EQ(data[counter], kParallel - 1) << counter;
    // The selected character is not a maximum: the last push wins, and which one that is depends
    // on the scheduling. Only the range 0 to 3 that v % 4 can give is certain.
    EXPECT_LT(data["selectedchar"].get<int>(), 4);
}

} // namespace
} // namespace throng::server::testing
