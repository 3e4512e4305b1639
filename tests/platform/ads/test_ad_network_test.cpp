// The test ad network behind the ad SDK: loads answer after their delay, filled or failed by the
// fill rate, on the main thread at the start of a frame; shown ads report their events once, in
// order; answers for replaced loads or released placements are dropped; built requests are kept.

#include "platform/ads/test_ad_network.h"
#include "platform/core/world.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

// Drives the test ad network through a world stepped at a fixed 60 frames per second and compares
// what the ads report. SetUp() installs the network in the world, so load answers and events come
// out of world.step(). listenTo() writes an ad's events as text into the Listener's list, which
// makes their order and number easy to compare. A shown ad gets its time either by hand, through
// playShown() and advanceShown(), or from the world's steps when the hold setting stops the game.
// Settings are changed before the load or show they are meant for.
constexpr double kFrame = 1.0 / 60.0;

// A component that writes every event it hears into a list.
class Listener : public Component {
public:
    static constexpr const char* kindName = "AdTestListener";
    std::vector<std::string> heard;
};

class TestAdNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerKinds<Listener>();
        network = installTestAdNetwork(world);
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs with a null
        // network.
        ASSERT_NE(network, nullptr);
        listener = world.createObject("Listener")->add<Listener>();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(kFrame);
    }
    // Rounds to the nearest whole frame: 1.2 s is 72 frames. Without the 0.5, a quotient that
    // lands just below 72 would be cut to 71.
    void seconds(double s) { frames(int(s / kFrame + 0.5)); }

    template <class Ad>
    void listenTo(Ad& ad) {
        // Builds a handler that records one fixed word. The word is captured as a pointer, which
        // is fine for string literals because they last as long as the program.
        auto note = [this](const char* what) {
            return [this, what](Ad&) { listener->heard.push_back(what); };
        };
        ad.loaded.attach(*listener, note("loaded"));
        ad.failedToLoad.attach(
            *listener, [this](Ad&, const std::string& m) { listener->heard.push_back("failed: " + m); });
        ad.opening.attach(*listener, note("opening"));
        ad.closed.attach(*listener, note("closed"));
        // The branch is discarded for other ad types, so they need no started or rewarded event
        // for this template to compile.
        if constexpr (std::is_same_v<Ad, RewardedVideo>) {
            ad.started.attach(*listener, note("started"));
            ad.rewarded.attach(*listener, [this](Ad&, const AdReward& r) {
                // The cast keeps decimals out of the text, so a reward of 3 gems is heard as
                // "rewarded 3 gems".
                listener->heard.push_back("rewarded " + std::to_string(int(r.amount)) + " " + r.type);
            });
        }
    }

    // Each call also adds an entry to the network's builtRequests(), so a test that counts built
    // requests must allow for it.
    AdRequest request() { return network->newRequest().addKeyword("game").build(); }

    std::vector<std::string>& heard() { return listener->heard; }

    World world;
    TestAdNetwork* network = nullptr;
    Listener* listener = nullptr;
};

struct LoadCase {
    const char* name;
    double delay;
    double fillRate;
    bool answers;
    AdState before; // just short of the delay
    AdState after;  // a few frames past it
    std::vector<std::string> heard;
};
// gtest finds this by the namespace of its argument and uses it to print the parameter, so it has
// to stay beside the type.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class Loads : public TestAdNetworkTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loads, AnswerOnceTheDelayHasPassed) {
    const LoadCase& c = GetParam();
    network->settings.loadDelay = c.delay;
    network->settings.fillRate = c.fillRate;
    network->settings.answerLoads = c.answers;
    network->settings.failureMessage = "nothing to show";
    auto ad = network->createInterstitial("unit");
    listenTo(*ad);
    frames(1);
    ad->load(request());
    EXPECT_EQ(ad->state(), AdState::Loading);
    // Stops a tenth of a second short of the delay: for 1 s that is 54 frames. The 12 frames of
    // the next wait bring it to 66, which is 1.1 s, so the answer has to fall between the two
    // checks.
    seconds(c.delay - 0.1);
    EXPECT_EQ(ad->state(), c.before);
    seconds(0.2);
    EXPECT_EQ(ad->state(), c.after);
    EXPECT_EQ(heard(), c.heard);
}

