#include "app/desktop/frame_trace.h"

#include "match/match_status.h"
#include "platform/ads/test_ad_network.h"
#include "platform/core/world.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/widgets.h"
#include "presentation/point_update.h"

#include <algorithm>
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
    line["screen"] = {shortNumber(world.screen.width), shortNumber(world.screen.height)};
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

    if (const std::optional<MatchStatus> match = matchStatus(world)) {
        line["match"] = {
            {"started", match->started}, {"timer", shortNumber(match->secondsLeft)}, {"bombs", match->bombs}};
        if (const SceneObject* leader = match->playerLeader) {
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

namespace {

// Walks one screen tree as the painter draws it: active, not faded out, clipped by the lists
// above it. Crowd labels and floating texts move with the world and are left out.
void addDrawn(const SceneObject& object, const Rect& clip, TraceLine& drawn) {
    if (!object.activeInHierarchy() || effectiveAlpha(object) <= 0.002f) return;
    if (object.get<PointUpdate>() || object.get<FloatingText>()) return;
    const Rect rect = screenRectOf(object);
    const float left = std::max(rect.x, clip.x), bottom = std::max(rect.y, clip.y);
    const float right = std::min(rect.x + rect.w, clip.x + clip.w),
                top = std::min(rect.y + rect.h, clip.y + clip.h);
    if (right <= left || top <= bottom) return; // wholly clipped away: nothing of it shows
    const Text* text = object.get<Text>();
    const char* kind = object.get<Button>() || object.get<TextInput>()  ? "control"
                       : text && text->enabled() && !text->text.empty() ? "text"
                       : (object.get<Image>() && object.get<Image>()->enabled()) ||
                               (object.get<RawImage>() && object.get<RawImage>()->enabled())
                           ? "image"
                           : nullptr;
    if (kind)
        drawn.push_back({object.path(), kind, std::lround(left), std::lround(bottom),
                         std::lround(right - left), std::lround(top - bottom)});
    const Rect inner = object.get<ChildPlacement>() ? Rect{left, bottom, right - left, top - bottom} : clip;
    for (const SceneObject* child : object.children())
        addDrawn(*child, inner, drawn);
}

} // namespace

TraceLine screenLayoutRecord(const World& world) {
    const Rect unclipped{-1e6f, -1e6f, 2e6f, 2e6f};
    TraceLine drawn = TraceLine::array();
    // The screens: canvases at the scene's top. One hung on a scene object (a bomb's marker)
    // moves with the world and is left out, as the crowd labels are.
    for (const Canvas* canvas : rootCanvasesInDrawOrder(world))
        if (!canvas->object().parent()) addDrawn(canvas->object(), unclipped, drawn);
    return {{"screen", {shortNumber(world.screen.width), shortNumber(world.screen.height)}},
            {"drawn", std::move(drawn)}};
}

} // namespace throng
