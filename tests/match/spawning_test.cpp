// Setting a match up: walkers, leaders with their labels and standings, followers around a
// leader, swapping the player's character, and spawning where there is no ground to stand on.

#include "match/match_settings.h"
#include "support/match_fixture.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace throng {
namespace {

using testing_match::MatchFixture;
using testing_match::MatchOptions;

class Spawning : public MatchFixture {};

bool isNameSuffix(const std::string& digits) {
    if (digits.empty()) return true;
    if (digits.size() > 3 || digits.front() == '0') return false;
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

TEST_F(Spawning, EveryFreshMatchKeepsTheListsParallelAndDealsThePoolsByPosition) {
    load();
    int plainNames = 0, numberedNames = 0;
    // Each set-up reseeds from the clock, so the leader count and the draws vary match to match.
    for (int match = 0; match < 12; ++match) {
        SCOPED_TRACE("match " + std::to_string(match));
        if (match > 0) gm->initGame();
        EXPECT_EQ(gm->npcWalker.size(), 100u);
        EXPECT_FALSE(shown(gm->pointsRoot)) << "labels wait for the match";
        const std::size_t n = leaderCount();
        ASSERT_GE(n, 4u);
        ASSERT_LE(n, 9u);
        ASSERT_EQ(gm->points.size(), n);
        ASSERT_EQ(gm->pls.size(), n);

        EXPECT_EQ(gm->players[0]->name, "Hero");
        EXPECT_FALSE(own()->isAi);
        EXPECT_EQ(own()->myname, "Player");
        EXPECT_EQ(CameraFollow::Instanse->player, gm->players[0]);
        EXPECT_FLOAT_EQ(gm->players[0]->get<CharacterMover>()->radius, 0.34f);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(gm->points[k]->get<PointUpdate>()->player, gm->players[k]) << "label " << k;
            EXPECT_NE(std::find(gm->pls.begin(), gm->pls.end(), Ref<Agent>(leader(k))), gm->pls.end());
        }
        for (std::size_t k = 1; k < n; ++k) {
            const Agent* rival = leader(k);
            EXPECT_TRUE(rival->isAi);
            // Only the first two rivals may be special; the rest are ordinary.
            const std::string& made = gm->players[k]->name;
            if (k <= 2) {
                EXPECT_TRUE(made == "SpecialA" || made == "SpecialB") << made;
            } else {
                EXPECT_EQ(made, "Rival");
            }
            EXPECT_EQ(glm::vec3(rival->color), glm::vec3(gm->colors[k])) << "rival " << k;
            const std::string& pooled = gm->names[k];
            ASSERT_EQ(rival->myname.rfind(pooled, 0), 0u) << rival->myname << " should start with " << pooled;
            const std::string suffix = rival->myname.substr(pooled.size());
            EXPECT_TRUE(isNameSuffix(suffix)) << rival->myname;
            (suffix.empty() ? plainNames : numberedNames) += 1;
        }
        stepFrames(1); // the previous match's objects go at the end of a frame
    }
    EXPECT_GT(plainNames, 0) << "about one name in three has no number";
    EXPECT_GT(numberedNames, plainNames);
}

TEST_F(Spawning, TheFrameTickTopsWalkersUpToOneHundredSeventyOnePerFrame) {
    load();
    stepFrames(1);
    EXPECT_EQ(gm->npcWalker.size(), 101u);
    stepFrames(69);
    EXPECT_EQ(gm->npcWalker.size(), 170u);
    stepFrames(10);
    EXPECT_EQ(gm->npcWalker.size(), 170u);
}

TEST_F(Spawning, ASetPeopleCountIsKeptInPlayWithHalfInTheCrowds) {
    const auto inCrowds = [this] {
        int people = 0;
        for (std::size_t k = 0; k < leaderCount(); ++k)
            people += leader(k)->amount;
        return people;
    };
    load();
    const struct {
        int people;
        const char* name;
    } cases[] = {{600, "more than the scene's own"}, {150, "fewer than the scene starts with"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gm->peopleInPlay = c.people;
        gm->initGame();
        stepFrames(30); // the crowds fill a batch a frame
        EXPECT_GE(inCrowds(), c.people / 2);
        EXPECT_EQ(int(gm->npcWalker.size()) + inCrowds(), std::max(c.people, inCrowds()));

        // Walkers that leave are replaced in the next frame.
        for (int i = 0; i < 5 && !gm->npcWalker.empty(); ++i) {
            world.destroy(gm->npcWalker.back().get());
            gm->RemoveNpcFromArray(gm->npcWalker.back());
        }
        stepFrames(1);
        EXPECT_EQ(int(gm->npcWalker.size()) + inCrowds(), std::max(c.people, inCrowds()));
    }
}

// Everybody but the player's leader walks in the navigation's one crowd. At the most people a
// match keeps, a take's newcomer still finds a place while the person it replaces stands; one
// person more and somebody is left standing outside the crowd.
TEST_F(Spawning, TheMostPeopleAMatchKeepsAllWalkThroughTakes) {
    load();
    const struct {
        int people;
        bool allWalk;
    } cases[] = {{kMostPeopleInPlay, true}, {kMostPeopleInPlay + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.people);
        world.log.clear();
        gm->peopleInPlay = c.people;
        gm->initGame();
        stepFrames(12); // the crowds fill a batch a frame
        // Takes, each making its newcomer before the walker it replaces leaves.
        for (int i = 0; i < 20 && !gm->npcWalker.empty(); ++i)
            leader(1 + std::size_t(i) % (leaderCount() - 1))->AddNpc(gm->npcWalker.front(), false);
        stepFrames(2);

        std::vector<NpcAgent*> people;
        world.findAll(people);
        ASSERT_EQ(int(people.size()) + int(leaderCount()), c.people);
        const auto standing = std::count_if(people.begin(), people.end(), [](const NpcAgent* person) {
            const NavAgent* nav = person->object().get<NavAgent>();
            return !nav || !nav->isOnNavMesh();
        });
        const bool refused =
            std::any_of(world.log.lines().begin(), world.log.lines().end(), [](const LogLine& line) {
                return line.text.find("cannot join the crowd") != std::string::npos;
            });
        EXPECT_EQ(standing == 0, c.allWalk) << standing << " people stand outside the crowd";
        EXPECT_EQ(refused, !c.allWalk);
    }
}

TEST_F(Spawning, FollowersRaiseTheCrowdByExactlyTheCountEvenWhenDrawsMissTheGround) {
    load();
    stepFrames(1); // starting crowds
    SceneObject* rival = gm->players[1].get();
    Agent* agent = leader(1);
    // 45 units off the ground's edge most sample points have no mesh within 50 units.
    rival->setPosition({-45, 0, 100});
    const int before = agent->amount;
    const std::size_t recorded = agent->npcobj.size();

    gm->SpawnFollowers(rival, 5);

    EXPECT_EQ(agent->amount, before + 5);
    ASSERT_EQ(agent->npcobj.size(), recorded + 5);
    for (std::size_t i = recorded; i < agent->npcobj.size(); ++i) {
        SceneObject* follower = agent->npcobj[i].get();
        ASSERT_NE(follower, nullptr);
        EXPECT_GE(follower->position().x, 0.0f) << "only points on the ground are used";
        EXPECT_EQ(follower->parent(), gm->npcRoot.get());
        const auto* member = follower->get<NpcAgent>();
        EXPECT_EQ(member->currentState, NpcAgent::State::Following);
        EXPECT_EQ(member->player, rival);
        EXPECT_EQ(std::find(gm->npcWalker.begin(), gm->npcWalker.end(), follower), gm->npcWalker.end());
    }
    gm->SpawnFollowers(rival, 0);
    EXPECT_EQ(agent->amount, before + 5);
}

TEST_F(Spawning, TheAdOfferGivesThePlayersCrowdItsFollowersOnce) {
    load();
    stepFrames(1);
    gm->btnaddfollowersforad->setActive(true);
    const int before = own()->amount;
    gm->add4Ad();
    EXPECT_EQ(own()->amount, before + gm->adFollowersForAd);
    EXPECT_EQ(gm->addedforAd, gm->adFollowersForAd);
    EXPECT_FALSE(shown(gm->btnaddfollowersforad));
    gm->showAdBtnIfReady();
    EXPECT_FALSE(shown(gm->btnaddfollowersforad));
    gm->gotoMain();
    EXPECT_EQ(gm->addedforAd, 0);
}

TEST_F(Spawning, HidingThePlayersCrowdAndShowingItAgainKeepsTheSameLeader) {
    load();
    stepFrames(1);
    gm->add4Ad(); // five followers recorded on the leader
    SceneObject* hero = gm->players[0].get();
    const std::vector<Ref<SceneObject>> followers = own()->npcobj;
    ASSERT_EQ(followers.size(), 5u);

    gm->hidePlayer(true, nullptr);
    EXPECT_FALSE(hero->activeSelf());
    for (const auto& f : followers)
        EXPECT_FALSE(f->activeSelf());

    gm->hidePlayer(false, nullptr);
    stepFrames(1);
    ASSERT_EQ(gm->players[0], hero);
    EXPECT_TRUE(hero->activeSelf());
    for (const auto& f : followers) {
        ASSERT_TRUE(f) << "nothing is destroyed without a new character";
        EXPECT_TRUE(f->activeSelf());
    }
}

TEST_F(Spawning, ANewCharacterReplacesTheLeaderAndItsFollowersInPlace) {
    load();
    stepFrames(1);
    gm->add4Ad();
    preferencesOf(world).setString("name", "Nika");
    const Ref<SceneObject> hero = gm->players[0];
    const std::vector<Ref<SceneObject>> followers = own()->npcobj;
    const std::size_t n = leaderCount();

    gm->hidePlayer(true, nullptr);
    gm->hidePlayer(false, knightTemplate->get<Agent>());
    SceneObject* knight = gm->players[0].get();
    ASSERT_NE(knight, hero.get());
    EXPECT_EQ(knight->name, "Knight");
    EXPECT_EQ(knight->position(), gm->playersSpawnPos[0]->position());
    EXPECT_EQ(own()->myname, "Nika");
    EXPECT_EQ(CameraFollow::Instanse->player, knight);
    EXPECT_EQ(CameraFollow::Instanse->playerAgent, own());
    EXPECT_EQ(gm->points[0]->get<PointUpdate>()->player, knight);
    ASSERT_EQ(gm->pls.size(), n);
    EXPECT_EQ(gm->pls[0], own()) << "rebuilt in players order";

    stepFrames(1);
    EXPECT_FALSE(hero) << "the old leader is destroyed";
    for (const auto& f : followers)
        EXPECT_FALSE(f) << "and so are its followers";
    EXPECT_EQ(leaderCount(), n);
}

// Without any ground the set-up must still finish: each walker gives up after its draws.
TEST_F(Spawning, WithoutGroundTheSetUpSkipsWalkersAndSaysSoOnce) {
    load({.buildNavMesh = false});
    stepFrames(5);
    EXPECT_TRUE(gm->npcWalker.empty());
    EXPECT_GE(leaderCount(), 4u) << "leaders do not need the ground to be placed";
    int complaints = 0;
    for (const LogLine& line : world.log.lines())
        if (line.text.find("walker skipped") != std::string::npos) {
            ++complaints;
            EXPECT_TRUE(line.isError);
        }
    EXPECT_EQ(complaints, 1);
}

} // namespace
} // namespace throng