// The silent row expects Loading on both sides of the delay and an empty list: without an answer
// the ad neither loads nor fails.
INSTANTIATE_TEST_SUITE_P(
    TestAdNetwork, Loads,
    ::testing::Values(
        LoadCase{"FilledAfterOneSecond", 1.0, 1.0, true, AdState::Loading, AdState::Loaded, {"loaded"}},
        LoadCase{"FilledAfterThreeSeconds", 3.0, 1.0, true, AdState::Loading, AdState::Loaded, {"loaded"}},
        LoadCase{"NoFillFailsWithTheMessage",
                 1.0,
                 0.0,
                 true,
                 AdState::Loading,
                 AdState::Failed,
                 {"failed: nothing to show"}},
        LoadCase{"ASilentNetworkNeverAnswers", 1.0, 1.0, false, AdState::Loading, AdState::Loading, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TestAdNetworkTest, TheFillRateFillsItsShareOfLoads) {
    network->settings.loadDelay = 0;
    network->settings.fillRate = 0.25;
    int filled = 0;
    constexpr int kLoads = 400;
    for (int i = 0; i < kLoads; ++i) {
        auto ad = network->createInterstitial("unit");
        ad->load(request());
        // Even with no delay the answer only arrives when a frame starts, so the world must step
        // before the state is read.
        frames(2);
        filled += ad->isLoaded();
    }
    // About 100 of the 400 loads should fill. For independent draws the standard deviation of the
    // share is near 0.022, so 0.07 is a little over three of them and lets roughly 72 to 128 fills
    // pass.
    EXPECT_NEAR(double(filled) / kLoads, 0.25, 0.07);
}

TEST_F(TestAdNetworkTest, AnswersToAReplacedLoadOrAReleasedAdAreDropped) {
    RewardedVideo& video = network->rewardedVideo();
    listenTo(video);
    video.load(request(), "first");
    seconds(0.5);
    video.load(request(), "second"); // the first load's answer is due sooner and must not count
    // This brings the clock to 1.2 s since the first load but only 0.7 s since the second. The
    // first answer's time has passed while the second is still due, so a "loaded" here could only
    // come from the replaced load. The next half second takes the second load past its delay.
    seconds(0.7);
    EXPECT_EQ(video.state(), AdState::Loading);
    EXPECT_TRUE(heard().empty());
    seconds(0.5);
    EXPECT_EQ(heard(), std::vector<std::string>{"loaded"});
    EXPECT_EQ(video.unitId(), "second");

    auto released = network->createInterstitial("unit");
    listenTo(*released);
    released->load(request());
    // Drops the only owner while the load is still pending, so the answer comes due with no
    // placement left to receive it.
    released.reset();
    // Removes the video's "loaded", so anything heard from here on would come from the released
    // ad.
    heard().clear();
    seconds(1.5);
    EXPECT_TRUE(heard().empty());
    // The dropped answer must also leave the queue, not just stay unheard.
    EXPECT_EQ(network->pendingLoads(), 0u);
}

TEST_F(TestAdNetworkTest, HandlersEndWithTheirComponent) {
    auto ad = network->createInterstitial("unit");
    listenTo(*ad);
    std::vector<std::string> afterwards;
    Listener* gone = world.createObject("Gone")->add<Listener>();
    ad->loaded.attach(*gone,
                      [&](InterstitialAd&) { afterwards.push_back("heard by a destroyed component"); });
    // The component goes before the load starts, so its handler is already out of reach when the
    // ad answers.
    world.destroy(&gone->object());
    ad->load(request());
    seconds(1.2);
    // The surviving listener proves that the event did fire; without this check the empty list
    // below could also mean that nothing happened.
    EXPECT_EQ(heard(), std::vector<std::string>{"loaded"});
    EXPECT_TRUE(afterwards.empty());
}

TEST_F(TestAdNetworkTest, EveryBuiltRequestIsKeptAsBuilt) {
    network->newRequest()
        .addTestDevice("0123456789ABCDEF0123456789ABCDEF")
        .addKeyword("game")
        .tagForChildDirectedTreatment(false)
        .addExtra("color_bg", "9B30FF")
        .build();
    network->newRequest().addKeyword("other").build();
    const auto& built = network->builtRequests();
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].testDevices, std::vector<std::string>{"0123456789ABCDEF0123456789ABCDEF"});
    EXPECT_EQ(built[0].keywords, std::vector<std::string>{"game"});
    // An explicit false differs from a tag that was never set: the second request, which leaves it
    // out, reads as nullopt.
    EXPECT_EQ(built[0].childDirected, std::optional<bool>(false));
    // extra() gives null for a key the request lacks, so this must hold before the value is read
    // through the pointer.
    ASSERT_NE(built[0].extra("color_bg"), nullptr);
    EXPECT_EQ(*built[0].extra("color_bg"), "9B30FF");
    EXPECT_EQ(built[1].childDirected, std::nullopt);
    EXPECT_EQ(built[1].extra("color_bg"), nullptr);
}

