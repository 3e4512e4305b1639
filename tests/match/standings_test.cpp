// The crown and the in-match standings rows, and the rows of the end-of-match standings.

#include "match/endrank_row.h"
#include "support/match_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace throng {
namespace {

using testing_match::MatchFixture;

// The EndRow tests compare these for exact equality with the colour setRank leaves on the rank
// text.
const Color kWhite{1, 1, 1, 1};
const Color kYellow{1, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kMagenta{1, 0, 1, 1};
const Color kGreen{0, 1, 0, 1};

class Standings : public MatchFixture {
protected:
    // Rival k leads a crowd of 100 - 10k: the first rival is the largest.
    void sizeCrowds(int playersCrowd) {
        // Index 0 is skipped because it is the player, whose crowd is set below. The rivals get
        // 90, 80, 70 and so on, so a crowd of 5 ranks last only while there are at most nine of
        // them.
        for (std::size_t k = 1; k < leaderCount(); ++k)
            leader(k)->amount = 100 - 10 * int(k);
        own()->amount = playersCrowd;
        // Ranks at once, so the tests can read myrank, the rows and the crown without stepping a
        // frame.
        gm->check4King();
    }
    bool wearsCrown(std::size_t k) const { return leader(k)->crown->activeSelf(); }
};

TEST_F(Standings, ThePlayersRowIsATopRowOrTheFourthRowWithItsRank) {
    load();
    stepFrames(1);
    // Each crowd falls between two rivals: 75 is below 90 and 80 but above 70, which makes rank 3.
    // Rank 0 stands for last place, whose number depends on how many leaders the scene has.
    const struct {
        int crowd;
        int rank;
    } cases[] = {{95, 1}, {85, 2}, {75, 3}, {65, 4}, {5, 0}};
    for (const auto& c : cases) {
        const int rank = c.rank ? c.rank : int(leaderCount());
        SCOPED_TRACE("player's crowd " + std::to_string(c.crowd));
        sizeCrowds(c.crowd);
        EXPECT_EQ(gm->myrank, rank);
        // pls must run from the largest crowd to the smallest, because the top rows below are
        // checked against its first three entries.
        for (std::size_t i = 1; i < gm->pls.size(); ++i)
            EXPECT_GE(gm->pls[i - 1]->amount, gm->pls[i]->amount);

        rankRow* top[] = {gm->rank1.get(), gm->rank2.get(), gm->rank3.get()};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(top[i]->object().activeSelf());
            EXPECT_EQ(top[i]->myplayer, gm->pls[std::size_t(i)]);
            EXPECT_EQ(top[i]->txtname->text, gm->pls[std::size_t(i)]->myname);
        }
        const rankRow& mine = *gm->rankforme;
        // The extra row shows only when the player is not already in the top three. A crowd of 65
        // ranks behind 90, 80 and 70, so it reads "#4" and "x65".
        EXPECT_EQ(mine.object().activeSelf(), rank > 3);
        if (rank > 3) {
            EXPECT_EQ(mine.txtrank->text, "#" + std::to_string(rank));
            EXPECT_EQ(mine.txtname->text, "Player");
            EXPECT_EQ(mine.txtcount->text, "x" + std::to_string(c.crowd));
            EXPECT_EQ(mine.txtcount->color, own()->color);
            EXPECT_EQ(mine.imgadamak->color, own()->color);
        } else {
            EXPECT_EQ(top[rank - 1]->txtname->text, "Player");
        }
        EXPECT_EQ(wearsCrown(0), rank == 1);
        // Rival 1 is the largest rival, so the crown goes to it whenever the player is not first.
        EXPECT_EQ(wearsCrown(1), rank != 1);
    }
}

TEST_F(Standings, ThePlayerWinsTheCrownOnATie) {
    load();
    stepFrames(1);
    sizeCrowds(90); // as large as the first rival
    EXPECT_TRUE(wearsCrown(0));
    for (std::size_t k = 1; k < leaderCount(); ++k)
        EXPECT_FALSE(wearsCrown(k));
}

TEST_F(Standings, WithTwoLeadersLeftOnlyTwoRowsShow) {
    load();
    startMatch();
    // DestroyPlayer has to lower leaderCount() on each pass or this loop never ends. Stopping at
    // two also keeps index 2 from being used once only two leaders remain.
    while (leaderCount() > 2)
        gm->DestroyPlayer(gm->players[1], gm->players[2]);
    // Ranks the two that are left. The player is then first or second, so the fourth row stays
    // hidden along with the third.
    gm->check4King();
    EXPECT_TRUE(gm->rank1->object().activeSelf());
    EXPECT_TRUE(gm->rank2->object().activeSelf());
    EXPECT_FALSE(gm->rank3->object().activeSelf());
    EXPECT_FALSE(gm->rankforme->object().activeSelf());
}

TEST_F(Standings, RowsFollowTheirLeadersCrowdEveryFrameOfTheMatch) {
    load();
    startMatch();
    // With 95 the player is first and rival 1, with 90, fills the second row.
    sizeCrowds(95);
    rankRow& second = *gm->rank2;
    Agent* shownLeader = second.myplayer.get();
    shownLeader->amount = 42; // no re-rank
    // The frame refreshes the count from the row's own leader. A crowd of 42 would no longer be
    // second after a ranking, yet the row still shows that leader.
    stepFrames(1);
    EXPECT_EQ(second.txtcount->text, "x42");
    // A known text is put in first, so the check can tell an untouched rank from a rewritten one.
    second.txtrank->text = "2";
    second.changePlayer(shownLeader, -1);
    EXPECT_EQ(second.txtrank->text, "2") << "-1 leaves the scene's rank text alone";
}

// --- End-of-match rows, on their own

class EndRow : public ::testing::Test {
protected:
    // Builds a row by hand, without a match. The text and image fields are filled here because
    // setRank writes to them and the tests read them back.
    void SetUp() override {
        SceneObject* o = world.createObject("Row");
        row = o->add<endrankRow>();
        const auto text = [&](const char* name) { return world.createObject(name, o)->add<Text>(); };
        row->txtrank = text("Rank");
        row->txtname = text("Name");
        row->txtcount = text("Count");
        row->txtkilledcount = text("Killed");
        row->imgadamak = world.createObject("Icon", o)->add<Image>();
        row->imgkilled = world.createObject("Mark", o)->add<Image>();
        leader = world.createObject("Leader")->add<Agent>();
        leader->myname = "Bea";
        leader->amount = 12;
        leader->killed = 2;
        // The four components all differ, so a swapped or dropped channel would fail the colour
        // checks.
        leader->color = {0.3f, 0.6f, 0.9f, 0.7f};
    }

