#pragma once
// The ad SDK the game talks to: a request builder, a banner, interstitials and the one shared
// rewarded video. Each placement loads and shows through the ad network behind the SDK, which
// answers with events; every event reaches its handlers on the main thread, through the world's
// queue at the start of a frame. Handlers belong to a component and end with it.

#include "platform/core/component.h"
#include "platform/core/service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace throng {

class World;
class AdNetwork;

// What one load asks of the network: who is asking (test devices), about what, and for whom.
struct AdRequest {
    std::vector<std::string> testDevices;
    std::vector<std::string> keywords;
    std::optional<bool> childDirected; // unset: the request does not say
    std::vector<std::pair<std::string, std::string>> extras;

    // The value of an extra, or none.
    const std::string* extra(std::string_view key) const;
};

// Builds requests; every request built is kept by the network so tests can read it back.
class AdRequestBuilder {
public:
    explicit AdRequestBuilder(AdNetwork& network) : network_(network) {}
    AdRequestBuilder& addTestDevice(std::string id);
    AdRequestBuilder& addKeyword(std::string keyword);
    AdRequestBuilder& tagForChildDirectedTreatment(bool directed);
    AdRequestBuilder& addExtra(std::string key, std::string value);
    AdRequest build();

private:
    AdNetwork& network_;
    AdRequest request_;
};

// What a watched rewarded video is worth, as the network tells it.
struct AdReward {
    std::string type;
    double amount = 0;
};

// A list of handlers for one event. A handler ends with the component that attached it.
template <class... Args>
class AdEvent {
public:
    void attach(Component& owner, std::function<void(Args...)> handler) {
        handlers_.push_back({Ref<Component>(&owner), std::move(handler)});
    }
    void emit(Args... args) const {
        // A handler may attach more; those hear the next event.
        const auto handlers = handlers_;
        for (const auto& h : handlers)
            if (h.owner) h.call(args...);
    }
    std::size_t size() const { return handlers_.size(); }

private:
    struct Handler {
        Ref<Component> owner;
        std::function<void(Args...)> call;
    };
    std::vector<Handler> handlers_;
};

enum class AdFormat { Banner, Interstitial, RewardedVideo };

// Where a placement stands: a load is asked for, answered, then a show uses the ad up.
enum class AdState { Empty, Loading, Loaded, Failed, Showing };

const char* adFormatName(AdFormat format);

// What the three placements share. The network changes the state as it answers.
class AdPlacement : public std::enable_shared_from_this<AdPlacement> {
public:
    AdPlacement(AdNetwork& network, AdFormat format, std::string unitId)
        : network_(network), format_(format), unitId_(std::move(unitId)) {}
    virtual ~AdPlacement() = default;
    AdPlacement(const AdPlacement&) = delete;
    AdPlacement& operator=(const AdPlacement&) = delete;

    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    AdState state() const { return state_; }
    bool isLoaded() const { return state_ == AdState::Loaded; }

protected:
    friend class AdNetwork;
    void startLoad(const AdRequest& request);
    void startShow();

    // The network's answers, raised as this placement's own events.
    virtual void raiseLoaded() = 0;
    virtual void raiseFailedToLoad(const std::string& message) = 0;
    virtual void raiseOpening() = 0;
    virtual void raiseStarted() {}
    virtual void raiseRewarded(const AdReward&) {}
    virtual void raiseClosed() = 0;
    virtual void raiseLeftApplication() = 0;

    AdNetwork& network_;
    AdFormat format_;
    std::string unitId_;
    AdState state_ = AdState::Empty;
    std::uint64_t loadNumber_ = 0; // answers to an older load are dropped
};

// A strip as wide as the screen at its bottom edge; shown and hidden on request.
class BannerView : public AdPlacement {
public:
    BannerView(AdNetwork& network, std::string unitId)
        : AdPlacement(network, AdFormat::Banner, std::move(unitId)) {}
    AdEvent<BannerView&> loaded;
    AdEvent<BannerView&, const std::string&> failedToLoad;
    AdEvent<BannerView&> opening;
    AdEvent<BannerView&> closed;
    AdEvent<BannerView&> leftApplication;

    void load(const AdRequest& request) { startLoad(request); }
    void show() { visible_ = true; }
    void hide() { visible_ = false; }
    // On screen: asked to show and holding an ad.
    bool onScreen() const { return visible_ && state_ == AdState::Loaded; }
    bool visible() const { return visible_; }

private:
    void raiseLoaded() override { loaded.emit(*this); }
    void raiseFailedToLoad(const std::string& m) override { failedToLoad.emit(*this, m); }
    void raiseOpening() override { opening.emit(*this); }
    void raiseClosed() override { closed.emit(*this); }
    void raiseLeftApplication() override { leftApplication.emit(*this); }
    bool visible_ = false;
};

