#pragma once
// The test ad network's ads in the window: a full-screen interstitial marked as a test ad with a
// close control that wakes after 2 s, a rewarded video's countdown with its progress bar and the
// reward it earns, and the banner strip at the bottom. Drawn over everything, in logical pixels
// of the whole window; the game's screen ends above the banner, so the strip covers no control.

#include "platform/ads/test_ad_network.h"

#include <glm/glm.hpp>

namespace throng {

class AdOverlay {
public:
    // Height of the banner strip, logical pixels (the window is 720 wide).
    static constexpr float kBannerHeight = 100;

    // Draws the ad now up and the banner, over the frame's other drawing. windowSize: the whole
    // window in logical pixels, banner included.
    void paint(const TestAdNetwork& network, glm::vec2 windowSize) const;

    // A press released at this point of the window (logical pixels from the top left) while a
    // full-screen ad is up: closes it when it lands on the close control and the ad may close.
    bool release(TestAdNetwork& network, glm::vec2 windowPoint, glm::vec2 windowSize) const;

    // Where the close control sits, logical pixels from the window's top left (min, max).
    static std::pair<glm::vec2, glm::vec2> closeControl(glm::vec2 windowSize);
};

} // namespace throng
