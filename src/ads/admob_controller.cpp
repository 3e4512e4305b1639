/*
 * Runs the banner, the interstitial and the rewarded video, and turns a watched video into a
 * reward in the game. onCreate repairs the configured ids and may show a banner; onStart then
 * requests the other two placements, and closing either of those requests its next ad.
 * RewardBasedVideo records which reward is wanted before showing the video, and the network's
 * reward event later leads to grant, which reads that record. The remaining ad events are only
 * logged.
 */
#include "ads/admob_controller.h"

#include "ads/ad_settings.h"
#include "match/game_managers.h"
#include "online/core.h"
#include "platform/core/codecs.h"
#include "platform/prefs/prefs.h"
#include "progression/characters_holder.h"

#include <cctype>
#include <sstream>
#include <tuple>

namespace throng {

namespace {

// The statistic a character-progress reward raises, by the character's unlock rule. Characters
// unlocked by recruits plus takeovers get the reward on the recruits.
const char* rewardedStatistic(characterInfo::opentyp kind) {
    // A kind outside these cases yields null, which grant takes as no statistic to raise.
    switch (kind) {
    case characterInfo::opentyp::GAMES:
        return "games";
    case characterInfo::opentyp::TOMYGROUP:
        return "tome";
    case characterInfo::opentyp::KILLS:
        return "kills";
    case characterInfo::opentyp::TOMEANOTHER:
        return "tomeanother";
    }
    return nullptr;
}

// Lower-case digits are refused as well, so an id in that form is replaced by the default in
// onCreate.
bool isTestDeviceId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
    return true;
}

} // namespace

void AdmobController::onCreate() {
    world().setSingleInstance(instance, this);
    world().app.requestResolution(720, 1280, true);

    // A freshly constructed controller serves as the source of the default ids, so the fallbacks
    // cannot drift from the values the class itself starts with.
    const AdmobController defaults;
    if (!isTestDeviceId(testDevice)) {
        log().error(object().path() + ": AdmobController.testDevice \"" + testDevice +
                    "\" is not 32 upper-case hexadecimal digits; using " + defaults.testDevice);
        testDevice = defaults.testDevice;
    }
    // The tuples hold pointers to the members, so the assignment at the end changes this
    // controller. An id is replaced only when empty; its form is not checked.
    for (auto [field, name, fallback] : {std::tuple{&in_banner, "in_banner", &defaults.in_banner},
                                         std::tuple{&video_banner, "video_banner", &defaults.video_banner},
                                         std::tuple{&banner, "banner", &defaults.banner}})
        if (field->empty()) {
            log().error(object().path() + ": AdmobController." + name + " names no ad unit; using " +
                        *fallback);
            *field = *fallback;
        }
    // Before the second steps ask for the interstitial and the video, as a banner asked for at
    // load would be.
    if (const AdSettings* settings = world().findService<AdSettings>(); settings && settings->banner) {
        // The ids above must be repaired by now, because the request uses them. The request also
        // has to precede the show, which does nothing while there is no banner view.
        RequestBanner();
        ShowBanner();
    }
}

void AdmobController::onStart() {
    log().info("startt");
    RequestInterstitial();
    // This has to run before the video request, which finds no video object otherwise, logs an
    // error and loads nothing.
    InitRewardedVideo();
    RequestRewardBasedVideo();
}

// Builds a new request for each load, so the three placements share the same test device, keyword
// and extras. It reads testDevice, which onCreate has checked before the first request.
AdRequest AdmobController::CreateAdRequest() {
    return adNetworkOf(world())
        .newRequest()
        .addTestDevice(testDevice)
        .addKeyword("game")
        .tagForChildDirectedTreatment(false)
        .addExtra("color_bg", "9B30FF")
        .build();
}

// The network hands out a reference to its video object, which is kept as a plain pointer and
// reused for each load. The handlers are therefore attached once here, unlike those of the
// interstitial and banner, whose requests create a new object each time.
void AdmobController::InitRewardedVideo() {
    RewardedVideo& video = adNetworkOf(world()).rewardedVideo();
    rewardBasedVideo = &video;
    using V = RewardedVideo&;
    video.loaded.attach(*this, [this](V s) { HandleRewardBasedVideoLoaded(s); });
    video.failedToLoad.attach(
        *this, [this](V s, const std::string& m) { HandleRewardBasedVideoFailedToLoad(s, m); });
    video.opening.attach(*this, [this](V s) { HandleRewardBasedVideoOpened(s); });
    video.started.attach(*this, [this](V s) { HandleRewardBasedVideoStarted(s); });
    video.rewarded.attach(*this, [this](V s, const AdReward& r) { HandleRewardBasedVideoRewarded(s, r); });
    video.closed.attach(*this, [this](V s) { HandleRewardBasedVideoClosed(s); });
    video.leftApplication.attach(*this, [this](V s) { HandleRewardBasedVideoLeftApplication(s); });
}