struct ShowCase {
    const char* name;
    AdFormat format;
    AdShowOutcome outcome;
    double upFor; // s the show lasts
    std::vector<std::string> heard;
};
void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class Shows : public TestAdNetworkTest, public ::testing::WithParamInterface<ShowCase> {};

// The game does not run while the ad is up: the front end plays the ad instead of a frame.
TEST_P(Shows, PlayTheirOutcomeAndReportEachEventOnce) {
    const ShowCase& c = GetParam();
    network->settings.outcome = c.outcome;
    network->settings.reward = {"gems", 3};
    // Declared outside the branch so that it keeps the interstitial alive for the plain pointer
    // beside it, which owns nothing.
    std::shared_ptr<InterstitialAd> interstitial;
    AdPlacement* ad = nullptr;
    if (c.format == AdFormat::RewardedVideo) {
        listenTo(network->rewardedVideo());
        network->rewardedVideo().load(request(), "video");
        ad = &network->rewardedVideo();
    } else {
        interstitial = network->createInterstitial("unit");
        listenTo(*interstitial);
        interstitial->load(request());
        ad = interstitial.get();
    }
    seconds(1.2);
    // Forgets the "loaded" event, so the list compared later holds only what the show reports.
    heard().clear();
    c.format == AdFormat::RewardedVideo ? network->rewardedVideo().show() : interstitial->show();
    EXPECT_TRUE(network->fullScreenAdUp());
    double up = 0;
    // The 30 s limit turns a show that never closes into a failed check instead of an endless
    // loop; the longest case lasts 5 s.
    while (network->fullScreenAdUp() && up < 30) {
        network->playShown(kFrame);
        up += kFrame;
    }
    // Time is counted in whole steps, 300 of them for 5 s, so the end may fall a step or so to
    // either side.
    EXPECT_NEAR(up, c.upFor, 2 * kFrame);
    // playShown() does not step the world, and the events are only delivered by a frame, so the
    // game has to run before the list is read.
    frames(2);
    EXPECT_EQ(heard(), c.heard);
    EXPECT_EQ(ad->state(), AdState::Empty) << "a show uses the ad up";
    // Time after the close earns nothing more.
    network->playShown(10);
    frames(2);
    EXPECT_EQ(heard(), c.heard);
}

