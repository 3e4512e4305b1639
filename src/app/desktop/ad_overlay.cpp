/*
 * Paints the test network's ads over the rest of the frame and turns a released press into a
 * request to close one. paint reads the network's state afresh on each call and keeps none of its
 * own, drawing either the banner strip or a whole-window ad. Both paint and release take the
 * button's rectangle from closeControl, so the two must be given the same window size for the
 * drawn button and the pressed one to agree.
 */
#include "app/desktop/ad_overlay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <imgui.h>
#include <string>

namespace throng {

namespace {

constexpr ImU32 kMarkColour = IM_COL32(255, 214, 64, 255); // the yellow "test ad" marking
constexpr ImU32 kPanelColour = IM_COL32(28, 30, 44, 255);
constexpr ImU32 kAccentColour = IM_COL32(155, 48, 255, 255); // the requests' background colour
constexpr ImU32 kDimText = IM_COL32(255, 255, 255, 170);

// The atlas font drawn sharpest at this size: the smallest that is not smaller.
ImFont* fontFor(float size) {
    // When every font is smaller than asked, the largest wins. For size 30 with fonts of 22, 28,
    // 36 and 64, best moves from 22 to 28 to 36 and stays there, since 64 is no closer fit.
    ImFont* best = nullptr;
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts)
        if (!best || (best->FontSize < size && f->FontSize > best->FontSize) ||
            (f->FontSize >= size && f->FontSize < best->FontSize))
            best = f;
    return best ? best : ImGui::GetFont();
}

void centredText(ImDrawList& list, float size, float centreX, float top, ImU32 colour,
                 const std::string& text) {
    // Measured with the same font and size it is drawn with; otherwise half the extent would not
    // centre the text.
    ImFont* font = fontFor(size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    list.AddText(font, size, {centreX - extent.x * 0.5f, top}, colour, text.c_str());
}

void paintBanner(ImDrawList& list, glm::vec2 window) {
    const float top = window.y - AdOverlay::kBannerHeight;
    list.AddRectFilled({0, top}, {window.x, window.y}, kPanelColour);
    list.AddRectFilled({0, top}, {window.x, top + 4}, kAccentColour);
    list.AddRectFilled({16, top + 26}, {132, top + 74}, kMarkColour, 8);
    // 74 is the middle of the yellow box, which runs from 16 to 132.
    centredText(list, 28, 74, top + 35, IM_COL32(0, 0, 0, 255), "TEST AD");
    list.AddText(fontFor(28), 28, {152, top + 20}, IM_COL32_WHITE, "Test banner");
    list.AddText(fontFor(22), 22, {152, top + 56}, kDimText, "Shown by the game's own test ad network");
}

} // namespace

std::pair<glm::vec2, glm::vec2> AdOverlay::closeControl(glm::vec2 window) {
    const glm::vec2 size{240, 96};
    // In a 720 by 1280 window the control spans x 240 to 480 and y 1020 to 1116.
    const glm::vec2 min{(window.x - size.x) * 0.5f, window.y - 260};
    return {min, min + size};
}

void AdOverlay::paint(const TestAdNetwork& network, glm::vec2 window) const {
    ImDrawList& list = *ImGui::GetForegroundDrawList();
    // The banner gives way while a full-screen ad is up, as that ad's panel covers the whole
    // window.
    if (const auto banner = network.banner(); banner && banner->onScreen() && !network.fullScreenAdUp())
        paintBanner(list, window);
    const std::optional<ShownAd> ad = network.shown();
    if (!ad) return;

    const float cx = window.x * 0.5f;
    list.AddRectFilled({0, 0}, {window.x, window.y}, kPanelColour);
    list.AddRectFilled({0, 0}, {window.x, 12}, kAccentColour);
    // The marking that says what this is, large and at the top.
    list.AddRectFilled({cx - 170, 90}, {cx + 170, 190}, kMarkColour, 16);
    centredText(list, 64, cx, 104, IM_COL32(0, 0, 0, 255), "TEST AD");
    centredText(list, 30, cx, 230, kDimText, "From the game's own test ad network.");
    centredText(list, 30, cx, 272, kDimText, "Nothing here is advertised.");

    const bool video = ad->format == AdFormat::RewardedVideo;
    // On a short landscape screen the title and the countdown keep below the marking's lines.
    centredText(list, 52, cx, std::max(window.y * 0.30f, 330.0f), IM_COL32_WHITE,
                video ? "Rewarded video" : "Interstitial");
    if (video) {
        // Time played plus time left gives the full length: 6 s played with 9 s left is 0.4 of the
        // bar. A length of zero counts as finished, which avoids dividing by it.
        const double length = ad->seconds + ad->secondsLeft;
        const float done = length > 0 ? float(std::clamp(ad->seconds / length, 0.0, 1.0)) : 1.0f;
        const float barTop = std::max(window.y * 0.52f, 590.0f),
                    barWidth = std::min(window.x * 0.76f, 560.0f);
        char count[16];
        // Rounded up, so the count still reads 1 with 0.2 s to go and reaches 0 only when no time
        // is left.
        std::snprintf(count, sizeof count, "%d", int(std::ceil(ad->secondsLeft)));
        if (ad->rewardEarned)
            centredText(list, 56, cx, barTop - 150, kMarkColour, "Reward earned");
        else
            centredText(list, 140, cx, barTop - 195, IM_COL32_WHITE, count);
        list.AddRectFilled({cx - barWidth * 0.5f, barTop}, {cx + barWidth * 0.5f, barTop + 32},
                           IM_COL32(255, 255, 255, 50), 16);
        // The filled part is never narrower than 32, the bar's height, so its corners of radius 16
        // keep their round shape at the very start.
        list.AddRectFilled({cx - barWidth * 0.5f, barTop},
                           {cx - barWidth * 0.5f + std::max(32.0f, barWidth * done), barTop + 32},
                           kMarkColour, 16);
        centredText(list, 28, cx, barTop + 56, kDimText,
                    ad->rewardEarned ? "Close to collect it" : "Watch to the end for the reward");
    } else if (!ad->closable) {
        char wait[48];
        std::snprintf(wait, sizeof wait, "You can close this in %d s",
                      int(std::ceil(network.settings.interstitialClosable - ad->seconds)));
        centredText(list, 30, cx, window.y * 0.5f, kDimText, wait);
    }

    const auto [min, max] = closeControl(window);
    const bool active = ad->closable;
    list.AddRectFilled({min.x, min.y}, {max.x, max.y},
                       active ? IM_COL32(255, 255, 255, 235) : IM_COL32(255, 255, 255, 40), 48);
    // A video left before its reward is earned says so on the button; an interstitial always reads
    // "Close".
    const char* label = video && !ad->rewardEarned ? "Close early" : "Close";
    centredText(list, 36, cx, min.y + 28, active ? IM_COL32(0, 0, 0, 255) : kDimText, label);
}

// The edges of the control count as hits. False means no full-screen ad, a miss, or a refusal by
// closeShown, whose answer is passed on unchanged.
bool AdOverlay::release(TestAdNetwork& network, glm::vec2 point, glm::vec2 window) const {
    if (!network.fullScreenAdUp()) return false;
    const auto [min, max] = closeControl(window);
    if (point.x < min.x || point.x > max.x || point.y < min.y || point.y > max.y) return false;
    return network.closeShown();
}

} // namespace throng
