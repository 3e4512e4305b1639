#pragma once
// The fixed colours of the match screens (clock, warnings, standings, end rows).

#include "platform/core/types.h"

namespace throng::match_colors {

inline constexpr Color white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color yellow{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color magenta{1.0f, 0.0f, 1.0f, 1.0f};

} // namespace throng::match_colors
