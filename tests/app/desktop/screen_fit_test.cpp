// The logical screen a window of each shape gives the game: 720 wide while the window is taller
// than 3:4, 960 high (above the banner) once it is wider, drawn at the drawable's own pixels.

#include "app/desktop/screen_fit.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

TEST(ScreenFit, TheNarrowerFitOf720By960SetsTheScale) {
    const struct Case {
        const char* name;
        glm::ivec2 drawable;
        float banner;
        float scale, width, height;
    } cases[] = {
        {"9:16 portrait at its own size", {720, 1280}, 0, 1, 720, 1280},
        {"9:21 portrait, smaller", {540, 1260}, 0, 0.75f, 720, 1680},
        {"3:4, where the two fits meet", {1080, 1440}, 0, 1.5f, 720, 960},
        {"square", {960, 960}, 0, 1, 960, 960},
        {"21:9 landscape", {1680, 720}, 0, 0.75f, 2240, 960},
        {"16:9 full screen", {1920, 1080}, 0, 1.125f, 1706.67f, 960},
        {"portrait with the banner: the width still decides", {720, 1280}, 100, 1, 720, 1180},
        {"landscape with the banner: the game keeps 960 above it",
         {1680, 720},
         100,
         720.0f / 1060,
         1680 * 1060.0f / 720,
         960},
    };
    for (const Case& c : cases) {
        const ScreenFit fit = fitScreen(c.drawable, c.banner);
        EXPECT_NEAR(fit.scale, c.scale, 1e-4f) << c.name;
        EXPECT_NEAR(fit.width, c.width, 0.01f) << c.name;
        EXPECT_NEAR(fit.height, c.height, 0.01f) << c.name;
        EXPECT_NEAR(fit.windowHeight, c.height + c.banner, 0.01f) << c.name;
        EXPECT_NEAR(fit.width * fit.scale, float(c.drawable.x), 0.01f)
            << c.name << ": the width is not the drawable's";
    }
}

} // namespace
} // namespace throng