// A video can be left after 1 s and then earns nothing, while a full watch takes 5 s. Both
// interstitial rows last 2 s, since closing early still has to wait until the ad is closable.
INSTANTIATE_TEST_SUITE_P(TestAdNetwork, Shows,
                         ::testing::Values(ShowCase{"WatchedVideoEarnsItsRewardThenCloses",
                                                    AdFormat::RewardedVideo,
                                                    AdShowOutcome::Watched,
                                                    5.0,
                                                    {"opening", "started", "rewarded 3 gems", "closed"}},
                                           ShowCase{"VideoClosedEarlyEarnsNothing",
                                                    AdFormat::RewardedVideo,
                                                    AdShowOutcome::ClosedEarly,
                                                    1.0,
                                                    {"opening", "started", "closed"}},
                                           ShowCase{"InterstitialClosesOnceClosable",
                                                    AdFormat::Interstitial,
                                                    AdShowOutcome::Watched,
                                                    2.0,
                                                    {"opening", "closed"}},
                                           ShowCase{"InterstitialClosedEarlyStillWaitsUntilClosable",
                                                    AdFormat::Interstitial,
                                                    AdShowOutcome::ClosedEarly,
                                                    2.0,
                                                    {"opening", "closed"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A component that counts its frame ticks.
class Ticker : public Component {
public:
    static constexpr const char* kindName = "AdTestTicker";
    int ticks = 0;
    // One tick for each frame the game runs, so the difference between two readings shows how many
    // frames were not held.
    void tick() override { ++ticks; }
};

struct HoldCase {
    const char* name;
    AdHold hold;
    double gameSeconds; // game time that passes in the 3 s after the show
    bool upAfter;       // the interstitial is still up after those 3 s
    double adSeconds;   // how long the ad counts itself up, when still up
};

class Holds : public TestAdNetworkTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(Holds, AFullScreenAdHoldsTheGamesFramesAsItsSettingSays) {
    const HoldCase& c = GetParam();
    registerKinds<Ticker>();
    Ticker* ticker = world.createObject("Ticker")->add<Ticker>();
    network->settings.hold = c.hold;
    auto ad = network->createInterstitial("unit");
    listenTo(*ad);
    ad->load(request());
    seconds(1.2);
    ad->show();
    // The baseline is taken after the show has begun, so the loading time does not count as time
    // under the ad.
    const double before = world.time.time();
    const int ticksBefore = ticker->ticks;
    seconds(3);
    const double passed = world.time.time() - before;
    EXPECT_NEAR(passed, c.gameSeconds, 1.5 * kFrame);
    // The quotient can land just under a whole number, so it is rounded: 1 s of game time must
    // match 60 ticks.
    EXPECT_EQ(ticker->ticks - ticksBefore, int(std::lround(passed / kFrame))) << "held frames tick nothing";
    EXPECT_EQ(network->fullScreenAdUp(), c.upAfter);
    // With no hold the ad has counted 0 s by now, and the 2 s given here make it closable. With
    // the hold until closed it already stands at 3 s, so the close would succeed in either case.
    if (c.upAfter) {
        EXPECT_NEAR(network->shown()->seconds, c.adSeconds, 1e-6);
        network->advanceShown(2); // an unheld ad counts only what its player gives it
        EXPECT_TRUE(network->closeShown());
    }
    // Once the ad is gone the game runs again and hears the close.
    seconds(1);
    // The second after the close has to count in full: an ad that is gone holds no more frames.
    EXPECT_NEAR(world.time.time() - before, passed + 1, 1e-6);
    EXPECT_EQ(heard(), (std::vector<std::string>{"loaded", "opening", "closed"}));
}

// The step is 3 s in each row. By outcome, the ad holds the game for the 2 s until it closes
// itself, which leaves 1 s of game time; with no hold all 3 s pass, and until closed none do.
INSTANTIATE_TEST_SUITE_P(
    TestAdNetwork, Holds,
    ::testing::Values(HoldCase{"NoHoldLetsTheGameRunUnderTheAd", AdHold::None, 3.0, true, 0},
                      HoldCase{"UntilClosedStopsTheGameWhileTheAdCounts", AdHold::UntilClosed, 0, true, 3.0},
                      HoldCase{"ByOutcomeStopsTheGameUntilTheAdClosesItself", AdHold::ByOutcome, 1.0, false,
                               0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TestAdNetworkTest, APlayerClosesAnInterstitialOnlyOnceItIsClosable) {
    auto ad = network->createInterstitial("unit");
    ad->load(request());
    seconds(1.2);
    ad->show();
    // 1.9 s is just short of the 2 s limit and the 0.1 s below reaches it exactly, so the limit
    // itself already counts as closable. The refused close in between must leave the ad up.
    network->advanceShown(1.9);
    EXPECT_FALSE(network->shown()->closable);
    EXPECT_FALSE(network->closeShown());
    network->advanceShown(0.1);
    EXPECT_TRUE(network->shown()->closable);
    EXPECT_TRUE(network->closeShown());
    EXPECT_FALSE(network->fullScreenAdUp());
}

TEST_F(TestAdNetworkTest, AVideoCountsDownAndRewardsOnceHoweverLongItStaysUp) {
    RewardedVideo& video = network->rewardedVideo();
    listenTo(video);
    video.load(request(), "video");
    seconds(1.2);
    video.show();
    network->advanceShown(2);
    // The video needs 5 s, and 2 of them have been played.
    EXPECT_NEAR(network->shown()->secondsLeft, 3, 1e-9);
    EXPECT_TRUE(network->shown()->closable) << "a video can always be left";
    // Goes on to 12 s in all, well past the 5 s mark, so a reward given again on later steps would
    // show up in the count below.
    for (int i = 0; i < 10; ++i)
        network->advanceShown(1);
    EXPECT_TRUE(network->shown()->rewardEarned);
    EXPECT_TRUE(network->closeShown());
    frames(1);
    EXPECT_EQ(std::count(heard().begin(), heard().end(), "rewarded 10 test coins"), 1);
}

TEST_F(TestAdNetworkTest, AnAdThatIsNotLoadedDoesNotShow) {
    auto ad = network->createInterstitial("unit");
    listenTo(*ad);
    ad->show();
    ad->load(request());
    ad->show(); // still loading
    // Two frames are far shorter than the load delay, so the list stays empty even of "loaded". A
    // show asked for too early must not be kept and played later either.
    frames(2);
    EXPECT_FALSE(network->fullScreenAdUp());
    EXPECT_TRUE(heard().empty());
}

} // namespace
} // namespace throng
