#pragma once
// The game's ad controller: loads and shows the interstitial, the rewarded video and the banner
// through the ad SDK, reloads the interstitial and the video after every close, and grants what
// a watched rewarded video was asked for (an extra bomb, extra followers, progress towards a
// locked character). Reached through instance.

#include "platform/ads/ad_sdk.h"
#include "platform/core/world.h"
#include "progression/character_info.h"

#include <memory>
#include <optional>
#include <string>

namespace throng {

class AdmobController : public Component {
public:
    static constexpr const char* kindName = "AdmobController";

    // Reward kinds of a rewarded video (helpindex)
    static constexpr int kExtraBomb = 0;
    static constexpr int kExtraFollowers = 1;
    static constexpr int kCharacterProgress = 2;

    // Placements
    std::shared_ptr<BannerView> bannerView;       // none until RequestBanner
    std::shared_ptr<InterstitialAd> interstitial; // each RequestInterstitial makes a new one
    RewardedVideo* rewardBasedVideo = nullptr;    // the SDK's shared video, taken at creation
    static inline Ref<AdmobController> instance;  // the single ad controller
    // Ad-unit identifiers (test units of the test ad network)
    std::string in_banner = "throng-ads-0000000000000001/0000000001";    // interstitial
    std::string video_banner = "throng-ads-0000000000000001/0000000002"; // rewarded video
    std::string banner = "throng-ads-0000000000000001/0000000003";       // banner
    // The device every request names as a test device: 32 upper-case hexadecimal digits
    std::string testDevice = "7E57DE71CE0000000000000000000001";
    // Pending reward
    int helpindex = 0;                   // reward kind of the video shown last
    std::optional<characterInfo> chinfo; // catalogue entry of a character-progress reward

    static void describe(KindBuilder<AdmobController>& k);

    // First step: the instance, the screen request and a check of the scene's identifiers.
    void onCreate() override;
    // Second step, once every scene object exists: the first loads.
    void onStart() override;

    // --- Placements
    bool ShowInterstitial();
    void ShowInterstitial(const std::shared_ptr<InterstitialAd>& ad);
    void RequestInterstitial();
    void RequestRewardBasedVideo();
    void RequestBanner();
    void ShowBanner();
    void HideBanner();

    // --- Rewarded videos
    bool isRewardedVideoLoaded() const;
    // characterinfo: the entry of a character-progress reward, none for the other kinds.
    void RewardBasedVideo(int indx, const characterInfo* characterinfo);
    void shakelockpanel();

    // --- Banner events
    void HandleAdLoaded(BannerView& sender);
    void HandleAdFailedToLoad(BannerView& sender, const std::string& message);
    void HandleAdOpened(BannerView& sender);
    void HandleAdClosed(BannerView& sender);
    void HandleAdLeftApplication(BannerView& sender);
    // --- Interstitial events
    void HandleInterstitialLoaded(InterstitialAd& sender);
    void HandleInterstitialFailedToLoad(InterstitialAd& sender, const std::string& message);
    void HandleInterstitialOpened(InterstitialAd& sender);
    void HandleInterstitialClosed(InterstitialAd& sender);
    void HandleInterstitialLeftApplication(InterstitialAd& sender);
    // --- Rewarded-video events
    void HandleRewardBasedVideoLoaded(RewardedVideo& sender);
    void HandleRewardBasedVideoFailedToLoad(RewardedVideo& sender, const std::string& message);
    void HandleRewardBasedVideoOpened(RewardedVideo& sender);
    void HandleRewardBasedVideoStarted(RewardedVideo& sender);
    void HandleRewardBasedVideoRewarded(RewardedVideo& sender, const AdReward& reward);
    void HandleRewardBasedVideoClosed(RewardedVideo& sender);
    void HandleRewardBasedVideoLeftApplication(RewardedVideo& sender);

private:
    AdRequest CreateAdRequest();
    void InitRewardedVideo();
    void showInterstitialOperation() { ShowInterstitial(); }
    void grant();

    // A shown video owes at most one reward: set when it is shown, spent by the first rewarded
    // event. A close leaves it alone, so a reward the network reports after the close still counts.
    bool rewardPending_ = false;
};

} // namespace throng
