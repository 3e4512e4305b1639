/*
 * Computes luminance and contrast from sRGB colours, and from these picks black or white ink.
 */
#include "platform/ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace throng {

namespace {
// Undoes the sRGB transfer curve; luminance weights apply to linear light only.
float linear(float channel) {
    const float c = std::clamp(channel, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
} // namespace

float relativeLuminance(Color c) {
    return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

float contrastRatio(Color a, Color b) {
    const float la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color compositeOver(Color top, Color below) {
    const float a = std::clamp(top.w, 0.0f, 1.0f);
    return {top.x * a + below.x * (1 - a), top.y * a + below.y * (1 - a), top.z * a + below.z * (1 - a),
            1.0f};
}

Color contrastingInk(Color c) {
    const Color black{0, 0, 0, 1}, white{1, 1, 1, 1};
    // A tie goes to black.
    return contrastRatio(c, black) >= contrastRatio(c, white) ? black : white;
}

} // namespace throng
