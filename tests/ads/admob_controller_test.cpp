// The ad controller on a small match: interstitials at the play tap and on the return to the main
// screen, reloads after every close, the requests it builds, and the rewards of rewarded videos
// (an extra bomb, extra followers once per match, progress towards a locked character), granted
// once per watched video whatever order the network's events arrive in.

#include "ads/admob_controller.h"
#include "platform/ads/test_ad_network.h"
#include "platform/ui/layout.h"
#include "support/match_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

using testing_match::kFrame;
using Kind = characterInfo::opentyp;

// Writes each load it begins into the game's debug log, so a test sees where loads fall among
// the controller's own lines.
class LoggingAdNetwork : public TestAdNetwork {
public:
    // The log is held by reference, so the network must not outlive the world it was made for.
    explicit LoggingAdNetwork(World& world) : TestAdNetwork(world), log_(world.log) {}

protected:
    // The line is written before the base class starts the load, so whatever that load logs comes
    // after it. Tests match the whole text, such as "network: load interstitial", so the prefix
    // and the format names must stay as they are.
    void beginLoad(AdPlacement& placement, const AdRequest& request, std::uint64_t loadNumber) override {
        log_.info(std::string("network: load ") + adFormatName(placement.format()));
        TestAdNetwork::beginLoad(placement, request, loadNumber);
    }

private:
    Log& log_;
};

class AdsTest : public testing_match::MatchFixture {
protected:
    // The match with an ad controller; the network's settings apply from the first loads.
    void loadWithAds(TestAdSettings settings = {}) {
        // The downcast holds because the service just added is the LoggingAdNetwork made here. The
        // world takes ownership; the fixture keeps only a plain pointer.
        network = static_cast<LoggingAdNetwork*>(
            &world.addService<AdNetwork>(std::make_unique<LoggingAdNetwork>(world)));
        // This must come before the controller exists, because its first two loads start during
        // creation. With fillRate 0, for instance, both of them fail.
        network->settings = std::move(settings);
        {
            auto scope = world.loading();
            ads = world.createObject("Ads")->add<AdmobController>();
        }
        load();
    }

    // Adding 0.5 rounds to the nearest whole frame, so a quotient just below a whole number does
    // not lose one. With frames of 1/60 s, 1.1 s gives 66 frames.
    void seconds(double s) { stepFrames(int(s / kFrame + 0.5)); }

    // Plays the full-screen ad now up as a headless run does, the game held meanwhile.
    void playAd() {
        // The loop stops after 1800 frames at the latest, so an ad that never ends cannot hang the
        // test. The world is not stepped inside it.
        for (int i = 0; i < 60 * 30 && network->fullScreenAdUp(); ++i)
            network->playShown(kFrame);
        stepFrames(2); // its events arrive at the start of the next frame
    }

    bool logged(const std::string& line) const { return world.log.contains(line); }
    // Place of the first line whose text equals the argument exactly, or -1 if there is none.
    std::ptrdiff_t logIndex(const std::string& line) const {
        const auto& lines = world.log.lines();
        auto it = std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == line; });
        return it == lines.end() ? -1 : it - lines.begin();
    }
    // Searches from the end for the latest exact match. The index is tested before it is
    // decremented, so the unsigned counter never wraps, and an empty log gives -1.
    std::ptrdiff_t lastLogIndex(const std::string& line) const {
        const auto& lines = world.log.lines();
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i].text == line) return std::ptrdiff_t(i);
        return -1;
    }

    // Spends the bombs of a running match.
    void spendBombs() {
        // Stops at exactly zero, because one more onBomb would ask for a rewarded video. The loop
        // relies on each call lowering the count.
        while (gm->currbombcount > 0)
            gm->onBomb();
        stepFrames(1);
    }

    // Owned by the world, and null in the tests that create a controller without calling
    // loadWithAds.
    LoggingAdNetwork* network = nullptr;
    AdmobController* ads = nullptr;
};