// --- Placements

void AdmobController::RequestInterstitial() {
    // Replaces the ad held so far, so ShowInterstitial reports false until the new one has loaded.
    interstitial = adNetworkOf(world()).createInterstitial(in_banner);
    using I = InterstitialAd&;
    interstitial->loaded.attach(*this, [this](I s) { HandleInterstitialLoaded(s); });
    interstitial->failedToLoad.attach(
        *this, [this](I s, const std::string& m) { HandleInterstitialFailedToLoad(s, m); });
    interstitial->opening.attach(*this, [this](I s) { HandleInterstitialOpened(s); });
    interstitial->closed.attach(*this, [this](I s) { HandleInterstitialClosed(s); });
    interstitial->leftApplication.attach(*this, [this](I s) { HandleInterstitialLeftApplication(s); });
    // Loading comes after the handlers are attached, so that an event raised during the call is
    // not missed.
    interstitial->load(CreateAdRequest());
}

void AdmobController::RequestRewardBasedVideo() {
    // Stays unset until InitRewardedVideo has run, and this method is also open to scenes, which
    // may call it at another time.
    if (!rewardBasedVideo) {
        log().error("admob error");
        return;
    }
    rewardBasedVideo->load(CreateAdRequest(), video_banner);
}

// Creates a new view and starts loading it, but leaves showing it to ShowBanner. As with the
// interstitial, the handlers are in place before the load begins.
void AdmobController::RequestBanner() {
    bannerView = adNetworkOf(world()).createBanner(banner);
    using B = BannerView&;
    bannerView->loaded.attach(*this, [this](B s) { HandleAdLoaded(s); });
    bannerView->failedToLoad.attach(*this, [this](B s, const std::string& m) { HandleAdFailedToLoad(s, m); });
    bannerView->opening.attach(*this, [this](B s) { HandleAdOpened(s); });
    bannerView->closed.attach(*this, [this](B s) { HandleAdClosed(s); });
    bannerView->leftApplication.attach(*this, [this](B s) { HandleAdLeftApplication(s); });
    bannerView->load(CreateAdRequest());
}

// Tells the caller whether an ad was shown. When none is ready it returns at once and does not
// start a request.
bool AdmobController::ShowInterstitial() {
    if (interstitial && interstitial->isLoaded()) {
        interstitial->show();
        return true;
    }
    log().info("showintersitial");
    return false;
}

// Shows an ad the caller holds, which need not be the controller's current one. A null or unloaded
// ad is skipped silently.
void AdmobController::ShowInterstitial(const std::shared_ptr<InterstitialAd>& ad) {
    if (ad && ad->isLoaded()) ad->show();
}

void AdmobController::ShowBanner() {
    if (bannerView) bannerView->show();
}

void AdmobController::HideBanner() {
    if (bannerView) bannerView->hide();
}

// --- Rewarded videos

bool AdmobController::isRewardedVideoLoaded() const {
    return rewardBasedVideo && rewardBasedVideo->isLoaded();
}

// Remembers the reward until the video's event arrives, which may be long after this call. The
// character is copied because the caller's object might be gone by then; null suits rewards that
// concern no character.
void AdmobController::RewardBasedVideo(int indx, const characterInfo* characterinfo) {
    helpindex = indx;
    chinfo = characterinfo ? std::optional<characterInfo>(*characterinfo) : std::nullopt;
    if (isRewardedVideoLoaded()) {
        // Set before showing, so a reward event raised from within the call already counts.
        rewardPending_ = true;
        rewardBasedVideo->show();
    } else {
        log().info("Reward based video ad is not ready yet");
    }
}

// Looks the catalogue up on each call, since it runs from a timer and the panel may have been
// closed in the meantime.
void AdmobController::shakelockpanel() {
    if (charactersHolder* catalogue = charactersHolder::Instance.get()) catalogue->shakeLockPanel();
}

// Gives the reward chosen by the last RewardBasedVideo call. Each target is looked up now and
// skipped if absent, and an index without a case gives nothing.
void AdmobController::grant() {
    switch (helpindex) {
    case kCharacterProgress: {
        if (chinfo)
            if (const char* key = rewardedStatistic(chinfo->openType)) {
                // Adds to the stored value, with a missing one counting as 0: 12 games and a
                // reward of 5 make 17.
                Prefs& prefs = preferencesOf(world());
                prefs.setInt(key, prefs.getInt(key, 0) + chinfo->addCoinForAd);
            }
        // The panel reload and the save follow the change to the preferences, so both run with the
        // raised statistic in place.
        if (charactersHolder* catalogue = charactersHolder::Instance.get())
            catalogue->reloadCharactersPanel();
        if (Core* backend = Core::Instance.get()) backend->saveVals();
        // Schedules three separate calls, one, two and three seconds from now. They are made by
        // name, which must match the operation registered in describe.
        for (double seconds : {1.0, 2.0, 3.0})
            invoke("shakelockpanel", seconds);
        break;
    }
    case kExtraFollowers:
        if (GameManagers* gm = GameManagers::GM.get()) gm->add4Ad();
        break;
    case kExtraBomb:
        if (GameManagers* gm = GameManagers::GM.get()) gm->addBomb();
        break;
    default:
        break;
    }
}

