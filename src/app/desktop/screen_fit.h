#pragma once
// How the window's drawable maps to the game's logical screen. The game lays its screens out for
// a portrait phone 720 logical pixels wide; a window of any shape gets the largest scale at which
// the game's part of the screen (above the banner strip) is still at least 720 wide and 960 high.
// So a portrait window keeps the 720 width with its height following the shape, and a landscape
// window keeps 960 of height with its width following the shape: controls anchored to an edge
// stay at that edge, and those laid out in the middle stay whole.

#include <glm/glm.hpp>

namespace throng {

struct ScreenFit {
    static constexpr float kMinWidth = 720;  // logical px
    static constexpr float kMinHeight = 960; // logical px, banner left out

    float scale = 1;           // drawable pixels per logical pixel
    float width = 720;         // logical px
    float windowHeight = 1280; // logical px, banner included
    float height = 1280;       // logical px of the game's screen, above the banner
};

// `drawable` in pixels (both above 0); `bannerHeight` the banner strip's logical height, 0 when
// none is on screen.
ScreenFit fitScreen(glm::ivec2 drawable, float bannerHeight = 0);

} // namespace throng
