// Who takes whom when crowds touch: walkers join, strictly larger crowds take members one at a
// time, lone leaders fall to larger crowds, members pause between attempts, and a person is
// replaced only once however many crowds reach it in the same frame.

#include "crowd_fixture.h"

#include <gtest/gtest.h>

namespace throng {

enum class Checker { Leader, Member };
// An orphan is a member whose leader was destroyed before the check, so there is no crowd size
// left to compare with.
enum class Touched { Walker, OtherCrowdsMember, OrphanedMember, Leader };

// Sizes count the leader, so 1 means a lone leader and the test adds size - 1 members. A Member
// checker needs a takerSize of at least 2, and a touched member or orphan an otherSize of at least
// 2, or the at(0) calls in the test throw.
struct ContactCase {
    const char* name;
    Checker checker;
    Touched touched;
    int takerSize; // the checking crowd, its leader included
    int otherSize; // the touched person's crowd or the touched leader's; 0 for a walker
    bool taken;    // the person was replaced, or the leader eliminated
    int takerAfter;
    int otherAfter; // -1 when there is no other crowd left to ask
};
// GoogleTest finds PrintTo by the argument's type and prints the parameter with it, so a failure
// shows the case's name rather than the raw bytes of the struct.
void PrintTo(const ContactCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

using testing_crowd::CrowdFixture;

constexpr glm::vec3 kTakerAt{30, 0, 50};
// Eight units from the leader, so a person placed 0.8 beside this member is out of the leader's
// reach and the member alone must do the taking.
constexpr glm::vec3 kCheckingMemberAt{30, 0, 42};
constexpr glm::vec3 kOtherLeaderAt{70, 0, 50};

// Far corners where a crowd's other members wait, out of everyone's reach.
std::vector<glm::vec3> farRow(glm::vec3 start, int count) {
    std::vector<glm::vec3> spots;
    // Places run along z, 1.5 apart, the start included: a count of 3 from {10, 0, 70} gives z of
    // 70, 71.5 and 73. A count of 0, for a lone leader, gives none.
    for (int i = 0; i < count; ++i)
        spots.push_back(start + glm::vec3(0, 0, 1.5f * float(i)));
    return spots;
}

class ContactRules : public CrowdFixture, public ::testing::WithParamInterface<ContactCase> {};

// The people stand still and exactly one frame is played after settle, so the outcome is that of a
// single round of checks. Sizes are compared with the followers really in the scene, since a count
// could change with nobody moved.
TEST_P(ContactRules, TakeOrEliminateOnlyWhenTheRuleAllows) {
    const ContactCase& c = GetParam();
    Ref<Agent> taker = addLeader(false, kTakerAt);
    std::vector<glm::vec3> takerSpots = farRow({10, 0, 70}, c.takerSize - 1);
    glm::vec3 contact = kTakerAt + glm::vec3(1.5f, 0, 0);
    if (c.checker == Checker::Member) {
        takerSpots.at(0) = kCheckingMemberAt;
        contact = kCheckingMemberAt + glm::vec3(0.8f, 0, 0);
    }
    const std::vector<NpcAgent*> takerMembers = addMembers(*taker, takerSpots);
    // Set to the full pause of 2 s, so the member is free to check in the one frame that is
    // played.
    if (c.checker == Checker::Member) takerMembers.at(0)->timer = 2;

    Ref<SceneObject> person;
    Ref<Agent> other;
    switch (c.touched) {
    case Touched::Walker:
        person = &addWalker(contact)->object();
        break;
    case Touched::OtherCrowdsMember:
    // The braces are needed: without them the next case label would jump over the initialisation
    // of spots, which C++ does not allow.
    case Touched::OrphanedMember: {
        other = addLeader(true, kOtherLeaderAt);
        std::vector<glm::vec3> spots = farRow({85, 0, 70}, c.otherSize - 1);
        spots.at(0) = contact;
        person = &addMembers(*other, spots).at(0)->object();
        if (c.touched == Touched::OrphanedMember) world.destroy(&other->object());
        break;
    }
    case Touched::Leader:
        other = addLeader(true, contact);
        addMembers(*other, farRow({85, 0, 70}, c.otherSize - 1));
        break;
    }
    // A far rival keeps the match going after an elimination.
    addLeader(true, {90, 0, 10});
    settle();
    // Compared as a difference, so only the frame under test counts. The taker is the player's
    // leader, and an elimination made by one of its members adds to the statistic too.
    const int kills = stat("kills");

    stepFrames(1);

    ASSERT_TRUE(taker);
    EXPECT_EQ(taker->amount, c.takerAfter);
    EXPECT_EQ(membersOf(*taker), c.takerAfter - 1) << "the size counts exactly the members that follow";
    if (c.touched == Touched::Leader) {
        EXPECT_EQ(!other, c.taken) << "eliminated";
        EXPECT_EQ(stat("kills") - kills, c.taken ? 1 : 0);
    } else {
        EXPECT_EQ(!person, c.taken) << "replaced by a clone of the taker's member";
    }
    if (c.otherAfter >= 0) {
        ASSERT_TRUE(other);
        EXPECT_EQ(other->amount, c.otherAfter);
    }
}

// Taking needs a strictly larger crowd: 3 against 2 gives 4 and 1, while 2 against 2 changes
// nothing. Orphans skip that test, so a lone leader takes one from what was a crowd of 4. A leader
// falls only when alone: 6 against 2 leaves it standing, 2 against 1 removes it, and the taker
// stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ContactRules,
    ::testing::Values(
        ContactCase{"LeaderTakesAWalker", Checker::Leader, Touched::Walker, 1, 0, true, 2, -1},
        ContactCase{"MemberTakesAWalker", Checker::Member, Touched::Walker, 2, 0, true, 3, -1},
        ContactCase{"LeaderTakesASmallerCrowdsMember", Checker::Leader, Touched::OtherCrowdsMember, 3, 2,
                    true, 4, 1},
        ContactCase{"MemberTakesASmallerCrowdsMember", Checker::Member, Touched::OtherCrowdsMember, 3, 2,
                    true, 4, 1},
        ContactCase{"EqualCrowdsTakeNothingByLeader", Checker::Leader, Touched::OtherCrowdsMember, 2, 2,
                    false, 2, 2},
        ContactCase{"EqualCrowdsTakeNothingByMember", Checker::Member, Touched::OtherCrowdsMember, 3, 3,
                    false, 3, 3},
        ContactCase{"SmallerCrowdTakesNothing", Checker::Leader, Touched::OtherCrowdsMember, 2, 3, false, 2,
                    3},
        ContactCase{"OrphanTakenWithoutSizeTest", Checker::Leader, Touched::OrphanedMember, 1, 4, true, 2,
                    -1},
        ContactCase{"OrphanTakenByAMember", Checker::Member, Touched::OrphanedMember, 2, 5, true, 3, -1},
        ContactCase{"LoneLeaderFallsToALargerCrowd", Checker::Leader, Touched::Leader, 2, 1, true, 2, -1},
        ContactCase{"LoneLeaderFallsToALargerCrowdsMember", Checker::Member, Touched::Leader, 2, 1, true, 2,
                    -1},
        ContactCase{"LoneLeadersLeaveEachOtherAlone", Checker::Leader, Touched::Leader, 1, 1, false, 1, 1},
        ContactCase{"LeaderWithAMemberLeftSurvives", Checker::Leader, Touched::Leader, 6, 2, false, 6, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// --- A member's pause between attempts

enum class FirstContact { Walker, LeaderItCannotEliminate, LeaderNoSmaller };

struct PauseCase {
    const char* name;
    FirstContact first;
    bool pauses;
};
void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class MemberPause : public CrowdFixture, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(MemberPause, EveryAttemptPausesTheNextCheckForTwoSeconds) {
    const PauseCase& c = GetParam();
    Ref<Agent> taker = addLeader(false, kTakerAt);
    // The second, distant member brings this crowd to 3, the size the touched leader is set
    // against: one member makes that leader's crowd 2, smaller but not alone, and two make it 3,
    // no smaller.
    NpcAgent* checking = addMembers(*taker, {kCheckingMemberAt, {10, 0, 70}}).at(0);
    checking->timer = 2;
    // Within the member's reach (1 unit, plus the other's own size); the late walker comes from
    // the other side, out of a touched leader's reach.
    const glm::vec3 contact = kCheckingMemberAt + glm::vec3(1.2f, 0, 0);
    Ref<Agent> touchedLeader;
    switch (c.first) {
    case FirstContact::Walker:
        addWalker(contact);
        break;
    case FirstContact::LeaderItCannotEliminate: // smaller, but it still has a member
        touchedLeader = addLeader(true, contact);
        addMembers(*touchedLeader, {{85, 0, 70}});
        break;
    case FirstContact::LeaderNoSmaller:
        touchedLeader = addLeader(true, contact);
        addMembers(*touchedLeader, {{85, 0, 70}, {85, 0, 72}});
        break;
    }
    addLeader(true, {90, 0, 10});
    settle();

    stepFrames(1);
    const float dt = world.time.deltaTime();
    if (c.pauses) {
        // The order inside the frame shows in the timer: an attempt resets it to 0 and the frame's
        // time is then added, giving dt. With no attempt it simply runs on from 2 to 2 + dt.
        EXPECT_FLOAT_EQ(checking->timer, dt) << "reset by the attempt, then counted on";
    } else {
        EXPECT_FLOAT_EQ(checking->timer, 2 + dt) << "nothing attempted: checks again next frame";
    }

    // A walker that comes into reach waits for the end of the pause.
    Ref<SceneObject> late = &addWalker(kCheckingMemberAt - glm::vec3(1.2f, 0, 0))->object();
    if (!c.pauses) {
        stepFrames(1);
        EXPECT_FALSE(late) << "taken at the very next check";
        return;
    }
    // One frame has already been counted, so 113 more make 114, or 1.9 s, and the walker must
    // still be there. The next 12 reach 126, or 2.1 s, just past the pause.
    stepFrames(int(1.9 * testing_crowd::kFramesPerSecond) - 1);
    EXPECT_TRUE(late) << "still inside the 2 s pause";
    stepFrames(int(0.2 * testing_crowd::kFramesPerSecond));
    EXPECT_FALSE(late) << "taken once the pause is over";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemberPause,
    ::testing::Values(PauseCase{"AfterTakingAWalker", FirstContact::Walker, true},
                      PauseCase{"AfterAnEliminationThatFailed", FirstContact::LeaderItCannotEliminate, true},
                      PauseCase{"NotWhenTheLeaderIsNoSmaller", FirstContact::LeaderNoSmaller, false}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Two crowds reaching one person in the same frame

class SameFrame : public CrowdFixture, public ::testing::WithParamInterface<bool> {};

// Both leaders stand 1.5 units from the person with equal sizes, so the one handled second finds
// someone already taken. A double replacement would show in the summed sizes, which must be 1 + 1
// + 1 = 3 for a walker and 3 + 3 + 1 = 7 for a member.
TEST_P(SameFrame, APersonIsReplacedOnceWhenTwoCrowdsReachIt) {
    const bool ofAnotherCrowd = GetParam();
    // Three, because the person's own crowd counts 2 and only a strictly larger one may take from
    // it; for a walker a lone leader is enough.
    const int size = ofAnotherCrowd ? 3 : 1;
    Ref<Agent> first = addLeader(false, {48.5f, 0, 50});
    addMembers(*first, farRow({10, 0, 70}, size - 1));
    Ref<Agent> second = addLeader(true, {51.5f, 0, 50});
    addMembers(*second, farRow({90, 0, 70}, size - 1));
    Ref<Agent> owner;
    Ref<SceneObject> person;
    if (ofAnotherCrowd) {
        owner = addLeader(true, {50, 0, 90});
        person = &addMembers(*owner, {{50, 0, 50}}).at(0)->object();
    } else {
        person = &addWalker({50, 0, 50})->object();
    }
    settle();
    const int peopleBefore = peopleAlive();

    stepFrames(1);

    EXPECT_FALSE(person);
    EXPECT_EQ(first->amount + second->amount, 2 * size + 1) << "one crowd gained one person";
    EXPECT_EQ(peopleAlive(), peopleBefore) << "one clone in place of one person";
    if (ofAnotherCrowd) {
        EXPECT_EQ(owner->amount, 1) << "the crowd it left lost exactly one";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SameFrame, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "MemberOfAnotherCrowd" : "Walker"; });

// --- What the player sees and keeps

struct EffectCase {
    const char* name;
    bool takerIsPlayers;
    Touched touched;
    const char* statistic;
    int sounds; // a member taken from a crowd starts the sound twice
};
void PrintTo(const EffectCase& c, std::ostream* os) {
    *os << c.name;
}

class TakeEffects : public CrowdFixture, public ::testing::WithParamInterface<EffectCase> {};

// The same three contacts are played by the player's leader and by a rival, with a crowd of 3
// against at most 2. The rival succeeds without a sound, text or statistic, which ties these
// effects to the player and not to the taking.
TEST_P(TakeEffects, TextSoundAndStatisticsOnlyForThePlayersLeader) {
    const EffectCase& c = GetParam();
    Ref<Agent> players = addLeader(false, {10, 0, 10});
    Ref<Agent> taker = c.takerIsPlayers ? players : addLeader(true, kTakerAt);
    addMembers(*taker, farRow({20, 0, 70}, 2));
    const glm::vec3 contact = taker->object().position() + glm::vec3(1.5f, 0, 0);
    if (c.touched == Touched::Walker) {
        addWalker(contact);
    } else if (c.touched == Touched::OtherCrowdsMember) {
        Ref<Agent> smaller = addLeader(true, kOtherLeaderAt);
        addMembers(*smaller, {contact});
    } else {
        addLeader(true, contact);
    }
    addLeader(true, {90, 0, 90});
    settle();

    stepFrames(1);

    const int expectedStat = c.takerIsPlayers ? 1 : 0;
    EXPECT_EQ(stat(c.statistic), expectedStat);
    EXPECT_EQ(joinSounds(), c.takerIsPlayers ? c.sounds : 0);
    const std::vector<std::string> texts = floatingTexts();
    // Eliminating a leader adds nobody to the crowd, so no +1 appears even for the player.
    if (c.takerIsPlayers && c.touched != Touched::Leader) {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "+1");
        const Text* shown = floatingText->object().children().at(0)->get<Text>();
        EXPECT_EQ(shown->fontSize, 95);
        EXPECT_EQ(shown->color, taker->color);
        EXPECT_FLOAT_EQ(taker->color.w, 0.7f);
    } else {
        EXPECT_TRUE(texts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakeEffects,
    ::testing::Values(EffectCase{"PlayerRecruitsAWalker", true, Touched::Walker, "tome", 1},
                      EffectCase{"PlayerTakesAMember", true, Touched::OtherCrowdsMember, "tomeanother", 2},
                      EffectCase{"PlayerEliminatesALeader", true, Touched::Leader, "kills", 0},
                      EffectCase{"RivalRecruitsSilently", false, Touched::Walker, "tome", 0},
                      EffectCase{"RivalTakesSilently", false, Touched::OtherCrowdsMember, "tomeanother", 0},
                      EffectCase{"RivalEliminatesSilently", false, Touched::Leader, "kills", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The player's crowd and the rival's both count 3, so list order decides the crown until the rival
// takes a member and reaches 4. check4King is called by hand only for the tie; afterwards the
// crown and the order of pls must follow from the take itself.
TEST_F(CrowdFixture, TakingAMemberReranksAndMovesTheCrownToTheLargestCrowd) {
    Ref<Agent> players = addLeader(false, {10, 0, 10});
    addMembers(*players, farRow({5, 0, 30}, 2));
    Ref<Agent> rival = addLeader(true, kTakerAt);
    addMembers(*rival, farRow({20, 0, 70}, 2));
    Ref<Agent> smaller = addLeader(true, kOtherLeaderAt);
    addMembers(*smaller, {kTakerAt + glm::vec3(1.5f, 0, 0)});
    settle();
    gm->check4King();
    ASSERT_TRUE(players->crown->activeSelf()) << "the first listed wins a tie";

    stepFrames(1);

    EXPECT_EQ(rival->amount, 4);
    EXPECT_EQ(smaller->amount, 1);
    EXPECT_TRUE(rival->crown->activeSelf());
    EXPECT_FALSE(players->crown->activeSelf());
    EXPECT_EQ(gm->pls.at(0), rival) << "standings re-sorted";
}

// --- Many crowds at once, their checks gathered on worker threads

// Four crowds of different sizes packed over one another with walkers among them: hundreds of
// members check every frame, the crowds take each other's people in waves, and the new members
// check again two seconds later.
class ManyCrowds : public CrowdFixture {
public:
    // GoogleTest leaves TestBody pure virtual, so an empty one is needed to create this fixture by
    // hand. SetUp is protected in the base and is made public for the same use.
    void TestBody() override {}
    using CrowdFixture::SetUp;

    // Every leader's size, then every person's crowd and place, after five seconds of play.
    std::string playOn(int threads) {
        world.service<Physics>().setThreads(threads);
        std::vector<Agent*> leaders;
        for (int crowd = 0; crowd < 4; ++crowd) {
            const glm::vec3 corner{20.0f + 9.0f * float(crowd), 0, 20.0f + 7.0f * float(crowd)};
            leaders.push_back(addLeader(crowd != 0, corner + glm::vec3(-2, 0, -2)));
            std::vector<glm::vec3> spots;
            // Sides of 12, 15, 18 and 21 give crowds of 144, 225, 324 and 441 members, so no two
            // start equal and neither is barred from taking by a tie.
            const int side = 12 + 3 * crowd;
            for (int i = 0; i < side * side; ++i)
                spots.push_back(corner + glm::vec3(0.9f * float(i % side), 0, 0.9f * float(i / side)));
            addMembers(*leaders.back(), spots);
        }
        for (int i = 0; i < 150; ++i)
            addWalker({25.0f + 0.37f * float(i % 97), 0, 30.0f + 0.31f * float(i)});
        settle();
        stepFrames(5 * testing_crowd::kFramesPerSecond);

        std::string outcome;
        for (const Agent* leader : leaders)
            outcome += leader->object().name + " " + std::to_string(leader->amount) + "\n";
        // People are written in the order of npcRoot's children, with places to six decimals, so
        // the comparison also catches a run that reaches the same sizes but replaced people in
        // another order.
        for (SceneObject* o : gm->npcRoot->children()) {
            const NpcAgent* person = o->get<NpcAgent>();
            if (!person || o->markedForDestroy()) continue;
            // A person with no leader is written as a walker, and that would include an orphan.
            const SceneObject* leader = person->player.get();
            const glm::vec3 at = o->position();
            outcome += (leader ? leader->name : std::string("walker")) + " " + std::to_string(at.x) + " " +
                       std::to_string(at.z) + "\n";
        }
        return outcome;
    }
};

std::string manyCrowdsOn(int threads) {
    // Each run gets a fresh world, so only the thread count differs. SetUp must be called here
    // because GoogleTest does not run this fixture itself.
    ManyCrowds arena;
    arena.SetUp();
    return arena.playOn(threads);
}

// One thread gives the reference, and runs on 2 and 4 must match it character for character:
// gathering checks on workers may not change who wins a contested person.
TEST(ManyCrowdsAtOnce, ComeOutTheSameOnAnyNumberOfThreads) {
    const std::string alone = manyCrowdsOn(1);
    EXPECT_NE(alone.find("walker"), std::string::npos) << "some walkers stay out of every crowd's reach";
    for (const int threads : {2, 4})
        EXPECT_EQ(manyCrowdsOn(threads), alone) << threads << " threads";
}

} // namespace
} // namespace throng
