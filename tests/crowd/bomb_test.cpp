// Bombs: the count a match allows, the throw, the countdown and its marker, and the blast that
// takes walkers and other crowds' members whatever the sizes, up to ten per blast.

#include "crowd_fixture.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

using testing_crowd::CrowdFixture;
using testing_crowd::kFramesPerSecond;

constexpr glm::vec3 kBlastAt{50, 0, 52};
constexpr glm::vec3 kThrowerAt{50, 0, 80}; // out of the blast's 14 units

// These plain pointers are good only until a bomb is destroyed; tests that outlast their bomb hold
// a Ref<Bomb>, which turns false. A bomb marked for destruction no longer counts, so it is dropped
// here.
std::vector<Bomb*> liveBombs(World& world) {
    std::vector<Bomb*> bombs;
    world.findAll(bombs);
    std::erase_if(bombs, [](Bomb* b) { return b->object().markedForDestroy(); });
    return bombs;
}

// The count goes 2, 1, 0 over two throws. The third press meets 0 and must change neither the
// number of bombs nor the count, which may not fall to -1.
TEST_F(CrowdFixture, TwoBombsAMatchThenTheControlThrowsNoMore) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    addLeader(true, {95, 0, 5});
    settle();
    gm->currbombcount = 2;

    gm->onBomb();
    gm->onBomb();
    EXPECT_EQ(liveBombs(world).size(), 2u);
    EXPECT_EQ(gm->txtbombcount->text, "0");
    gm->onBomb();
    EXPECT_EQ(liveBombs(world).size(), 2u) << "with none left the control asks for a video instead";
    EXPECT_EQ(gm->currbombcount, 0);
    for (Bomb* b : liveBombs(world)) {
        EXPECT_EQ(b->player, &own->object());
        EXPECT_EQ(b->amount, 5);
        EXPECT_EQ(b->_renderer->color, own->color) << "takes the thrower's colour";
    }
}

// The half turn about y leaves the leader facing -z, so a bomb thrown along its heading would lose
// z. Instead z must grow by more than 0.5 in 30 frames while x holds still.
TEST_F(CrowdFixture, ABombFliesTowardsWorldForwardWhateverTheLeadersHeading) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    addLeader(true, {95, 0, 5});
    own->object().setRotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));
    settle();
    own->createBomb();
    Bomb* bomb = liveBombs(world).at(0);
    const glm::vec3 start = bomb->object().position();
    EXPECT_EQ(start, kThrowerAt + glm::vec3(0, 2, 0));
    stepFrames(kFramesPerSecond / 2);
    EXPECT_GT(bomb->object().position().z, start.z + 0.5f);
    EXPECT_NEAR(bomb->object().position().x, start.x, 1e-4f);
}

// At 60 frames a second, 1 + 298 = 299 frames leave the text at 1 and the walker standing; frame
// 300, five seconds in, is the blast. The text reads 0 a frame later, and 120 more frames see the
// bomb gone.
TEST_F(CrowdFixture, TheBlastComesFiveSecondsAfterTheThrowAndTheBombGoesTwoSecondsLater) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    addLeader(true, {95, 0, 5});
    Ref<SceneObject> walker = &addWalker(kBlastAt + glm::vec3(3, 0, 0))->object();
    settle();
    Ref<Bomb> bomb = placeBomb(*own, kBlastAt, 5);

    stepFrames(1);
    ASSERT_TRUE(bomb->amountText) << "the marker's text, found before the first frame";
    EXPECT_EQ(bomb->amountText->text, "5");
    EXPECT_FALSE(bomb->destroyEff->activeSelf()) << "the explosion waits for the blast";
    stepFrames(5 * kFramesPerSecond - 2);
    EXPECT_EQ(bomb->amountText->text, "1");
    EXPECT_TRUE(walker) << "one frame before the blast";
    stepFrames(1);
    EXPECT_FALSE(walker) << "taken by the blast";
    EXPECT_EQ(own->amount, 2);
    EXPECT_TRUE(bomb->destroyEff->activeSelf());
    EXPECT_EQ(world.service<SoundLog>().count(testing_crowd::kBlastSound), 1);
    stepFrames(1);
    EXPECT_EQ(bomb->amountText->text, "0");
    stepFrames(2 * kFramesPerSecond);
    EXPECT_FALSE(bomb);
}