// Checks the state twice: right after creation, when both loads have begun but not finished, and
// 1.1 s later, when both ads are ready. The interstitial is an object the controller holds, while
// the video is the network's own shared one.
TEST_F(AdsTest, CreationRegistersTheControllerAndLoadsTheInterstitialAndTheVideo) {
    loadWithAds();
    EXPECT_EQ(AdmobController::instance.get(), ads);
    ASSERT_TRUE(world.app.requestedResolution());
    EXPECT_EQ(world.app.requestedResolution()->width, 720);
    EXPECT_EQ(world.app.requestedResolution()->height, 1280);
    EXPECT_TRUE(logged("startt"));
    ASSERT_TRUE(ads->interstitial);
    EXPECT_EQ(ads->interstitial->unitId(), ads->in_banner);
    EXPECT_EQ(ads->rewardBasedVideo, &network->rewardedVideo());
    EXPECT_FALSE(ads->bannerView) << "the banner waits for RequestBanner";
    EXPECT_FALSE(ads->isRewardedVideoLoaded());
    seconds(1.1);
    EXPECT_TRUE(ads->interstitial->isLoaded());
    EXPECT_TRUE(ads->isRewardedVideoLoaded());
    EXPECT_EQ(network->rewardedVideo().unitId(), ads->video_banner);
    EXPECT_TRUE(logged("HandleInterstitialLoaded event received."));
    EXPECT_TRUE(logged("HandleRewardBasedVideoLoaded event received"));
}

TEST_F(AdsTest, SceneIdentifiersThatCannotWorkAreReplacedByTheTestOnes) {
    // A controller outside any world still carries the built-in identifiers, which serve as the
    // expected values below.
    const AdmobController defaults;
    EXPECT_EQ(defaults.video_banner.size(), 38u);
    {
        auto scope = world.loading();
        ads = world.createObject("Ads")->add<AdmobController>();
        // Two ways to be unusable: a malformed device name and an empty unit. Both are set inside
        // the loading scope, so they are in place when the pending starts check them.
        ads->testDevice = "not-a-device";
        ads->in_banner.clear();
    }
    world.runPendingStarts();
    EXPECT_EQ(ads->testDevice, defaults.testDevice);
    EXPECT_EQ(ads->in_banner, defaults.in_banner);
    // The error has to quote the rejected value, so that whoever set it in the scene can find it.
    EXPECT_TRUE(std::any_of(world.log.lines().begin(), world.log.lines().end(), [](const LogLine& l) {
        return l.isError && l.text.find("testDevice \"not-a-device\"") != std::string::npos;
    }));
}

TEST_F(AdsTest, EveryRequestNamesTheTestDeviceTheKeywordAndTheBackgroundColour) {
    loadWithAds();
    seconds(1.1);
    ads->RequestBanner();
    startMatch(); // the interstitial shows at the play tap
    playAd();
    gm->onAddFollowersForAdClick();
    playAd();
    const auto& requests = network->builtRequests();
    // Five is the interstitial and the video at creation, the banner, the interstitial's reload
    // after the first playAd and the video's reload after the second.
    ASSERT_GE(requests.size(), 5u) << "creation, banner, and a reload after each close";
    for (const AdRequest& r : requests) {
        EXPECT_EQ(r.testDevices, std::vector<std::string>{ads->testDevice});
        EXPECT_EQ(r.keywords, std::vector<std::string>{"game"});
        // The flag must be present and false; an optional left unset would not compare equal.
        EXPECT_EQ(r.childDirected, std::optional<bool>(false));
        ASSERT_EQ(r.extras.size(), 1u);
        EXPECT_EQ(r.extras[0], (std::pair<std::string, std::string>{"color_bg", "9B30FF"}));
    }
}

TEST_F(AdsTest, APlayTapWithoutALoadedInterstitialStartsTheMatchWithoutAnAd) {
    TestAdSettings silent;
    // Loads are then never answered, so the interstitial is neither loaded nor failed when the
    // play button is tapped.
    silent.answerLoads = false;
    loadWithAds(silent);
    seconds(1.1);
    startMatch();
    // This line shows that the tap did reach the controller, so the missing ad comes from the load
    // and not from a tap that never asked.
    EXPECT_TRUE(logged("showintersitial"));
    EXPECT_FALSE(network->fullScreenAdUp());
    EXPECT_TRUE(gm->gameisStarted);
}

