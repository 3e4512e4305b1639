// A running match: the way in through the pre-match screen, the clock and its warnings, the
// eliminations, and the three ways a match ends with what each records.

#include "platform/prefs/prefs.h"
#include "support/match_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

using testing_match::MatchFixture;
using testing_match::MatchOptions;

// These tests drive a running match through the manager `gm` and read back what it leaves in the
// panels, the leader lists, the log and the stored statistics. A match is entered by touch or by
// the fixture's shortcut, then ended by the clock, by the last rival's elimination, by the
// player's own elimination or by a direct call. Index 0 of the leader list is the player and
// rivals follow. Some effects are immediate and others appear only with the next frame, so the
// tests step frames in between.
const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};

class MatchFlow : public MatchFixture {
protected:
    // A key that was never written reads as 0, so a test can expect totals without seeding them
    // first.
    int stat(const char* key) { return preferencesOf(world).getInt(key, 0); }
    // Counts lines whose whole text equals the argument; a line that merely contains it does not
    // count.
    int countLog(const std::string& text) const {
        int n = 0;
        for (const LogLine& line : world.log.lines())
            n += line.text == text;
        return n;
    }
    // Dereferences without checking, so the row must have a child of that name carrying a Text.
    const Text& rowText(std::size_t row, const char* child) const {
        return *gm->endrows[row]->object().find(child)->get<Text>();
    }
};

TEST_F(MatchFlow, AStartStillQueuedByAHeldTouchDoesNotRestartAnEndedMatch) {
    load();
    gm->onplayClick();
    // 20 frames are a third of a second, just past the 0.3 s during which touches are ignored.
    stepFrames(20);
    world.input.pointerDown({360, 640});
    stepFrames(19); // every held frame queues another start
    ASSERT_TRUE(gm->gameisStarted);
    gm->GameOver(false);
    // Half a second outlasts the 0.3 s delay of every start queued before the end, so each has
    // come due by the checks below. A restart would show in the flag.
    stepFrames(30);
    EXPECT_FALSE(gm->gameisStarted);
    EXPECT_EQ(stat("games"), 1);
}

TEST_F(MatchFlow, ATouchCountsOnlyAfterTheSettlingTimeAndStartsTheMatchLater) {
    load();
    gm->onplayClick();
    EXPECT_FALSE(shown(gm->hudMain));
    EXPECT_TRUE(shown(gm->hudPreGame));
    EXPECT_TRUE(gm->touchdiaolg->isShown());

    world.input.pointerDown({360, 640});
    // 10 frames are about 0.17 s, inside the ignored period. The 60 frames that follow would
    // expose a start that had been queued anyway.
    stepFrames(10);
    world.input.pointerUp({360, 640});
    stepFrames(60);
    EXPECT_FALSE(gm->gameisStarted) << "a touch in the first 0.3 s is ignored";
    EXPECT_TRUE(gm->canstart);

    world.input.pointerDown({360, 640});
    stepFrames(1);
    world.input.pointerUp({360, 640});
    // The touch frame itself is not counted in the delay: 17 frames more make 0.283 s, and the
    // single step further down makes 18, which is 0.3 s.
    stepFrames(17);
    EXPECT_FALSE(gm->gameisStarted) << "17/60 s after the touch";
    stepFrames(1);
    ASSERT_TRUE(gm->gameisStarted) << "0.3 s after the touch";
    EXPECT_TRUE(shown(gm->hudInGame));
    EXPECT_FALSE(shown(gm->hudMain));
    EXPECT_TRUE(shown(gm->pointsRoot));
    EXPECT_FALSE(gm->canstart);
    EXPECT_FALSE(gm->touchdiaolg->isShown());
    EXPECT_EQ(gm->currbombcount, gm->bombcount);
    EXPECT_EQ(gm->txtbombcount->text, std::to_string(gm->bombcount));
}