// The thrower goes after one second, with about four left to count. The five seconds stepped at
// the end run past the moment the blast was due, so a walker still standing 3 units away shows
// there was none.
TEST_F(CrowdFixture, ABombWhoseThrowerIsGoneNeverGoesOff) {
    Ref<Agent> own = addLeader(true, kThrowerAt);
    addLeader(true, {95, 0, 5});
    Ref<SceneObject> walker = &addWalker(kBlastAt + glm::vec3(3, 0, 0))->object();
    settle();
    Ref<Bomb> bomb = placeBomb(*own, kBlastAt, 5);
    stepFrames(kFramesPerSecond);
    world.destroy(&own->object());
    stepFrames(2);
    EXPECT_FALSE(bomb);
    stepFrames(5 * kFramesPerSecond);
    EXPECT_TRUE(walker);
}

struct MarkerCase {
    const char* name;
    glm::vec3 bombAt;
    bool shown;
};
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class BombMarker : public CrowdFixture, public ::testing::WithParamInterface<MarkerCase> {};

// On a 720 x 1280 screen the margin of 60 allows x from 60 to 660 and y from 60 to 1220, the y
// range then shifted by yOffset. A hidden marker's place does not matter, so those cases stop
// after the flags.
TEST_P(BombMarker, ShownOnlyInViewAndKeptInsideTheEdges) {
    const MarkerCase& c = GetParam();
    Ref<Agent> own = addLeader(false, kThrowerAt);
    addLeader(true, {95, 0, 5});
    settle();
    Ref<Bomb> bomb = placeBomb(*own, c.bombAt, 5);
    stepFrames(1);
    EXPECT_EQ(bomb->m_icon->activeSelf(), c.shown);
    EXPECT_EQ(bomb->m_outOfScreen, !c.shown);
    if (!c.shown) return;
    const glm::vec2 at = screenRectOf(*bomb->m_icon).center();
    EXPECT_GE(at.x, 60.0f);
    EXPECT_LE(at.x, 720.0f - 60.0f);
    EXPECT_GE(at.y, 60.0f + bomb->yOffset);
    EXPECT_LE(at.y, 1280.0f - 60.0f + bomb->yOffset);
}