TEST_F(AdsTest, AnInterstitialThatFailedAtCreationIsNeverShownThatRun) {
    TestAdSettings noFill;
    noFill.fillRate = 0;
    noFill.failureMessage = "no fill";
    loadWithAds(noFill);
    seconds(1.1);
    EXPECT_TRUE(logged("HandleInterstitialFailedToLoad event received with message: no fill"));
    EXPECT_TRUE(logged("HandleRewardBasedVideoFailedToLoad event received with message: no fill"));
    // With loads able to succeed from here on, the request count below can stay at 2 only if no
    // new request is made. Those two are the interstitial and the video from creation.
    network->settings.fillRate = 1; // the network would fill now, but nobody asks again
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(ads->ShowInterstitial());
        seconds(2);
    }
    EXPECT_FALSE(network->fullScreenAdUp());
    EXPECT_EQ(network->builtRequests().size(), 2u) << "a failed load is not retried";
}

TEST_F(AdsTest, ClosingAnInterstitialLoadsANewOneAtOnce) {
    loadWithAds();
    seconds(1.1);
    // Holding a shared pointer keeps the first ad alive, so its successor cannot reuse the same
    // address and the comparison below really tells two objects apart.
    const std::shared_ptr<InterstitialAd> first = ads->interstitial;
    gm->onplayClick();
    EXPECT_TRUE(network->fullScreenAdUp());
    playAd();
    EXPECT_TRUE(logged("HandleInterstitialOpened event received"));
    // The last load line is used because creation already logged one for the first interstitial.
    // The new load has to come after the close.
    EXPECT_LT(logIndex("HandleInterstitialClosed event received"),
              lastLogIndex("network: load interstitial"));
    ASSERT_TRUE(ads->interstitial);
    EXPECT_NE(ads->interstitial, first) << "a new interstitial object";
    EXPECT_EQ(ads->interstitial->state(), AdState::Loading);
    seconds(1.1);
    EXPECT_TRUE(ads->interstitial->isLoaded());

    // Back on the main screen the new one shows, and is replaced again when it closes.
    gm->gotoMain();
    EXPECT_TRUE(network->fullScreenAdUp());
    playAd();
    // One close for the ad at the play tap and one for the ad on the way back to the main screen.
    EXPECT_EQ(
        std::count_if(world.log.lines().begin(), world.log.lines().end(),
                      [](const LogLine& l) { return l.text == "HandleInterstitialClosed event received"; }),
        2);
}

// Follows a video that ends without a reward: the bomb count stays at zero, no reward is logged,
// and the next load starts before the controller writes its own close line.
TEST_F(AdsTest, AVideoClosedEarlyGrantsNothingAndReloadsBeforeTheCloseIsLogged) {
    TestAdSettings early;
    early.outcome = AdShowOutcome::ClosedEarly;
    loadWithAds(early);
    seconds(1.1);
    startMatch();
    playAd(); // the interstitial
    spendBombs();
    gm->onBomb(); // none left: ask for a video
    // helpindex records what the video was asked for, which decides the reward to grant later.
    EXPECT_EQ(ads->helpindex, AdmobController::kExtraBomb);
    playAd();
    EXPECT_EQ(gm->currbombcount, 0);
    EXPECT_FALSE(logged("HandleRewardBasedVideoRewarded event received for 10 test coins"));
    const std::ptrdiff_t closed = logIndex("HandleRewardBasedVideoClosed event received");
    ASSERT_GE(closed, 0);
    // Exactly one less, not merely smaller: the load line must stand directly before the close
    // line, with nothing logged between them.
    EXPECT_EQ(lastLogIndex("network: load rewarded video"), closed - 1) << "the reload comes first";
    EXPECT_EQ(network->rewardedVideo().state(), AdState::Loading);
}

TEST_F(AdsTest, AskingForAVideoWhenNoneIsReadyRecordsTheKindAndGrantsNothing) {
    TestAdSettings silent;
    silent.answerLoads = false;
    loadWithAds(silent);
    startMatch();
    spendBombs();
    gm->onBomb();
    // The kind is recorded although no video could be shown. A set helpindex alone therefore must
    // not be enough to pay out, which the direct call to the reward handler below checks.
    EXPECT_EQ(ads->helpindex, AdmobController::kExtraBomb);
    EXPECT_TRUE(logged("Reward based video ad is not ready yet"));
    EXPECT_FALSE(network->fullScreenAdUp());
    // A reward the network reports with no video shown counts for nothing.
    ads->HandleRewardBasedVideoRewarded(network->rewardedVideo(), {"coins", 1});
    EXPECT_EQ(gm->currbombcount, 0);
}

