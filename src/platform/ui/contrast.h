#pragma once
// Colour contrast of screen texts, measured the way accessibility checks measure it: sRGB
// relative luminance and the ratio (L1 + 0.05) / (L2 + 0.05), from 1 (no contrast) to 21.

#include "platform/core/types.h"

namespace throng {

// 0 for black to 1 for white; alpha is ignored.
float relativeLuminance(Color c);
// 1..21, the same either way round; alphas are ignored.
float contrastRatio(Color a, Color b);
// `top` drawn with its alpha over an opaque `below`; the result is opaque.
Color compositeOver(Color top, Color below);
// Black or white, whichever contrasts more with `c`; alpha 1.
Color contrastingInk(Color c);

} // namespace throng
