/*
 * Carries ad loads and shows between the game and whichever network stands behind the SDK. A
 * placement moves its own state to Loading or Showing and hands over to the network, whose later
 * answers come back through the answer functions, which update the state and raise the placement's
 * events. Load numbers match answers to loads, so a late answer cannot touch a newer load.
 */
#include "platform/ads/ad_sdk.h"

#include "platform/ads/test_ad_network.h"
#include "platform/core/world.h"

namespace throng {

const std::string* AdRequest::extra(std::string_view key) const {
    // addExtra appends without looking for the key, so of two extras with the same key the one
    // added first is found.
    for (const auto& [k, v] : extras)
        if (k == key) return &v;
    return nullptr;
}

AdRequestBuilder& AdRequestBuilder::addTestDevice(std::string id) {
    request_.testDevices.push_back(std::move(id));
    return *this;
}

AdRequestBuilder& AdRequestBuilder::addKeyword(std::string keyword) {
    request_.keywords.push_back(std::move(keyword));
    return *this;
}

AdRequestBuilder& AdRequestBuilder::tagForChildDirectedTreatment(bool directed) {
    request_.childDirected = directed;
    return *this;
}

AdRequestBuilder& AdRequestBuilder::addExtra(std::string key, std::string value) {
    request_.extras.emplace_back(std::move(key), std::move(value));
    return *this;
}

AdRequest AdRequestBuilder::build() {
    network_.builtRequests_.push_back(request_);
    return request_;
}

const char* adFormatName(AdFormat format) {
    switch (format) {
    case AdFormat::Banner:
        return "banner";
    case AdFormat::Interstitial:
        return "interstitial";
    case AdFormat::RewardedVideo:
        return "rewarded video";
    }
    return "ad";
}

void AdPlacement::startLoad(const AdRequest& request) {
    // A showing ad is used up by its show; its next load starts once it has closed.
    if (state_ == AdState::Showing) return;
    // State and number are set before the network is called, so even an immediate answer passes
    // the checks in answerLoad.
    state_ = AdState::Loading;
    network_.beginLoad(*this, request, ++loadNumber_);
}

void AdPlacement::startShow() {
    if (state_ != AdState::Loaded || format_ == AdFormat::Banner) return;
    state_ = AdState::Showing;
    network_.beginShow(*this);
}

AdNetwork::AdNetwork() : rewardedVideo_(std::make_shared<RewardedVideo>(*this)) {}

AdNetwork::~AdNetwork() = default;

std::shared_ptr<BannerView> AdNetwork::createBanner(std::string unitId) {
    auto banner = std::make_shared<BannerView>(*this, std::move(unitId));
    banner_ = banner;
    return banner;
}

std::shared_ptr<InterstitialAd> AdNetwork::createInterstitial(std::string unitId) {
    return std::make_shared<InterstitialAd>(*this, std::move(unitId));
}

void AdNetwork::answerLoad(AdPlacement& placement, std::uint64_t loadNumber, bool filled,
                           const std::string& message) {
    // After a second load replaces the first, an answer numbered 1 no longer matches 2 and is
    // dropped. A repeated answer to load 2 is dropped as well, since the state has left Loading.
    if (loadNumber != placement.loadNumber_ || placement.state_ != AdState::Loading) return;
    placement.state_ = filled ? AdState::Loaded : AdState::Failed;
    if (filled)
        placement.raiseLoaded();
    else
        placement.raiseFailedToLoad(message);
}

void AdNetwork::answerOpening(AdPlacement& placement) {
    placement.raiseOpening();
}

void AdNetwork::answerStarted(AdPlacement& placement) {
    placement.raiseStarted();
}

void AdNetwork::answerRewarded(AdPlacement& placement, const AdReward& reward) {
    placement.raiseRewarded(reward);
}

void AdNetwork::answerClosed(AdPlacement& placement) {
    // The show used the ad up: the placement holds nothing until it loads again.
    if (placement.state_ == AdState::Showing) placement.state_ = AdState::Empty;
    // Raised after the state change, so a handler can start the next load right here; startLoad
    // would refuse it while Showing.
    placement.raiseClosed();
}

AdNetwork& adNetworkOf(World& world) {
    if (AdNetwork* attached = world.findService<AdNetwork>()) return *attached;
    return world.addService<AdNetwork>(std::make_unique<TestAdNetwork>(world));
}

} // namespace throng
