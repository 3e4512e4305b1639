// What the game publishes of its match, read as the player bot and the window read it: the Play
// control and the starting touch, the leaders and people in play, a whole match the bot plays
// through the input alone, and the sound log read once per sound across an ad and a new match.

#include "crowd/agent.h"
#include "game/player_bot.h"
#include "match/match_settings.h"
#include "match/match_status.h"
#include "platform/ads/test_ad_network.h"
#include "platform/view/sound.h"
#include "support/main_scene.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace throng {
namespace {

using namespace testing_main_scene;

class PublishedMatch : public MainSceneFixture {
protected:
    // A short match and ads that hold the game until closed, as in the window.
    void SetUp() override {
        TestAdSettings ads;
        ads.loadDelay = 0.2;
        ads.hold = AdHold::UntilClosed;
        this->ads = installTestAdNetwork(world, ads);
        auto settings = std::make_unique<MatchSettings>();
        settings->matchSeconds = 4;
        world.addService(std::move(settings));
        load(7, 1);
    }

    MatchStatus status() {
        const std::optional<MatchStatus> s = matchStatus(world);
        EXPECT_TRUE(s);
        return s.value_or(MatchStatus{});
    }

    TestAdNetwork* ads = nullptr;
};

TEST_F(PublishedMatch, ThePlayControlAndTheStartingTouchFollowTheScreens) {
    EXPECT_EQ(status().playControl, world.find("/Canvas/Main/Play"));
    EXPECT_FALSE(status().acceptsStartTouch);
    click("/Canvas/Main/Play");
    EXPECT_EQ(status().playControl, nullptr) << "the main screen is hidden";
    EXPECT_FALSE(status().acceptsStartTouch) << "the pre-match screen waits 0.3 s first";
    while (ads->closeShown() || ads->fullScreenAdUp())
        frames(1); // the interstitial at Play, closed as soon as it may be
    frames(18);
    EXPECT_TRUE(status().acceptsStartTouch);
    world.input.pointerDown({360, 640});
    frames(20);
    EXPECT_TRUE(status().started);
    EXPECT_FALSE(status().acceptsStartTouch);
}

TEST_F(PublishedMatch, LeadersAndPeopleAreTheMatchsOwn) {
    gm->onplayClick();
    ads->closeShown();
    frames(30);
    world.input.pointerDown({360, 640});
    frames(120);
    ASSERT_TRUE(status().started);
    const std::vector<LeaderStatus> leaders = matchLeaders(world);
    ASSERT_EQ(leaders.size(), gm->players.size());
    EXPECT_EQ(leaders[0].object, status().playerLeader);
    std::vector<PersonStatus> people;
    matchPeople(world, people);
    std::map<const SceneObject*, int> members;
    int walkers = 0;
    for (const PersonStatus& p : people) {
        walkers += p.walker;
        if (!p.walker) ++members[p.leader];
        EXPECT_EQ(p.walker, p.leader == nullptr);
    }
    EXPECT_EQ(walkers, int(gm->npcWalker.size()));
    for (std::size_t k = 0; k < leaders.size(); ++k) {
        SCOPED_TRACE("leader " + std::to_string(k));
        ASSERT_NE(leaders[k].object, nullptr);
        EXPECT_EQ(leaders[k].crowd, leaders[k].object->get<Agent>()->amount);
        EXPECT_EQ(members[leaders[k].object], leaders[k].crowd - 1)
            << "a crowd is its leader and its members";
    }
}

// The window's loop: the bot and the sound output sit out the frames a full-screen ad holds,
// and the player closes each ad as soon as it may.
TEST_F(PublishedMatch, TheBotPlaysTwoMatchesThroughTheInputAndEverySoundIsTakenOnce) {
    SoundReader reader;
    std::vector<std::uint64_t> taken;
    int heldFrames = 0;
    auto frame = [&](PlayerBot* bot) {
        const bool adUp = ads->fullScreenAdUp();
        if (bot && !adUp) bot->beforeFrame(world, world.input);
        world.step(kFrame);
        ads->closeShown();
        if (adUp) {
            ++heldFrames;
            return;
        }
        if (const SoundLog* log = world.findService<SoundLog>()) {
            const SoundLog::History fresh = reader.takeNew(*log);
            for (std::size_t i = 0; i < fresh.size(); ++i)
                taken.push_back(fresh[i].sequence);
        }
    };
    std::vector<int> crowds;
    for (int match = 0; match < 2; ++match) {
        SCOPED_TRACE("match " + std::to_string(match + 1));
        PlayerBot bot(std::uint32_t(match + 1));
        int largest = 0;
        for (int i = 0; i < 60 * 60 && !bot.matchOver(); ++i) {
            frame(&bot);
            if (const std::optional<MatchStatus> s = matchStatus(world); s && s->started)
                largest = std::max(largest, matchLeaders(world)[0].crowd);
        }
        ASSERT_TRUE(bot.matchOver()) << "the bot's match did not end";
        crowds.push_back(largest);
        // The standings, then Continue back to the main screen for the next match.
        for (int i = 0; i < 60; ++i)
            frame(nullptr);
        click("/Canvas/EndGame/Continue");
        for (int i = 0; i < 60 * 5 && !status().playControl; ++i)
            frame(nullptr);
        ASSERT_NE(status().playControl, nullptr) << "no main screen after Continue";
    }
    EXPECT_GT(crowds[0], 1) << "the bot recruited nobody in its first match";
    EXPECT_GT(crowds[1], 1) << "the bot recruited nobody after the restart";
    EXPECT_GT(heldFrames, 0) << "no ad held the game, so none was tested";
    const SoundLog& log = world.service<SoundLog>();
    ASSERT_GT(log.lastSequence(), 0u);
    std::vector<std::uint64_t> every(log.lastSequence());
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(taken, every) << "each sound once, in order, none lost";
}

} // namespace
} // namespace throng
