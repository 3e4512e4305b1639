// The leaderboard against the real service: the score submission, the rows and the own row,
// openings that overlap, and what the player sees without a connection.

#include "support/online_fixture.h"

#include <cstdio>

namespace throng::testing_online {
namespace {

class LeaderboardTest : public OnEachDatabase {
protected:
    // Logs in with a display name, so the board opens directly.
    void openNamed(const std::string& name, int best, int kills) {
        // The name and the statistics have to be in place before openLoggedIn(): the login reads
        // the display name, and the first opening of the board submits best and kills.
        const RemotePlayer self = remoteLogin(deviceId);
        remoteName(self, name);
        localPrefs["best"] = best;
        localPrefs["kills"] = kills;
        openLoggedIn();
        ASSERT_EQ(core->dname, name);
    }
    // Opens the board and waits for the own-entry answer (or its failure).
    void showBoard() {
        // The log keeps the lines of earlier openings, so the wait is for a count above the one
        // taken here. Merely finding "data: " would end a second wait at once.
        const int before = count("data: ") + count("Error retrieving player data");
        core->showLeaderboard();
        ASSERT_TRUE(until([&] { return count("data: ") + count("Error retrieving player data") > before; }))
            << lastLog();
    }
    static std::string playerName(int i) {
        char name[16];
        // Pads to three digits, so 7 becomes "P007". The longest int still fits the 16 characters.
        std::snprintf(name, sizeof name, "P%03d", i);
        return name;
    }
};

TEST_P(LeaderboardTest, ShowsTheTopHundredAndTheOwnRow) {
    struct Case {
        const char* name;
        int others;      // players with scores 1..others, no eliminations
        int best, kills; // the device's own
        std::size_t rows;
        const char* topName;
        int ownRank; // 0: the player has no entry
    };
    // In the last case the others score 1 to 149 and the player 30. The 119 scores from 31 to 149
    // are higher, which makes rank 120 even though P030 also has 30.
    const Case cases[] = {
        {"empty board", 0, 0, 0, 0, nullptr, 0},
        {"only the player", 0, 7, 2, 1, "Me1", 1},
        {"150 players, own rank past the top 100", 149, 30, 1, 100, "P149", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty database and a new device, or entries from the case
        // before would add to the rows.
        stopService();
        freshDatabase();
        startService();
        for (int i = 1; i <= c.others; ++i)
            seedPlayer(playerName(i), i, 0);
        const std::string me = std::string("Me") + std::to_string(c.rows);
        deviceId = newDeviceId();
        openNamed(me, c.best, c.kills);
        showBoard();

        EXPECT_TRUE(board->activeSelf());
        EXPECT_FALSE(loading->activeSelf()) << "the rows replace the loading caption";
        const std::vector<leaderRow*> shown = rows();
        ASSERT_EQ(shown.size(), c.rows);
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(text(shown[i]->txtrank), std::to_string(i + 1)) << "row " << i;
        if (c.topName) {
            EXPECT_EQ(text(shown[0]->txtname), c.topName);
        }
        if (c.others > 0) {
            EXPECT_EQ(text(shown[0]->txtscore), std::to_string(c.others));
            // Row 100 holds 149 - 99 = 50, so the player's 30 is not among the rows and shows only
            // in the own row.
            EXPECT_EQ(text(shown[99]->txtscore), std::to_string(c.others - 99));
        }
        if (c.rows == 1) {
            EXPECT_EQ(text(shown[0]->txtscore), "7");
            EXPECT_EQ(text(shown[0]->txtkilled), "2");
        }
        // The page controls move through the rows and stop at either end.
        const float page = screenRectOf(*grid).h;
        // Each row adds 66 and 6 come off the total, so 100 rows give 6594 and one row 60. No rows
        // would give a negative distance, hence the floor of zero.
        const float furthest = std::max(0.0f, float(c.rows) * 66 - 6 - page);
        VerticalList& list = *grid->get<VerticalList>();
        // The argument counts pages, and the sign gives the direction. A list shorter than one
        // page does not move at all.
        core->scrollLeaderboard(1);
        EXPECT_FLOAT_EQ(list.scroll, std::min(page, furthest));
        core->scrollLeaderboard(50);
        EXPECT_FLOAT_EQ(list.scroll, furthest);
        core->scrollLeaderboard(-50);
        EXPECT_FLOAT_EQ(list.scroll, 0);
        if (c.ownRank) {
            EXPECT_EQ(text(own->txtrank), std::to_string(c.ownRank));
            EXPECT_EQ(text(own->txtname), me);
            EXPECT_EQ(text(own->txtscore), std::to_string(c.best));
            EXPECT_EQ(text(own->txtkilled), std::to_string(c.kills));
        } else {
            EXPECT_TRUE(logged("Unable to parse response: ")) << "an empty own entry cannot fill the row";
            EXPECT_EQ(text(own->txtrank), "") << "the own row keeps its texts";
        }
    }
}

TEST_P(LeaderboardTest, SubmitsTheScoreOnceForTwoOpeningsWithoutAMatch) {
    openNamed("Saba", 12, 3);
    showBoard();
    core->hideLeaderboard();
    showBoard();
    // lastscore and lastkilled hold what was last sent. The second opening finds 12 and 3
    // unchanged and has nothing to submit.
    EXPECT_EQ(count("Score Posted Successfully..."), 1);
    EXPECT_EQ(count("Found Leaderboard Data..."), 2) << "the second opening fetches the board at once";
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(prefs().getInt("lastscore", 0), 12);
    EXPECT_EQ(prefs().getInt("lastkilled", 0), 3);

    // A match raised the kills: the next opening submits again.
    prefs().setInt("kills", 4);
    showBoard();
    EXPECT_EQ(count("Score Posted Successfully..."), 2);
    EXPECT_EQ(text(own->txtkilled), "4");
}

TEST_P(LeaderboardTest, AFailedSubmissionIsSentAgainAtTheNextOpening) {
    openNamed("Saba", 12, 3);
    // The port is read while the service still exists. The restart below uses the same one so that
    // the running app can find the service again.
    const int port = service->port();
    stopService();
    core->showLeaderboard();
    ASSERT_TRUE(until([&] { return logged("Error Posting Score..."); }));
    frames(2);
    EXPECT_TRUE(loading->activeSelf()) << "the board stays in its loading state";
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(prefs().getInt("lastscore", 0), 0) << "a refused submission does not count as sent";

    startService(port);
    // The first login came from openNamed(). Waiting for the second makes sure the app is logged
    // in again before the board is opened.
    ASSERT_TRUE(until([&] { return count("Device Authenticated...") == 2; }));
    showBoard();
    // The failed attempt logged another line, so the one success counted here is the repeated
    // submission.
    EXPECT_EQ(count("Score Posted Successfully..."), 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(text(rows()[0]->txtscore), "12");
    EXPECT_EQ(prefs().getInt("lastscore", 0), 12);
}

TEST_P(LeaderboardTest, OverlappingOpeningsListEachEntryOnce) {
    for (int i = 1; i <= 3; ++i)
        seedPlayer(playerName(i), i, 0);
    openNamed("Saba", 0, 0); // nothing to submit: both openings ask for the board at once
    core->showLeaderboard();
    // Called before any frame runs, so the first opening is still waiting for its answer. If both
    // answers were listed there would be six rows.
    core->showLeaderboard();
    ASSERT_TRUE(until([&] { return logged("data: "); }));
    // Two more frames give a late answer the chance to add rows before they are counted.
    frames(2);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(count("Found Leaderboard Data..."), 1) << "the older opening's answer is dropped";
}

TEST_P(LeaderboardTest, ShowsOtherPlayersNamesAsPlainText) {
    seedPlayer("<color=red>Ana</color>", 5, 0);
    // With no score and no kills the player gets no entry, so the single row is the seeded one.
    openNamed("Saba", 0, 0);
    showBoard();
    ASSERT_EQ(rows().size(), 1u);
    const Text& name = *rows()[0]->txtname;
    EXPECT_EQ(name.text, "<color=red>Ana</color>");
    EXPECT_FALSE(name.richText) << "the tags are shown, not obeyed";
}

TEST_P(LeaderboardTest, WithoutAConnectionTheMessageShowsAndNoPanel) {
    stopService();
    // Uses open() because openLoggedIn() expects a login, which cannot succeed with the service
    // stopped.
    open();
    frames(5);
    core->showLeaderboard();
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(message(), "Please Connect To Internet And Try Again");
    EXPECT_EQ(box->txtmatn->fontSize, 38);
    EXPECT_FALSE(board->activeSelf());
    // The player has no name here either, so this shows that the connection is checked before the
    // name is asked for.
    EXPECT_FALSE(namePanel->activeSelf());
    box->closeMe();
    EXPECT_FALSE(messageShown());
}

THRONG_ON_EACH_DATABASE(LeaderboardTest);

} // namespace
} // namespace throng::testing_online