// The camera stands at {50, 20, 20}, tilted 36 degrees down towards +z: {50, 0, 50} is almost on
// its axis, {50, 0, 0} lies behind it, and {95, 0, 30} is 45 units aside at a depth of about 20.
INSTANTIATE_TEST_SUITE_P(Table, BombMarker,
                         ::testing::Values(MarkerCase{"InTheMiddleOfTheView", {50, 0, 50}, true},
                                           MarkerCase{"BesideTheEdge", {59.5f, 0, 45}, true},
                                           MarkerCase{"BehindTheCamera", {50, 0, 0}, false},
                                           MarkerCase{"FarOffToTheSide", {95, 0, 30}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- The blast

class BlastOrder : public CrowdFixture, public ::testing::WithParamInterface<bool> {};

// A leader falls only when its crowd is down to itself. Met first, the rival counts 4 and is
// passed over, then loses three members and ends at 1. Met last, it has already dropped to 1 and
// goes. The thrower ends at 1 + 3 = 4 either way, since an elimination adds nobody.
TEST_P(BlastOrder, ARivalFallsInTheBlastOnlyWhenItsMembersAreHandledFirst) {
    const bool membersFirst = GetParam();
    Ref<Agent> own = addLeader(false, kThrowerAt);
    Ref<Agent> rival = addLeader(true, {50, 0, 50});
    addMembers(*rival, {{49, 0, 49}, {51, 0, 49}, {50, 0, 51}});
    addLeader(true, {95, 0, 5});
    if (membersFirst) {
        // A collider made now comes after the members' in the query's order.
        rival->object().remove(rival->get<SphereCollider>());
        rival->object().add<SphereCollider>()->radius = 0.5f;
    }
    settle();

    placeBomb(*own, kBlastAt, 0);
    stepFrames(1);

    EXPECT_EQ(own->amount, 4) << "all three members taken whatever the sizes";
    EXPECT_EQ(membersOf(*own), 3);
    EXPECT_EQ(!rival, membersFirst);
    if (!membersFirst) {
        EXPECT_EQ(rival->amount, 1) << "still had members when the blast reached it";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlastOrder, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "MembersFirst" : "LeaderFirst"; });

// The walkers stand from x 44.5 to 55.5, well inside the blast, so only the limit of ten can spare
// one. They are met in the order they were added: 0 to 9 join, making 1 + 10 = 11, and the last
// two stay in npcWalker.
TEST_F(CrowdFixture, ABlastHandlesAtMostTenInTheQuerysOrder) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    addLeader(true, {95, 0, 5});
    std::vector<Ref<SceneObject>> walkers;
    for (int i = 0; i < 12; ++i)
        walkers.push_back(&addWalker(kBlastAt + glm::vec3(float(i) - 5.5f, 0, 2))->object());
    settle();

    placeBomb(*own, kBlastAt, 0);
    stepFrames(1);

    EXPECT_EQ(own->amount, 11);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(bool(walkers[std::size_t(i)]), i >= 10) << "walker " << i;
    EXPECT_EQ(gm->npcWalker.size(), 2u);
}

TEST_F(CrowdFixture, MembersTakenByABlastAreShieldedForThreeSecondsButWalkersAreNot) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    Ref<Agent> rival = addLeader(true, {40, 0, 50});
    addMembers(*rival, {{49.5f, 0, 50}, {50.5f, 0, 50}, {50, 0, 50.5f}});
    addLeader(true, {95, 0, 5});
    addWalker({50, 0, 49.5f});
    settle();

    placeBomb(*own, kBlastAt, 0);
    stepFrames(1);
    ASSERT_EQ(own->amount, 5);
    std::vector<NpcAgent*> taken;
    // The new members are looked up by their leader handle, because a person who changes crowd is
    // replaced by a clone and pointers from the setup would not lead to it.
    for (SceneObject* o : gm->npcRoot->children())
        if (auto* p = o->get<NpcAgent>(); p && p->player == &own->object()) taken.push_back(p);
    ASSERT_EQ(taken.size(), 4u);
    int shielded = 0;
    for (NpcAgent* p : taken) {
        p->agent->setEnabled(false); // hold them where the blast found them
        if (p->isinbomb) {
            ++shielded;
            EXPECT_FALSE(p->get<SphereCollider>()->enabled());
        }
    }
    EXPECT_EQ(shielded, 3) << "the walker joins unshielded";

    // A much larger crowd arrives: it takes the unshielded one at once, the others only later.
    Ref<Agent> larger = addLeader(true, {50, 0, 48.6f});
    std::vector<glm::vec3> far;
    for (int i = 0; i < 9; ++i)
        far.push_back({90, 0, 60 + 1.5f * float(i)});
    addMembers(*larger, far);
    stepFrames(1);
    EXPECT_EQ(own->amount, 4);
    // The blast frame, the one after it and these 176 make 178, two short of 3 s. Six more reach
    // 184, when the shields are down and the three members taken: 10 + 1 + 3 = 14 for the larger
    // crowd.
    stepFrames(3 * kFramesPerSecond - 4);
    EXPECT_EQ(own->amount, 4) << "shielded for 3 s";
    stepFrames(6);
    EXPECT_EQ(own->amount, 1);
    EXPECT_EQ(larger->amount, 14);
}

TEST_F(CrowdFixture, AShieldedMemberTakesNobodyUntilItsShieldDrops) {
    Ref<Agent> own = addLeader(false, kThrowerAt);
    Ref<Agent> rival = addLeader(true, {40, 0, 50});
    addMembers(*rival, {{50, 0, 50}});
    addLeader(true, {95, 0, 5});
    settle();
    placeBomb(*own, kBlastAt, 0);
    stepFrames(1);
    NpcAgent* taken = nullptr;
    for (SceneObject* o : gm->npcRoot->children())
        if (auto* p = o->get<NpcAgent>(); p && p->player == &own->object()) taken = p;
    ASSERT_NE(taken, nullptr);
    taken->agent->setEnabled(false);
    // Added only after the blast, which would otherwise have taken this walker as well.
    Ref<SceneObject> walker = &addWalker(taken->object().position() + glm::vec3(0.8f, 0, 0))->object();

    // With the blast frame this makes 151 frames, about 2.5 s: past the 2 s pause but short of the
    // 3 s shield. The next 36 reach about 3.1 s, and the walker joins.
    stepFrames(int(2.5 * kFramesPerSecond));
    EXPECT_TRUE(walker) << "its pause is over, but the shield holds it back";
    stepFrames(int(0.6 * kFramesPerSecond));
    EXPECT_FALSE(walker);
    EXPECT_EQ(own->amount, 3);
}

} // namespace
} // namespace throng
