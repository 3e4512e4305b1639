// A character-progress reward pushes the raised statistic to the real backend service on
// 127.0.0.1 as "SAVE_VALS", through the game's backend wrapper.

#include "ads/admob_controller.h"
#include "platform/ads/test_ad_network.h"
#include "progression/characters_holder.h"
#include "support/online_fixture.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

class RewardPush : public testing_online::OnlineFixture {};

TEST_F(RewardPush, ACharacterProgressRewardSendsTheRaisedStatisticToTheService) {
    // Set before the login, so the session starts with 12 kills.
    localPrefs["kills"] = 12;
    openLoggedIn();
    // A failed ASSERT inside openLoggedIn leaves only that helper, so the test has to stop here
    // itself before it dereferences world.
    ASSERT_FALSE(HasFatalFailure());
    World& w = *world;
    TestAdNetwork* network = installTestAdNetwork(w, {.loadDelay = 0});
    ASSERT_NE(network, nullptr);
    AdmobController* ads = nullptr;
    characterInfo brawler;
    brawler.openType = characterInfo::opentyp::KILLS;
    brawler.countToCollect = 50;
    brawler.addCoinForAd = 5;
    {
        auto scope = w.loading();
        ads = w.createObject("Ads")->add<AdmobController>();
        // The list holds its own copy of brawler, which is why the call further down passes the
        // address of characters[0] and not of the local variable.
        w.createObject("Characters")->add<charactersHolder>()->characters = {brawler};
    }
    w.runPendingStarts();
    ASSERT_TRUE(until([&] { return ads->isRewardedVideoLoaded(); }));
    // Pushes may have succeeded before the reward, so the test waits for the count to rise above
    // this figure.
    const int pushesBefore = count("save vals Posted Successfully...");

    ads->RewardBasedVideo(AdmobController::kCharacterProgress, &charactersHolder::Instance->characters[0]);
    while (network->fullScreenAdUp())
        network->playShown(testing_online::kFrame);
    ASSERT_TRUE(until([&] { return count("save vals Posted Successfully...") > pushesBefore; })) << lastLog();
    EXPECT_EQ(prefs().getInt("kills", 0), 17);
    // The bonus of 5 takes 12 kills to 17, and the service must hold the same total as the local
    // preferences.
    EXPECT_EQ(storedStatistics()["kills"], 17);
    EXPECT_EQ(count("Error save vals..."), 0) << lastLog();
}

} // namespace
} // namespace throng