// The parameter is the amount the network reports with the reward.
class BombRewards : public AdsTest, public ::testing::WithParamInterface<double> {};

TEST_P(BombRewards, AddExactlyOneBombWhateverTheAmount) {
    TestAdSettings settings;
    settings.reward = {"coins", GetParam()};
    loadWithAds(settings);
    seconds(1.1);
    startMatch();
    playAd();
    spendBombs();
    EXPECT_TRUE(adBombControl->activeSelf()) << "the ad bomb is offered while a video is ready";
    gm->onBomb();
    playAd();
    EXPECT_EQ(gm->currbombcount, 1);
    // The label has to follow the count, so the grant must refresh the text as well as the number.
    EXPECT_EQ(gm->txtbombcount->text, "1");
}

// Zero, a fraction and a large amount stand beside the ordinary ones: 0.0, 2.5 and 1000.0 must
// each give one bomb, so the amount plays no part.
INSTANTIATE_TEST_SUITE_P(Ads, BombRewards, ::testing::Values(0.0, 1.0, 10.0, 2.5, 1000.0));

struct EventOrder {
    const char* name;
    std::vector<std::string> events; // "rewarded" or "closed", as the network sends them
    // Also the final bomb count, since the bombs are spent down to zero before the video is shown.
    int bombsGranted;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const EventOrder& c, std::ostream* os) {
    *os << c.name;
}

class RewardEventOrders : public AdsTest, public ::testing::WithParamInterface<EventOrder> {};

// Calls the controller's handlers directly while the video is up and steps no frame afterwards, so
// the order of events is the row's own and not the one the test network would produce.
TEST_P(RewardEventOrders, GrantOncePerShownVideo) {
    loadWithAds();
    seconds(1.1);
    startMatch();
    playAd();
    spendBombs();
    gm->onBomb(); // shows the video
    RewardedVideo& video = network->rewardedVideo();
    // Any text other than "rewarded" is taken as a close, so a misspelt event in a row would
    // silently act as one.
    for (const std::string& e : GetParam().events)
        e == "rewarded" ? ads->HandleRewardBasedVideoRewarded(video, {"coins", 1})
                        : ads->HandleRewardBasedVideoClosed(video);
    EXPECT_EQ(gm->currbombcount, GetParam().bombsGranted);
}

