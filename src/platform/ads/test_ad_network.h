#pragma once
// The test ad network: ads that exist only on this machine, so every path of the game's ad code
// runs in tests, headless runs and the desktop window. A load answers after a delay, filled or
// failed by the fill rate; a shown full-screen ad stays up until the player closes it (the
// desktop's overlay) or until its scripted outcome plays out (headless). While one is up the
// network holds the world's frames (`hold`): the game's time stands still.

#include "platform/ads/ad_sdk.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace throng {

// How a shown full-screen ad ends when nobody watches a screen (headless runs).
enum class AdShowOutcome {
    Watched,    // plays to its end; a rewarded video earns its reward first
    ClosedEarly // closed after closeEarlyAfter seconds, before any reward
};

// What the world's frames do while a full-screen ad is up.
enum class AdHold {
    None,        // the game runs on under the ad; whoever steps the world plays the ad itself
    UntilClosed, // the game waits; the ad's time passes until the player closes it (a window)
    ByOutcome,   // the game waits; the ad ends as `outcome` says (nobody watches a screen)
};

struct TestAdSettings {
    double loadDelay = 1.0;  // s of unscaled game time from a load to its answer
    double fillRate = 1.0;   // share of loads that fill, 0..1; the others fail with failureMessage
    bool answerLoads = true; // false: loads never answer, as a network that does not reply
    std::string failureMessage = "no test ad to fill this request";
    AdShowOutcome outcome = AdShowOutcome::Watched;
    double videoSeconds = 5;         // a rewarded video earns its reward after this long
    double interstitialClosable = 2; // s before an interstitial can be closed
    double closeEarlyAfter = 1;      // ClosedEarly: s before the close
    AdReward reward{"test coins", 10};
    AdHold hold = AdHold::None;
};

// The full-screen ad now up, as a front end draws it.
struct ShownAd {
    AdFormat format = AdFormat::Interstitial;
    std::string unitId;
    double seconds = 0;        // how long it has been up
    bool rewardEarned = false; // a rewarded video played to its end
    bool closable = false;     // the player may close it now
    double secondsLeft = 0;    // of the video; 0 for an interstitial
};

class TestAdNetwork : public AdNetwork {
public:
    explicit TestAdNetwork(World& world, TestAdSettings settings = {});

    TestAdSettings settings;

    // Answers loads whose delay has run out; first in the frame, before input.
    void frameStart(World& world) override;
    int order() const override { return -1000; }
    // A shown full-screen ad holds the game unless `settings.hold` is None.
    bool holdsGame() const override { return showing_.has_value() && settings.hold != AdHold::None; }
    void heldFrame(World& world, double frameSeconds) override;

    // --- The full-screen ad now up
    std::optional<ShownAd> shown() const;
    bool fullScreenAdUp() const { return showing_.has_value(); }
    // Time passes for the ad (not for the game); a rewarded video earns its reward at its end.
    void advanceShown(double seconds);
    // advanceShown, then the scripted outcome: the ad closes when its outcome says.
    void playShown(double seconds);
    // The player leaves the ad; refused (false) while an interstitial is not closable yet.
    bool closeShown();

    // Loads asked for and not answered yet.
    std::size_t pendingLoads() const { return pending_.size(); }

protected:
    void beginLoad(AdPlacement& placement, const AdRequest& request, std::uint64_t loadNumber) override;
    void beginShow(AdPlacement& placement) override;

private:
    struct PendingLoad {
        std::weak_ptr<AdPlacement> placement;
        std::uint64_t loadNumber = 0;
        std::int64_t due = 0; // unscaled nanoseconds
        bool filled = true;
    };
    struct Showing {
        std::weak_ptr<AdPlacement> placement;
        AdFormat format;
        std::string unitId;
        double seconds = 0;
        bool rewardEarned = false;
    };

    // Queues an event for the start of the next frame; dropped if the placement is gone by then.
    void deliver(const std::weak_ptr<AdPlacement>& placement, std::function<void(AdPlacement&)> event);
    double closableAfter(const Showing& s) const;

    World& world_;
    std::vector<PendingLoad> pending_;
    std::optional<Showing> showing_;
    // Its own generator: drawing fills must not move the game's numbers.
    std::mt19937 fills_{20261225u};
};

// Adds the test network to a world that has no ad network yet and returns it; the world's
// network when it already is the test network; none when another network is there.
TestAdNetwork* installTestAdNetwork(World& world, TestAdSettings settings = {});

} // namespace throng
