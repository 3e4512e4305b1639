#include "app/desktop/frame_trace.h"

#include "match/game_managers.h"
#include "platform/ads/test_ad_network.h"
#include "platform/core/world.h"
#include "platform/ui/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace throng {

namespace {

// Four significant digits keep a line short and the same from run to run; whole numbers are
// written without a fraction ("timer":60), as drivers of the window match them.
TraceLine shortNumber(double value) {
    if (std::abs(value) < 5e-5) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    const double rounded = std::strtod(text, nullptr);
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15) return std::int64_t(rounded);
    return rounded;
}

} // namespace

TraceLine frameTraceLine(const World& world, std::int64_t frame) {
    TraceLine line;
    line["frame"] = frame;
    line["time"] = shortNumber(world.time.time());
    TraceLine screens = TraceLine::array();
    std::vector<Canvas*> canvases;
    world.findAll(canvases);
    for (const Canvas* canvas : canvases) {
        const SceneObject& root = canvas->object();
        if (root.parent() && root.parent()->getInParent<Canvas>()) continue;
        for (const SceneObject* screen : root.children())
            if (screen->activeInHierarchy()) screens.push_back(screen->name);
    }
    line["screens"] = std::move(screens);

    if (const GameManagers* match = world.findFirst<GameManagers>()) {
        line["match"] = {{"started", match->gameisStarted},
                         {"timer", shortNumber(match->timer)},
                         {"bombs", match->currbombcount}};
        if (const SceneObject* leader = match->players.empty() ? nullptr : match->players.front().get()) {
            const glm::vec3 p = leader->position();
            const glm::vec3 f = leader->forward();
            line["leader"] = {{"position", {shortNumber(p.x), shortNumber(p.y), shortNumber(p.z)}},
                              {"heading", shortNumber(glm::degrees(std::atan2(f.x, f.z)))}};
        }
    }
    if (const auto* ads = dynamic_cast<const TestAdNetwork*>(world.findService<AdNetwork>())) {
        if (const std::optional<ShownAd> ad = ads->shown()) {
            TraceLine shown = {{"format", adFormatName(ad->format)}, {"seconds", shortNumber(ad->seconds)}};
            if (ad->rewardEarned) shown["rewarded"] = true;
            line["ad"] = std::move(shown);
        }
        if (const auto banner = ads->banner(); banner && banner->onScreen()) line["banner"] = true;
    }
    return line;
}

} // namespace throng