// A close must not cancel a reward that arrives late, so CloseThenReward still gives 1. A repeated
// reward finds the video already paid for, so RewardTwice gives 1 and not 2. A close without a
// reward gives 0. The row names become test names, so they must be unique and plain alphanumeric.
INSTANTIATE_TEST_SUITE_P(Ads, RewardEventOrders,
                         ::testing::Values(EventOrder{"RewardThenClose", {"rewarded", "closed"}, 1},
                                           EventOrder{"CloseThenReward", {"closed", "rewarded"}, 1},
                                           EventOrder{"RewardTwice", {"rewarded", "rewarded", "closed"}, 1},
                                           EventOrder{"CloseAlone", {"closed"}, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(AdsTest, TheExtraFollowersAreOfferedAndGrantedOncePerMatch) {
    loadWithAds();
    seconds(2.1); // initGame's offer check runs 2 s after the set-up; the video is ready by then
    EXPECT_TRUE(shown(gm->btnaddfollowersforad));
    const int before = own()->amount;
    gm->onAddFollowersForAdClick();
    EXPECT_EQ(ads->helpindex, AdmobController::kExtraFollowers);
    playAd();
    EXPECT_EQ(gm->addedforAd, gm->adFollowersForAd);
    EXPECT_FALSE(shown(gm->btnaddfollowersforad));
    // The new followers are counted two frames later, whereas addedforAd and the button are
    // already updated once playAd returns.
    stepFrames(2);
    EXPECT_EQ(own()->amount, before + gm->adFollowersForAd);
    seconds(1.1); // the video is ready again, but the bonus is taken
    // Asking again by hand tests the once-per-match rule itself; a button that merely stayed
    // hidden would not prove it.
    gm->showAdBtnIfReady();
    EXPECT_FALSE(shown(gm->btnaddfollowersforad));
}

// The catalogue's selection screen, on top of the fixture's two characters.
class CharacterRewards : public AdsTest {
protected:
    // Gives the second character the unlock rule and ad bonus under test, then builds by hand the
    // objects the selection screen works with. Needs loadWithAds first, because the catalogue
    // comes from the loaded match.
    void equipCatalogue(Kind kind, int addCoinForAd) {
        catalogue->characters[1].openType = kind;
        catalogue->characters[1].addCoinForAd = addCoinForAd;
        SceneObject* rowTemplate = world.createTemplate("Row");
        rowTemplate->add<Outline>();
        auto* row = rowTemplate->add<charRow>();
        // The lock and the avatar are children of the row template, so they belong to the same
        // object tree as the row that refers to them.
        row->lockpanel = world.createTemplate("Lock", rowTemplate);
        row->imgavatar = world.createTemplate("Avatar", rowTemplate)->add<Image>();
        SceneObject* panel = world.createObject("CharactersPanel");
        // The screen starts closed, and the boost panel further down starts switched off, so a
        // test that finds them shown knows that the catalogue opened them.
        panel->setActive(false);
        catalogue->charactersPanel = panel->add<PopupPanel>();
        catalogue->charRowPrefab = rowTemplate;
        catalogue->content = world.createObject("Content", panel);
        catalogue->charSwamp = world.createObject("Stand");
        catalogue->txtcollectcount = world.createObject("Count", panel)->add<Text>();
        catalogue->txtdes = world.createObject("Description", panel)->add<Text>();
        catalogue->selectButton = world.createObject("Select", panel)->add<Button>();
        catalogue->progressbar = world.createObject("Progress", panel)->add<Image>();
        catalogue->lockinfoPanel = world.createObject("LockInfo", panel);
        catalogue->lockinfoPanel->add<ScreenRect>();
        catalogue->lockpanelshake = catalogue->lockinfoPanel->add<ButtonShake>();
        catalogue->boostpanel = world.createObject("Boost", panel);
        catalogue->boostpanel->setActive(false);
    }

    // Opens the screen and clicks the locked character's row.
    void previewLockedCharacter() {
        // Rows exist only once the screen has been opened, so they are looked up afterwards. Rows
        // already marked for destruction can still be among the children and are skipped. The
        // helper returns void because ASSERT_NE requires it.
        catalogue->showCharactersPanel();
        stepFrames(1);
        charRow* locked = nullptr;
        for (SceneObject* o : catalogue->content->children())
            if (charRow* r = o->get<charRow>(); r && r->index == 1 && !o->markedForDestroy()) locked = r;
        ASSERT_NE(locked, nullptr);
        locked->onClick();
    }

    Prefs& prefs() { return preferencesOf(world); }
};

TEST_F(CharacterRewards, AKillsRewardStoresTheSumRefreshesTheCatalogueAndShakesTheLockPanelThreeTimes) {
    loadWithAds();
    equipCatalogue(Kind::KILLS, 5);
    // Set before the row is clicked, so the count text starts from 12. The bonus of 5 then makes
    // 17, both in the preferences and in the refreshed text.
    prefs().setInt("kills", 12);
    seconds(1.1);
    previewLockedCharacter();
    EXPECT_TRUE(shown(catalogue->boostpanel)) << "the boost is offered while a video is ready";
    EXPECT_EQ(catalogue->txtcollectcount->text, "12/<color=yellow>1000</color>");
    catalogue->onBoost();
    EXPECT_EQ(ads->helpindex, AdmobController::kCharacterProgress);
    playAd();
    EXPECT_EQ(prefs().getInt("kills", 0), 17);
    EXPECT_EQ(catalogue->txtcollectcount->text, "17/<color=yellow>1000</color>") << "the row is refreshed";

    // Three shakes, 1, 2 and 3 s after the reward.
    const double rewardedAt = world.time.time();
    std::vector<double> shakes;
    // Starting from the present state keeps a shake already under way from being counted as a new
    // one.
    bool wasShaking = catalogue->lockpanelshake->isShaking();
    // Watches 240 frames, which is 4 s at 60 frames per second and so reaches well past the third
    // shake. Only the change from still to shaking is recorded, so a shake lasting many frames
    // counts once.
    for (int i = 0; i < 60 * 4; ++i) {
        stepFrames(1);
        const bool shaking = catalogue->lockpanelshake->isShaking();
        if (shaking && !wasShaking) shakes.push_back(world.time.time() - rewardedAt);
        wasShaking = shaking;
    }
    // Stops the test here on a wrong count, because the loop below indexes three entries.
    ASSERT_EQ(shakes.size(), 3u);
    // The tolerance of 2.5 frames covers sampling once per frame and the reference time, which is
    // read only after playAd has stepped its two closing frames.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(shakes[std::size_t(k)], k + 1.0, 2.5 * kFrame);
}

struct StatisticCase {
    const char* name;
    // A plain int, so that a row can hold a value outside the known rules, such as 9.
    int openType;
    const char* raised; // none: no statistic changes
};
void PrintTo(const StatisticCase& c, std::ostream* os) {
    *os << c.name;
}

class RewardedStatistics : public CharacterRewards, public ::testing::WithParamInterface<StatisticCase> {};

TEST_P(RewardedStatistics, RaiseOnlyTheStatisticOfTheUnlockRule) {
    const StatisticCase& c = GetParam();
    loadWithAds();
    equipCatalogue(Kind(c.openType), 7);
    // All four statistics start at 20, so raising a wrong one shows up as clearly as failing to
    // raise the right one. Their order here is not that of the openType values: "kills" is last
    // but belongs to 2.
    const char* keys[] = {"games", "tome", "tomeanother", "kills"};
    for (const char* key : keys)
        prefs().setInt(key, 20);
    seconds(1.1);
    previewLockedCharacter();
    catalogue->onBoost();
    playAd();
    // The raised statistic goes from 20 to 27 with the bonus of 7, and the others stay at 20.
    // c.raised is tested first, so the null of the unknown rule is never compared as a string.
    for (const char* key : keys)
        EXPECT_EQ(prefs().getInt(key, 0), c.raised && std::string(key) == c.raised ? 27 : 20) << key;
    // The refresh and the shakes follow for any rule: the still locked row shows its lock again.
    EXPECT_TRUE(catalogue->lockinfoPanel->activeSelf());
    // Only two frames have passed since the ad closed and the first shake is due after 1 s, so the
    // repeating call must still be pending.
    EXPECT_TRUE(ads->isInvoking("shakelockpanel"));
}

// Ties each openType number to its preference key: 0 to "games", 1 to "tome", 2 to "kills" and 3
// to "tomeanother". The value 9 matches no rule, so no statistic may change.
INSTANTIATE_TEST_SUITE_P(Ads, RewardedStatistics,
                         ::testing::Values(StatisticCase{"Games", 0, "games"},
                                           StatisticCase{"ToMyGroup", 1, "tome"},
                                           StatisticCase{"Kills", 2, "kills"},
                                           StatisticCase{"ToMeAnother", 3, "tomeanother"},
                                           StatisticCase{"UnknownRule", 9, nullptr}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(AdsTest, TheBannerComesOnlyOnRequestAndShowsAndHides) {
    loadWithAds();
    // Without a banner both calls must do nothing: they may neither fail nor create one.
    ads->ShowBanner();
    ads->HideBanner();
    EXPECT_FALSE(ads->bannerView);
    ads->RequestBanner();
    ASSERT_TRUE(ads->bannerView);
    EXPECT_EQ(ads->bannerView->unitId(), ads->banner);
    ads->ShowBanner();
    EXPECT_FALSE(ads->bannerView->onScreen()) << "not loaded yet";
    seconds(1.1);
    EXPECT_TRUE(logged("HandleAdLoaded event received."));
    // ShowBanner is not called again after the load; the banner comes on screen by itself once it
    // is ready.
    EXPECT_TRUE(ads->bannerView->onScreen());
    ads->HideBanner();
    EXPECT_FALSE(ads->bannerView->onScreen());
}

TEST_F(AdsTest, RequestingAVideoBeforeTheSharedObjectIsTakenIsAnError) {
    {
        auto scope = world.loading();
        ads = world.createObject("Ads")->add<AdmobController>();
    }
    // The pending starts have not been run, so the controller holds no rewarded video yet. The
    // call must log an error and return instead of using the missing object.
    ads->RequestRewardBasedVideo(); // before the second step takes the shared object
    ASSERT_FALSE(world.log.lines().empty());
    EXPECT_EQ(world.log.lines().back().text, "admob error");
    EXPECT_TRUE(world.log.lines().back().isError);
}

} // namespace
} // namespace throng