// --- Banner events

void AdmobController::HandleAdLoaded(BannerView&) {
    log().info("HandleAdLoaded event received.");
}

// The failure is only logged; another attempt needs a new call to RequestBanner.
void AdmobController::HandleAdFailedToLoad(BannerView&, const std::string& message) {
    log().info("HandleFailedToReceiveAd event received with message: " + message);
}

void AdmobController::HandleAdOpened(BannerView&) {
    log().info("HandleAdOpened event received");
}

void AdmobController::HandleAdClosed(BannerView&) {
    log().info("HandleAdClosed event received");
}

void AdmobController::HandleAdLeftApplication(BannerView&) {
    log().info("HandleAdLeftApplication event received");
}

// --- Interstitial events

void AdmobController::HandleInterstitialLoaded(InterstitialAd&) {
    log().info("HandleInterstitialLoaded event received.");
}

void AdmobController::HandleInterstitialFailedToLoad(InterstitialAd&, const std::string& message) {
    log().info("HandleInterstitialFailedToLoad event received with message: " + message);
}

void AdmobController::HandleInterstitialOpened(InterstitialAd&) {
    log().info("HandleInterstitialOpened event received");
}

void AdmobController::HandleInterstitialClosed(InterstitialAd&) {
    log().info("HandleInterstitialClosed event received");
    // An interstitial can be shown only once, so the next one starts loading as soon as this one
    // is dismissed.
    RequestInterstitial();
}

void AdmobController::HandleInterstitialLeftApplication(InterstitialAd&) {
    log().info("HandleInterstitialLeftApplication event received");
}

// --- Rewarded-video events

void AdmobController::HandleRewardBasedVideoLoaded(RewardedVideo&) {
    log().info("HandleRewardBasedVideoLoaded event received");
}

void AdmobController::HandleRewardBasedVideoFailedToLoad(RewardedVideo&, const std::string& message) {
    log().info("HandleRewardBasedVideoFailedToLoad event received with message: " + message);
}

void AdmobController::HandleRewardBasedVideoOpened(RewardedVideo&) {
    log().info("HandleRewardBasedVideoOpened event received");
}

void AdmobController::HandleRewardBasedVideoStarted(RewardedVideo&) {
    log().info("HandleRewardBasedVideoStarted event received");
}

void AdmobController::HandleRewardBasedVideoRewarded(RewardedVideo&, const AdReward& reward) {
    std::ostringstream amount; // 10, or 2.5: no trailing zeros
    amount << reward.amount;
    log().info("HandleRewardBasedVideoRewarded event received for " + amount.str() + " " + reward.type);
    // One reward per shown video, whatever the network repeats.
    if (!rewardPending_) return;
    // Cleared before granting, so a repeated event finds nothing pending, even one that arrives
    // while grant is still running.
    rewardPending_ = false;
    grant();
}

void AdmobController::HandleRewardBasedVideoClosed(RewardedVideo&) {
    // Loads the next video right away. The pending reward is left alone, so a reward event that
    // comes after the close is still honoured.
    RequestRewardBasedVideo();
    log().info("HandleRewardBasedVideoClosed event received");
}

void AdmobController::HandleRewardBasedVideoLeftApplication(RewardedVideo&) {
    log().info("HandleRewardBasedVideoLeftApplication event received");
}

// Registers members under the strings by which scenes and timed calls refer to them, so changing a
// string breaks whatever uses the old one. ShowInterstitial is overloaded, and its operation goes
// through a separate method with a single signature.
void AdmobController::describe(KindBuilder<AdmobController>& k) {
    k.field("in_banner", &AdmobController::in_banner);
    k.field("video_banner", &AdmobController::video_banner);
    k.field("banner", &AdmobController::banner);
    k.field("testDevice", &AdmobController::testDevice);
    k.state("helpindex", &AdmobController::helpindex);
    k.state("rewardPending", &AdmobController::rewardPending_);

    // Timed calls
    k.operation("shakelockpanel", &AdmobController::shakelockpanel);
    // Screen controls a scene may bind
    k.operation("ShowInterstitial", &AdmobController::showInterstitialOperation);
    k.operation("RequestInterstitial", &AdmobController::RequestInterstitial);
    k.operation("RequestRewardBasedVideo", &AdmobController::RequestRewardBasedVideo);
    k.operation("RequestBanner", &AdmobController::RequestBanner);
    k.operation("ShowBanner", &AdmobController::ShowBanner);
    k.operation("HideBanner", &AdmobController::HideBanner);
}

} // namespace throng
