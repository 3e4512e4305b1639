// How crowds move: the player's leader runs on and turns towards the drag, starting crowds follow
// the level, rivals go for walkers and charge smaller leaders with a cool-down, and members speed
// up when they fall behind.

#include "crowd_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace throng {

// One row of the drag table. dragPerFrame is added to the pointer once per frame for four seconds,
// so at 60 frames a second {1, 0} moves the finger 240 px to the right. heading is compared
// through a dot product and must therefore have unit length.
struct DragCase {
    const char* name;
    glm::vec2 dragPerFrame; // px
    glm::vec3 heading;      // where the leader ends up running
};
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in the same
// namespace as the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

struct WalkerSearchCase {
    const char* name;
    // Measured from kCenter, where the rival stands. The order matters, because the walkers are
    // added in it and expected is an index into it.
    std::vector<float> distances; // walkers in list order
    int expected;                 // index of the walker the rival heads for; -1 for none
};
void PrintTo(const WalkerSearchCase& c, std::ostream* os) {
    *os << c.name;
}

struct ChargeCase {
    const char* name;
    bool targetIsPlayers;
    // Counts the leader itself, so the test adds one member fewer than this. The charger's crowd
    // is fixed at 3, its leader and two members, which makes 1 and 2 smaller, 3 equal and 4
    // larger.
    int targetSize;
    float distance;
    bool charges;
};
void PrintTo(const ChargeCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

using testing_crowd::CrowdFixture;
using testing_crowd::kFramesPerSecond;

constexpr glm::vec3 kCenter{50, 0, 50};

// --- The player's leader

class PlayerSteering : public CrowdFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(PlayerSteering, RunsOnAndTurnsTowardsTheDragOnScreen) {
    const DragCase& c = GetParam();
    Ref<Agent> leader = addLeader(false, kCenter, true);
    addLeader(true, {95, 0, 5});
    settle();
    SceneObject& o = leader->object();

    glm::vec2 pointer{360, 640};
    world.input.pointerDown(pointer);
    for (int i = 0; i < 4 * kFramesPerSecond; ++i) {
        // The pointer moves before each step, so every frame sees a new drag of the same size; a
        // row with no drag still holds the finger down.
        pointer += c.dragPerFrame;
        world.input.pointerMove(pointer);
        stepFrames(1);
    }
    // A dot product above 0.999 allows about 2.6 degrees between the two unit vectors. The resting
    // check further down allows only about 0.26 degrees.
    EXPECT_GT(glm::dot(o.forward(), c.heading), 0.999f)
        << "heading " << o.forward().x << ", " << o.forward().z;

    // The finger rests: the heading stays and the leader runs straight on at its speed.
    const glm::vec3 from = o.position();
    const glm::vec3 heading = o.forward();
    // The pointer stays down but gets no more moves, so one second of frames shows what the leader
    // does without a drag. At 5 units a second it must cover 5 units.
    stepFrames(kFramesPerSecond);
    EXPECT_GT(glm::dot(o.forward(), heading), 0.99999f);
    const glm::vec3 run = o.position() - from;
    EXPECT_NEAR(glm::length(run), 5.0f, 0.05f);
    // Checks the path actually covered, since an object could face the right way and still slide
    // in another direction.
    EXPECT_GT(glm::dot(glm::normalize(run), c.heading), 0.999f);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerSteering,
                         ::testing::Values(DragCase{"NoDragRunsStraight", {0, 0}, {0, 0, 1}},
                                           DragCase{"DragRightTurnsToScreenRight", {1, 0}, {1, 0, 0}},
                                           DragCase{"DragLeftTurnsToScreenLeft", {-1, 0}, {-1, 0, 0}},
                                           DragCase{"DragDownTurnsAround", {0, -1}, {0, 0, -1}}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Starting crowds

TEST_F(CrowdFixture, ThePlayersLeaderStartsWithExactlyItsLevel) {
    preferencesOf(world).setInt("totalscore", 350); // level 3
    addLeader(true, {95, 0, 5});
    SceneObject* o = world.clone(*heroTemplate, kCenter, glm::quat(1, 0, 0, 0), gm->playersRoot.get());
    // The clone goes to the front of players before its start code runs, because the first entry
    // is the one read as the player's leader.
    gm->players.insert(gm->players.begin(), o);
    world.runPendingStarts();
    // The score of 350 gives level 3, hence three followers, and amount counts the leader as well:
    // 3 + 1 = 4.
    EXPECT_EQ(o->get<Agent>()->amount, 4);
    EXPECT_EQ(membersOf(*o->get<Agent>()), 3);
    EXPECT_FLOAT_EQ(o->get<Agent>()->RotationSpeed, gm->RotationSpeed)
        << "the manager's gain replaces the template's";
}

struct StartCase {
    // Both values are written by hand and must agree: the test feeds in the score and works out
    // the expected range from the level.
    int totalscore;
    int level;
};

class RivalStart : public CrowdFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RivalStart, RivalsDrawTheirFollowersFromARangeThatGrowsWithTheLevel) {
    preferencesOf(world).setInt("totalscore", GetParam().totalscore);
    // The exclusive end of the follower range. Level 0 gives 21, level 5 gives 2.5, rounded to 2,
    // so 23, and level 7 gives 3.5, rounded to 4, so 25. Rounding halves up would give 24 for
    // level 5 and let one follower too many pass.
    const int end = int(std::nearbyint(float(GetParam().level) * 0.5f)) + 21; // halves to even
    gm->gameisStarted = false;
    int largest = -1;
    // The number of draws matters to the check on the largest crowd. At level 5 only 21 and 22 lie
    // above 20, which is 2 values in 23, so a few draws could easily miss both.
    for (int i = 0; i < 60; ++i) {
        SceneObject* o = world.clone(*rivalTemplate, kCenter, glm::quat(1, 0, 0, 0), gm->playersRoot.get());
        world.runPendingStarts();
        Agent* rival = o->get<Agent>();
        const int followers = rival->amount - 1;
        ASSERT_GE(followers, 0);
        ASSERT_LT(followers, end);
        EXPECT_EQ(membersOf(*rival), followers);
        largest = std::max(largest, followers);
        for (const Ref<SceneObject>& f : rival->npcobj)
            world.destroy(f.get());
        // The rival goes after its followers, because the loop above finds them through its npcobj
        // list. Clearing the whole crowd keeps the draws from piling up at the same spot.
        world.destroy(o);
        stepFrames(1);
    }
    // Only the level's share of the range reaches past 20.
    if (end > 21) {
        EXPECT_GT(largest, 20);
    } else {
        EXPECT_GE(largest, 15) << "draws spread over the range";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RivalStart,
                         ::testing::Values(StartCase{0, 0}, StartCase{550, 5}, StartCase{750, 7}),
                         [](const auto& row) { return "Level" + std::to_string(row.param.level); });

// --- Rival steering

class WalkerSearch : public CrowdFixture, public ::testing::WithParamInterface<WalkerSearchCase> {};

// The first walker in reach sets the limit, and the last one closer than that limit wins. With {7,
// 3, 5} the limit is 7, both 3 and 5 are below it, and index 2 is expected although index 1 is
// nearest. With {9, 7, 12} the 9 is out of reach, so 7 is the first found.
TEST_P(WalkerSearch, ARivalHeadsForTheLastWalkerCloserThanTheFirstFound) {
    const WalkerSearchCase& c = GetParam();
    Ref<Agent> rival = addLeader(true, kCenter);
    addLeader(true, {95, 0, 5});
    std::vector<glm::vec3> spots;
    for (std::size_t i = 0; i < c.distances.size(); ++i) {
        // Steps of 70 degrees put three walkers at 0, 70 and 140 degrees around the rival, which
        // keeps them apart without changing their distances.
        const float angle = glm::radians(70.0f * float(i));
        // Where the walker stands on the mesh, which may sit a hair above the ground.
        spots.push_back(addWalker(kCenter + c.distances[i] * glm::vec3(std::cos(angle), 0, std::sin(angle)))
                            ->object()
                            .position());
    }
    settle();

    stepFrames(1);

    if (c.expected >= 0) {
        // moveDir holds a position in the world, not a direction. The comparison is exact, which
        // is why the spots are read back from the placed walkers instead of being computed.
        EXPECT_EQ(rival->moveDir, spots[std::size_t(c.expected)]);
    } else {
        for (const glm::vec3& p : spots)
            EXPECT_NE(rival->moveDir, p);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WalkerSearch,
                         ::testing::Values(WalkerSearchCase{"LastOfTheCloserOnesNotTheNearest", {7, 3, 5}, 2},
                                           WalkerSearchCase{"LastCloserIsAlsoNearest", {7, 5, 3}, 2},
                                           WalkerSearchCase{"FirstFoundWhenNoneIsCloser", {3, 7, 5}, 0},
                                           WalkerSearchCase{"SkipsThoseOutOfReach", {9, 7, 12}, 1},
                                           WalkerSearchCase{"ExactlyEightIsOutOfReach", {8}, -1}),
                         [](const auto& row) { return std::string(row.param.name); });

class Charge : public CrowdFixture, public ::testing::WithParamInterface<ChargeCase> {};

TEST_P(Charge, ARivalChargesOnlyASmallerLeaderWithinReach) {
    const ChargeCase& c = GetParam();
    const glm::vec3 targetAt = kCenter + glm::vec3(c.distance, 0, 0);
    Ref<Agent> target = c.targetIsPlayers ? addLeader(false, targetAt, false, "Target") : nullptr;
    // The names passed for the two leaders come back in the log line checked below.
    Ref<Agent> rival = addLeader(true, kCenter, false, "Charger");
    rival->myname = "Rex";
    // These members stand more than 50 units from the leaders; they are here to bring the
    // charger's crowd to 3.
    addMembers(*rival, {{10, 0, 90}, {12, 0, 90}});
    if (!c.targetIsPlayers) target = addLeader(true, targetAt, false, "Target");
    std::vector<glm::vec3> targetSpots;
    // Starts at 1 because the leader is already one of targetSize. A size of 4 gives three spots,
    // at z 81.5, 83 and 84.5.
    for (int i = 1; i < c.targetSize; ++i)
        targetSpots.push_back({90, 0, 80 + 1.5f * float(i)});
    addMembers(*target, targetSpots);
    settle();

    stepFrames(1);

    EXPECT_EQ(rival->attacked, c.charges);
    // The search text includes the charger's name, so an attack by the target does not count. This
    // matters in the row where the target is a rival with the larger crowd.
    EXPECT_EQ(logCount("Attack :Charger"), c.charges ? 1 : 0);
    if (c.charges) {
        EXPECT_TRUE(world.log.contains("Attack :Charger (SceneObject)---> Target (SceneObject)"));
        // The tolerance leaves room for the target having moved during the same frame.
        EXPECT_LE(glm::distance(rival->moveDir, targetAt), 1.0f) << "heads where the target stood";
    }
    // The dialog is meant for the player, so a charge against another rival must leave it hidden.
    const bool warned = c.charges && c.targetIsPlayers;
    EXPECT_EQ(gm->attackedtoyoudialog->isShown(), warned);
    if (warned) {
        EXPECT_EQ(gm->txtattackename->text, "Rex");
        EXPECT_EQ(gm->txtattackename->color, rival->color);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Charge,
    ::testing::Values(ChargeCase{"SmallerPlayerWithinReachIsChargedAndWarned", true, 1, 5, true},
                      ChargeCase{"SmallerRivalIsChargedWithoutWarning", false, 2, 9.9f, true},
                      ChargeCase{"EqualCrowdIsLeftAlone", true, 3, 5, false},
                      ChargeCase{"LargerCrowdIsLeftAlone", false, 4, 5, false},
                      ChargeCase{"ExactlyTheReachIsNotNoticed", true, 1, 10, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CrowdFixture, ARivalChargesAtMostOncePerChargeAndCoolDown) {
    Ref<Agent> target = addLeader(false, kCenter + glm::vec3(5, 0, 0));
    Ref<Agent> rival = addLeader(true, kCenter);
    addMembers(*rival, {{10, 0, 90}, {12, 0, 90}});
    settle();

    std::vector<int> chargeFrames;
    // Nine seconds hold exactly two charges: the first on frame 1, the second about 7 s later, and
    // a third would need about 14 s.
    for (int frame = 1; frame <= 9 * kFramesPerSecond; ++frame) {
        const int before = logCount("Attack :");
        stepFrames(1);
        // The log is compared before and after a single step, which ties each charge to its frame.
        if (logCount("Attack :") > before) chargeFrames.push_back(frame);
    }
    ASSERT_EQ(chargeFrames.size(), 2u);
    EXPECT_EQ(chargeFrames[0], 1);
    // stopAttackTime (2 s) of charge, then 5 s of cool-down.
    EXPECT_NEAR(chargeFrames[1] - chargeFrames[0], (2 + 5) * kFramesPerSecond, 1);
    // The charged leader must still be there at the end, so that the gap measured is between
    // charges in a match with its target present.
    ASSERT_TRUE(target);
}

// --- Members following their leader

struct FollowCase {
    const char* name;
    float distance;
    float targetSpeed;
};

class MemberSpeed : public CrowdFixture, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(MemberSpeed, MembersBlendTowardsCatchUpOrSettleSpeed) {
    const FollowCase& c = GetParam();
    Ref<Agent> leader = addLeader(false, kCenter);
    addLeader(true, {95, 0, 5});
    NpcAgent* member = addMembers(*leader, {kCenter + glm::vec3(0, 0, c.distance)}).at(0);
    settle();
    // A reference, so later reads see the speed as each step leaves it.
    NavAgent& nav = *member->agent;
    const Animator& anim = *member->get<Animator>();
    EXPECT_EQ(nav.speed, 0) << "members stand until the match starts";
    EXPECT_TRUE(anim.getBool("Idle"));
    EXPECT_FALSE(anim.getBool("Run"));

    // 8 lies between the two target speeds, so one start value tests both directions: after one
    // frame the speed is 8.2 on the way to 12, or 7.9 on the way to 6.
    nav.speed = 8;
    stepFrames(1);
    const float t = world.time.deltaTime() * 3; // 5 % of the gap per frame at 60 frames a second
    EXPECT_NEAR(nav.speed, 8 + (c.targetSpeed - 8) * t, 1e-4f);
    // Each frame leaves 95 % of the gap. After 180 more frames a gap of 4 has shrunk to less than
    // 0.001, well inside the tolerance of 0.01.
    stepFrames(3 * kFramesPerSecond);
    EXPECT_NEAR(nav.speed, c.targetSpeed, 0.01f);
}

// The two distances lie on either side of the switch between the speeds; the table does not pin
// down where between 2.5 and 3.5 it falls.
INSTANTIATE_TEST_SUITE_P(Table, MemberSpeed,
                         ::testing::Values(FollowCase{"FarMemberCatchesUp", 3.5f, 12},
                                           FollowCase{"NearMemberSettles", 2.5f, 6}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace throng
