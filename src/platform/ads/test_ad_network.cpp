/*
 * Plays the part of an ad network inside the process, with a queue of pending loads and at most
 * one shown ad. beginLoad settles a load's result and queues it, and frameStart hands it out once
 * its time has come. beginShow fills showing_, advanceShown moves its clock and earns the reward,
 * and closeShown empties it again. Every answer to a placement goes through deliver, which posts
 * it to the world instead of calling the placement on the spot.
 */
#include "platform/ads/test_ad_network.h"

#include "platform/core/world.h"

#include <algorithm>

namespace throng {

TestAdNetwork::TestAdNetwork(World& world, TestAdSettings s) : settings(std::move(s)), world_(world) {}

// The result and the due time are fixed here, so later changes to fillRate or loadDelay leave
// queued loads alone. Only failureMessage is read when the answer goes out.
void TestAdNetwork::beginLoad(AdPlacement& placement, const AdRequest&, std::uint64_t loadNumber) {
    if (!settings.answerLoads) return;
    const double fillRate = std::clamp(settings.fillRate, 0.0, 1.0);
    // Rates of 0 and 1 are settled without a draw and leave the generator where it was. At 0.25 a
    // load fills when its draw from [0, 1) is below 0.25.
    const bool filled =
        fillRate >= 1 || (fillRate > 0 && std::uniform_real_distribution<double>(0, 1)(fills_) < fillRate);
    const std::int64_t due = Time::toNanoseconds(world_.time.unscaledTime()) +
                             Time::toNanoseconds(std::max(0.0, settings.loadDelay));
    pending_.push_back({placement.weak_from_this(), loadNumber, due, filled});
}

void TestAdNetwork::frameStart(World& world) {
    const std::int64_t now = Time::toNanoseconds(world.time.unscaledTime());
    // Answers leave in the order the loads were asked for.
    auto due = std::stable_partition(pending_.begin(), pending_.end(),
                                     [&](const PendingLoad& p) { return p.due > now + Time::tolerance; });
    // The partition put loads still waiting in front and due ones behind, so this loop and the
    // single erase after it cover the same range.
    for (auto it = due; it != pending_.end(); ++it) {
        const PendingLoad load = *it;
        const std::string message = settings.failureMessage;
        deliver(load.placement, [load, message](AdPlacement& p) {
            AdNetwork::answerLoad(p, load.loadNumber, load.filled, message);
        });
    }
    pending_.erase(due, pending_.end());
}

void TestAdNetwork::heldFrame(World&, double frameSeconds) {
    if (settings.hold == AdHold::ByOutcome)
        playShown(frameSeconds);
    else
        advanceShown(frameSeconds);
}

void TestAdNetwork::beginShow(AdPlacement& placement) {
    // One full-screen ad at a time: a second show while one is up closes at once.
    if (showing_) {
        // The refused placement hears a close without an opening, and the ad already up keeps its
        // clock and its reward state.
        deliver(placement.weak_from_this(), [](AdPlacement& p) { AdNetwork::answerClosed(p); });
        return;
    }
    showing_ = Showing{placement.weak_from_this(), placement.format(), placement.unitId()};
    deliver(showing_->placement, [](AdPlacement& p) { AdNetwork::answerOpening(p); });
    if (placement.format() == AdFormat::RewardedVideo)
        deliver(showing_->placement, [](AdPlacement& p) { AdNetwork::answerStarted(p); });
}

double TestAdNetwork::closableAfter(const Showing& s) const {
    // A rewarded video has no minimum time: it can be closed from its first moment, which forfeits
    // a reward not yet earned.
    return s.format == AdFormat::Interstitial ? settings.interstitialClosable : 0;
}

std::optional<ShownAd> TestAdNetwork::shown() const {
    if (!showing_) return std::nullopt;
    ShownAd ad;
    ad.format = showing_->format;
    ad.unitId = showing_->unitId;
    ad.seconds = showing_->seconds;
    ad.rewardEarned = showing_->rewardEarned;
    ad.closable = showing_->seconds >= closableAfter(*showing_);
    if (ad.format == AdFormat::RewardedVideo)
        ad.secondsLeft = std::max(0.0, settings.videoSeconds - ad.seconds);
    return ad;
}

void TestAdNetwork::advanceShown(double seconds) {
    if (!showing_) return;
    // Negative time counts as zero, so the clock cannot run back. With videoSeconds 5 and steps of
    // 2 s it reads 2, 4, 6, and the reward goes out on the third step.
    showing_->seconds += std::max(0.0, seconds);
    // The reward goes out once per show, however long the video stays up after its end.
    if (showing_->format == AdFormat::RewardedVideo && !showing_->rewardEarned &&
        showing_->seconds >= settings.videoSeconds) {
        showing_->rewardEarned = true;
        const AdReward reward = settings.reward;
        deliver(showing_->placement, [reward](AdPlacement& p) { AdNetwork::answerRewarded(p, reward); });
    }
}

void TestAdNetwork::playShown(double seconds) {
    if (!showing_) return;
    advanceShown(seconds);
    if (!showing_) return;
    const bool video = showing_->format == AdFormat::RewardedVideo;
    // With the default settings a watched video is due to close at 5 s and a watched interstitial
    // at 2 s. ClosedEarly gives a video max(1, 0) = 1 s but an interstitial max(1, 2) = 2 s,
    // because closeShown would refuse anything sooner.
    const double closeAt = settings.outcome == AdShowOutcome::ClosedEarly
                               ? std::max(settings.closeEarlyAfter, closableAfter(*showing_))
                           : video ? settings.videoSeconds
                                   : closableAfter(*showing_);
    // Closed early means before the reward: the close wins when both fall on one frame.
    if (settings.outcome == AdShowOutcome::ClosedEarly && video && showing_->rewardEarned) return;
    if (showing_->seconds >= closeAt) closeShown();
}

bool TestAdNetwork::closeShown() {
    if (!showing_) return false;
    if (showing_->seconds < closableAfter(*showing_)) return false;
    // The close is posted before the reset because the placement is read from showing_. Once
    // reset, a new show is accepted even though this close may still be queued.
    deliver(showing_->placement, [](AdPlacement& p) { AdNetwork::answerClosed(p); });
    showing_.reset();
    return true;
}

void TestAdNetwork::deliver(const std::weak_ptr<AdPlacement>& placement,
                            std::function<void(AdPlacement&)> event) {
    world_.post([placement, event = std::move(event)] {
        // The locked pointer keeps the placement alive while its event runs.
        if (std::shared_ptr<AdPlacement> p = placement.lock()) event(*p);
    });
}

TestAdNetwork* installTestAdNetwork(World& world, TestAdSettings settings) {
    // Installing twice only swaps the settings: queued loads and a shown ad stay. The cast gives
    // null for another kind of network, which is left untouched.
    if (AdNetwork* attached = world.findService<AdNetwork>()) {
        auto* test = dynamic_cast<TestAdNetwork*>(attached);
        if (test) test->settings = std::move(settings);
        return test;
    }
    auto& added = world.addService<AdNetwork>(std::make_unique<TestAdNetwork>(world, std::move(settings)));
    return static_cast<TestAdNetwork*>(&added);
}

} // namespace throng