TEST_F(MatchFlow, TheClockReadsMinutesAndSecondsAndTurnsRedBelowThirty) {
    load();
    startMatch();
    const struct {
        float left;
        const char* shows;
        Color colour;
    } cases[] = {
        {600.5f, "10:00", kWhite}, {65.4f, "01:05", kWhite}, {30.5f, "00:30", kWhite},
        {29.5f, "00:29", kRed},    {9.2f, "00:09", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // The step takes one frame off the clock before the text is written, so that frame is
        // added first. The fractions keep each case clear of a whole second: 65.4 shows as 01:05,
        // and 29.5 as 00:29 in red.
        gm->timer = c.left + float(testing_match::kFrame);
        stepFrames(1);
        EXPECT_EQ(gm->timerUI->text, c.shows);
        EXPECT_EQ(gm->timerUI->color, c.colour);
    }
}

// No collider but the player's mover is left out, so nothing touches for the whole minute.
TEST_F(MatchFlow, ASixtySecondMatchWarnsOnlyAtThirtyAndEndsOnTimeWithTheStandings) {
    load({.heroHasMover = false});
    ASSERT_EQ(gm->gameTime, 60);
    startMatch();
    bool warnedAtSixty = false, warnedAtThirty = false;
    // The bound is 3660 frames, one second more than the match lasts, so a clock that never ends
    // the match fails the assertion below instead of looping forever.
    for (int frame = 0; frame < 61 * 60 && gm->gameisStarted; ++frame) {
        stepFrames(1);
        // The flags latch, because a warning shows for only part of the match and must be caught
        // in the frame where it is up.
        warnedAtSixty = warnedAtSixty || gm->txttimeleft->text == "60s";
        if (gm->lowtimedialog->isShown() && gm->txttimeleft->text == "30s") {
            warnedAtThirty = true;
            EXPECT_EQ(gm->txttimeleft->color, kRed);
        }
    }
    EXPECT_FALSE(warnedAtSixty) << "the clock is below 60 after the first frame";
    EXPECT_TRUE(warnedAtThirty);
    EXPECT_EQ(countLog("show30"), 1);

    ASSERT_FALSE(gm->gameisStarted) << "the clock ran out";
    EXPECT_TRUE(shown(gm->endgamepanel));
    EXPECT_FALSE(shown(gm->hudInGame));
    EXPECT_FALSE(shown(gm->pointsRoot));
    // Nothing was stored before this match, so the best and the total both equal this one score.
    EXPECT_EQ(gm->score, own()->amount);
    EXPECT_EQ(stat("games"), 1);
    EXPECT_EQ(stat("best"), gm->score);
    EXPECT_EQ(stat("totalscore"), gm->score);
    std::size_t rowsShown = 0;
    for (const auto& row : gm->endrows)
        rowsShown += row->object().activeSelf();
    EXPECT_EQ(rowsShown, leaderCount());

    EXPECT_EQ(gm->timerUI->color, kRed) << "red on the end screen";
    gm->gotoMain();
    EXPECT_EQ(gm->timerUI->color, kWhite);
    EXPECT_TRUE(shown(gm->hudMain));
}

TEST_F(MatchFlow, EliminatingRivalsShrinksTheListsAndShowsTheRunningCount) {
    load();
    startMatch();
    const std::size_t n = leaderCount();
    // A Ref turns false once its object is destroyed, which lets the test watch the label after it
    // has left the list.
    const Ref<SceneObject> label = gm->points[1];
    Agent* victim = leader(1);
    // Name and colour are copied now because the elimination takes the victim out of the lists and
    // its object goes later.
    const std::string name = victim->myname;
    const Color colour = victim->color;

    // The eliminator comes first and the victim second.
    gm->DestroyPlayer(gm->players[0], gm->players[1]);

    EXPECT_EQ(leaderCount(), n - 1);
    EXPECT_EQ(gm->points.size(), n - 1);
    EXPECT_EQ(gm->pls.size(), n - 1);
    EXPECT_EQ(own()->killed, 1);
    EXPECT_TRUE(gm->youkilleddialog->isShown());
    EXPECT_EQ(gm->txtkillcount->text, "1");
    EXPECT_EQ(gm->txtkillname->text, name);
    EXPECT_EQ(gm->txtkillname->color, colour);
    EXPECT_EQ(gm->removednames, std::vector<std::string>{name});
    ASSERT_EQ(gm->removedcolors.size(), 1u);

    // A rival eliminating a rival counts for the eliminator and shows nothing.
    gm->youkilleddialog->hideNow();
    // The lists have closed up, so index 1 is now the rival that stood at index 2. It is looked up
    // before the call so that its count can be read afterwards.
    Agent* eliminator = leader(1);
    gm->DestroyPlayer(gm->players[1], gm->players[2]);
    EXPECT_EQ(eliminator->killed, 1);
    EXPECT_FALSE(gm->youkilleddialog->isShown());
    EXPECT_EQ(gm->txtkillcount->text, "1");

    stepFrames(1);
    EXPECT_FALSE(label) << "the label goes with its leader";
    EXPECT_TRUE(gm->gameisStarted);
}

// With time left and no rival, the match ends as a time-up does: the player's crowd is the
// score, not whatever an earlier match left behind.
TEST_F(MatchFlow, TheLastRivalGoneEndsTheMatchLikeTimeUp) {
    load();
    startMatch();
    gm->score = 999;
    const std::size_t n = leaderCount();
    std::vector<std::string> victims;
    // Each pass removes the leader at index 1 and the next one moves into its place, until only
    // the player is left. The name is saved first, giving the elimination order the rows are
    // checked against.
    while (leaderCount() > 1) {
        victims.push_back(leader(1)->myname);
        gm->DestroyPlayer(gm->players[0], gm->players[1]);
    }
    EXPECT_EQ(gm->txtkillcount->text, std::to_string(n - 1));
    stepFrames(1);

    ASSERT_FALSE(gm->gameisStarted);
    // More than 50 of the 60 seconds remain, which shows that the missing rivals and not the clock
    // ended the match.
    EXPECT_GT(gm->timer, 50.0f);
    EXPECT_EQ(gm->score, own()->amount);
    EXPECT_EQ(stat("best"), own()->amount);
    EXPECT_EQ(stat("totalscore"), own()->amount);
    EXPECT_EQ(stat("games"), 1);
    EXPECT_TRUE(shown(gm->endgamepanel));
    EXPECT_FALSE(shown(gm->endgamekilledpanel));
    EXPECT_FALSE(shown(gm->hudInGame));

    // The player first, then the eliminated in order; the player's row highlighted.
    EXPECT_EQ(rowText(0, "Rank").text, "1st");
    EXPECT_EQ(rowText(0, "Name").text, "Player");
    EXPECT_EQ(gm->endrows[0]->object().get<Image>()->color, kRed);
    for (std::size_t j = 0; j < victims.size(); ++j) {
        const std::size_t row = 1 + j;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_TRUE(gm->endrows[row]->object().activeSelf());
        EXPECT_EQ(rowText(row, "Name").text, victims[j]);
        EXPECT_EQ(rowText(row, "Count").text, "x0");
        EXPECT_EQ(rowText(row, "Killed").text, "0");
        EXPECT_TRUE(shown(gm->endrows[row]->imgkilled));
        EXPECT_FALSE(shown(gm->endrows[row]->txtrank));
        EXPECT_EQ(gm->endrows[row]->object().get<Image>()->color, kWhite);
    }
    // The player and the n - 1 eliminated rivals fill n rows, so the rows from n on must be
    // hidden.
    for (std::size_t row = n; row < gm->endrows.size(); ++row)
        EXPECT_FALSE(gm->endrows[row]->object().activeSelf());
}

TEST_F(MatchFlow, ThePlayersEliminationEndsTheMatchNamingTheEliminator) {
    load();
    startMatch();
    const struct {
        int storedBest;
        int crowd;
        int bestAfter;
    } cases[] = {{10, 7, 10}, {2, 7, 7}};
    // The totals carry over between the cases: games go 3, 4, 5 and the total score 50, 57, 64.
    // The best stays 10 against a crowd of 7 in the first case and rises from 2 to 7 in the
    // second.
    int games = 3, total = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE("stored best " + std::to_string(c.storedBest));
        Prefs& prefs = preferencesOf(world);
        prefs.setInt("games", games);
        prefs.setInt("best", c.storedBest);
        prefs.setInt("totalscore", total);
        // The first case ends the match, so the flag is set again for the second. The player can
        // be eliminated twice because its leader is never taken off the list.
        gm->gameisStarted = true;
        const Ref<SceneObject> hero = gm->players[0];
        own()->amount = c.crowd;

        gm->DestroyPlayer(gm->players[1], gm->players[0]);

        EXPECT_FALSE(gm->gameisStarted);
        EXPECT_EQ(gm->killer, gm->players[1]);
        EXPECT_EQ(gm->score, c.crowd);
        EXPECT_TRUE(shown(gm->endgamekilledpanel));
        EXPECT_FALSE(shown(gm->endgamepanel));
        EXPECT_TRUE(shown(gm->hudInGame));
        EXPECT_EQ(gm->txtrank->text, "GameOver");
        EXPECT_EQ(gm->txtkilledby->text, leader(1)->myname);
        EXPECT_EQ(gm->players[0], hero) << "the player's leader stays listed";
        EXPECT_TRUE(cameraObject->get<CameraShake>()->isShaking());
        EXPECT_EQ(stat("games"), games + 1);
        EXPECT_EQ(stat("best"), c.bestAfter);
        EXPECT_EQ(stat("totalscore"), total + c.crowd);
        games += 1, total += c.crowd;
    }
    EXPECT_EQ(gm->removednames, (std::vector<std::string>{"Player", "Player"}));
    // Destroyed objects go at a frame's end, so only after a step does a live handle prove that
    // the player's leader was spared.
    stepFrames(1);
    EXPECT_TRUE(gm->players[0]);
}

} // namespace
} // namespace throng
