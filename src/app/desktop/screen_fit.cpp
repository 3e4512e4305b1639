/*
 * Scales by the tighter of the width and height ratios, then divides both sides by it: 1440 x 2560
 * without a banner gives scale 2, 720 x 1280.
 */
#include "app/desktop/screen_fit.h"

#include <algorithm>

namespace throng {

ScreenFit fitScreen(glm::ivec2 drawable, float bannerHeight) {
    ScreenFit fit;
    fit.scale = std::min(float(drawable.x) / ScreenFit::kMinWidth,
                         float(drawable.y) / (ScreenFit::kMinHeight + bannerHeight));
    fit.width = float(drawable.x) / fit.scale;
    fit.windowHeight = float(drawable.y) / fit.scale;
    fit.height = fit.windowHeight - bannerHeight;
    return fit;
}

} // namespace throng