// A full-screen ad; each object loads and shows once.
class InterstitialAd : public AdPlacement {
public:
    InterstitialAd(AdNetwork& network, std::string unitId)
        : AdPlacement(network, AdFormat::Interstitial, std::move(unitId)) {}
    AdEvent<InterstitialAd&> loaded;
    AdEvent<InterstitialAd&, const std::string&> failedToLoad;
    AdEvent<InterstitialAd&> opening;
    AdEvent<InterstitialAd&> closed;
    AdEvent<InterstitialAd&> leftApplication;

    void load(const AdRequest& request) { startLoad(request); }
    void show() { startShow(); }

private:
    void raiseLoaded() override { loaded.emit(*this); }
    void raiseFailedToLoad(const std::string& m) override { failedToLoad.emit(*this, m); }
    void raiseOpening() override { opening.emit(*this); }
    void raiseClosed() override { closed.emit(*this); }
    void raiseLeftApplication() override { leftApplication.emit(*this); }
};

// The one rewarded video of the whole run: loaded for an ad unit, shown, loaded again.
class RewardedVideo : public AdPlacement {
public:
    explicit RewardedVideo(AdNetwork& network) : AdPlacement(network, AdFormat::RewardedVideo, {}) {}
    AdEvent<RewardedVideo&> loaded;
    AdEvent<RewardedVideo&, const std::string&> failedToLoad;
    AdEvent<RewardedVideo&> opening;
    AdEvent<RewardedVideo&> started;
    AdEvent<RewardedVideo&, const AdReward&> rewarded;
    AdEvent<RewardedVideo&> closed;
    AdEvent<RewardedVideo&> leftApplication;

    void load(const AdRequest& request, std::string unitId) {
        unitId_ = std::move(unitId);
        startLoad(request);
    }
    void show() { startShow(); }

private:
    void raiseLoaded() override { loaded.emit(*this); }
    void raiseFailedToLoad(const std::string& m) override { failedToLoad.emit(*this, m); }
    void raiseOpening() override { opening.emit(*this); }
    void raiseStarted() override { started.emit(*this); }
    void raiseRewarded(const AdReward& r) override { rewarded.emit(*this, r); }
    void raiseClosed() override { closed.emit(*this); }
    void raiseLeftApplication() override { leftApplication.emit(*this); }
};

// The network behind the SDK: makes the placements and answers their loads and shows. A world
// carries one as a service (adNetworkOf).
class AdNetwork : public Service {
public:
    AdNetwork();
    ~AdNetwork() override;

    AdRequestBuilder newRequest() { return AdRequestBuilder(*this); }
    std::shared_ptr<BannerView> createBanner(std::string unitId);
    std::shared_ptr<InterstitialAd> createInterstitial(std::string unitId);
    // The same object every time.
    RewardedVideo& rewardedVideo() { return *rewardedVideo_; }

    // Every request built so far, oldest first.
    const std::vector<AdRequest>& builtRequests() const { return builtRequests_; }

    // The banner the game created last, if it is still held.
    std::shared_ptr<BannerView> banner() const { return banner_.lock(); }

protected:
    friend class AdPlacement;
    friend class AdRequestBuilder;
    // A load has begun (the placement is Loading under this load number); answer it later.
    virtual void beginLoad(AdPlacement& placement, const AdRequest& request, std::uint64_t loadNumber) = 0;
    // A loaded full-screen placement is now Showing.
    virtual void beginShow(AdPlacement& placement) = 0;

    // For networks: the answers, applied to the placement and raised as its events. An answer
    // to a load that a newer load replaced is dropped.
    static void answerLoad(AdPlacement& placement, std::uint64_t loadNumber, bool filled,
                           const std::string& message);
    static void answerOpening(AdPlacement& placement);
    static void answerStarted(AdPlacement& placement);
    static void answerRewarded(AdPlacement& placement, const AdReward& reward);
    static void answerClosed(AdPlacement& placement);

private:
    std::vector<AdRequest> builtRequests_;
    std::shared_ptr<RewardedVideo> rewardedVideo_;
    std::weak_ptr<BannerView> banner_;
};

// The world's ad network; the test network when none was added.
AdNetwork& adNetworkOf(World& world);

} // namespace throng
