#include "app/desktop/frame_trace.h"

#include "match/game_managers.h"
#include "platform/ads/test_ad_network.h"
#include "platform/core/world.h"
#include "platform/ui/layout.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace throng {

namespace {

void appendNumber(std::string& out, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", std::abs(value) < 5e-5 ? 0.0 : value);
    out += text;
}

void appendString(std::string& out, const std::string& value) {
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

std::string frameTraceLine(const World& world, std::int64_t frame) {
    std::string line = "{\"frame\":" + std::to_string(frame) + ",\"time\":";
    appendNumber(line, world.time.time());
    line += ",\"screens\":[";
    std::vector<Canvas*> canvases;
    world.findAll(canvases);
    bool first = true;
    for (const Canvas* canvas : canvases) {
        const SceneObject& root = canvas->object();
        if (root.parent() && root.parent()->getInParent<Canvas>()) continue;
        for (const SceneObject* screen : root.children()) {
            if (!screen->activeInHierarchy()) continue;
            if (!first) line += ',';
            first = false;
            appendString(line, screen->name);
        }
    }
    line += ']';

    if (const GameManagers* match = world.findFirst<GameManagers>()) {
        line += ",\"match\":{\"started\":";
        line += match->gameisStarted ? "true" : "false";
        line += ",\"timer\":";
        appendNumber(line, match->timer);
        line += ",\"bombs\":" + std::to_string(match->currbombcount);
        line += '}';
        if (const SceneObject* leader = match->players.empty() ? nullptr : match->players.front().get()) {
            const glm::vec3 p = leader->position();
            const glm::vec3 f = leader->forward();
            line += ",\"leader\":{\"position\":[";
            appendNumber(line, p.x), line += ',', appendNumber(line, p.y), line += ',',
                appendNumber(line, p.z);
            line += "],\"heading\":";
            appendNumber(line, glm::degrees(std::atan2(f.x, f.z)));
            line += '}';
        }
    }
    if (const auto* ads = dynamic_cast<const TestAdNetwork*>(world.findService<AdNetwork>())) {
        if (const std::optional<ShownAd> ad = ads->shown()) {
            line += ",\"ad\":{\"format\":";
            appendString(line, adFormatName(ad->format));
            line += ",\"seconds\":";
            appendNumber(line, ad->seconds);
            line += ad->rewardEarned ? ",\"rewarded\":true}" : "}";
        }
        if (const auto banner = ads->banner(); banner && banner->onScreen()) line += ",\"banner\":true";
    }
    line += '}';
    return line;
}

} // namespace throng