    World world;
    // row and leader point at components of objects created in world. The tests never delete them.
    endrankRow* row = nullptr;
    Agent* leader = nullptr;
};

struct OrdinalCase {
    int rank;
    const char* shows;
    Color inPlay;     // rank colour of a leader still in play (it starts green)
    Color eliminated; // rank colour of an eliminated leader (it starts green)
};

TEST_F(EndRow, RanksReadAsOrdinalsInTheirMedalColours) {
    // The first three ranks have a colour of their own in both forms. From rank 4 a leader in play
    // turns the text white, while the eliminated form leaves the colour it finds.
    const OrdinalCase cases[] = {
        {1, "1st", kYellow, kYellow}, {2, "2nd", kBlue, kBlue},     {3, "3rd", kMagenta, kMagenta},
        {4, "4th", kWhite, kGreen},   {9, "9th", kWhite, kGreen},   {11, "11th", kWhite, kGreen},
        {12, "12th", kWhite, kGreen}, {13, "13th", kWhite, kGreen}, {21, "21th", kWhite, kGreen},
    };
    for (const OrdinalCase& c : cases) {
        SCOPED_TRACE(c.shows);
        row->txtrank->color = kGreen;
        row->setRank(leader, c.rank);
        EXPECT_EQ(row->txtrank->text, c.shows);
        EXPECT_EQ(row->txtrank->color, c.inPlay);

        // Green must be restored here. After the first call rank 4 is white, and the eliminated
        // form would leave it so.
        row->txtrank->color = kGreen;
        row->setRank("Cy", kBlue, c.rank);
        EXPECT_EQ(row->txtrank->text, c.shows);
        EXPECT_EQ(row->txtrank->color, c.eliminated);
    }
}

TEST_F(EndRow, ALeaderInPlayShowsItsCountsAndAnEliminatedOneTheMark) {
    row->setRank(leader, 2);
    EXPECT_TRUE(row->txtrank->object().activeSelf());
    EXPECT_FALSE(row->imgkilled->object().activeSelf());
    EXPECT_EQ(row->txtname->text, "Bea");
    EXPECT_EQ(row->txtcount->text, "x12");
    EXPECT_EQ(row->txtkilledcount->text, "2");
    EXPECT_EQ(row->txtname->color, leader->color);
    EXPECT_EQ(row->imgadamak->color, leader->color);
    EXPECT_EQ(row->txtrank->color, kBlue) << "the rank keeps its medal colour";

    const Color eliminated{0.9f, 0.1f, 0.1f, 1.0f};
    // The same row is used again on purpose: the rank shown by the first call must now be hidden
    // and the mark switched on. This form receives no counts, so both read zero.
    row->setRank("Cy", eliminated, 5);
    EXPECT_FALSE(row->txtrank->object().activeSelf()) << "set, but hidden behind the mark";
    EXPECT_EQ(row->txtrank->text, "5th");
    EXPECT_TRUE(row->imgkilled->object().activeSelf());
    EXPECT_EQ(row->txtname->text, "Cy");
    EXPECT_EQ(row->txtcount->text, "x0");
    EXPECT_EQ(row->txtkilledcount->text, "0");
    EXPECT_EQ(row->txtcount->color, eliminated);
    EXPECT_EQ(row->imgadamak->color, eliminated);
    EXPECT_EQ(row->myplayer, leader) << "an eliminated row leaves myplayer alone";
}

} // namespace
} // namespace throng
