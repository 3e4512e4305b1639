#pragma once
// One JSON line per drawn frame for tests and bug reports driving the real window: which screens
// are up, whether a match runs, and where the player's leader is and faces.

#include "app/trace.h"

#include <cstdint>

namespace throng {

class World;

// {"frame":12,"time":0.2,"screen":[720,1280],"screens":["FloatingTexts","Main"],
//  "match":{"started":false,"timer":60,"bombs":0},
//  "leader":{"position":[x,y,z],"heading":90.0}}. Screens are the active children of every
// top-level canvas, in scene order; heading is degrees clockwise from +Z seen from above. Numbers
// keep 4 significant digits, whole ones without a fraction; "screen" is the logical screen's size. "match"
// and "leader" are left out without a match manager or a leader. While a full-screen test ad is up,
// "ad":{"format":"interstitial","seconds":1.5}
// ("rewarded":true once a video has earned its reward); "banner":true while the test banner is on screen.
TraceLine frameTraceLine(const World& world, std::int64_t frame);

// Where the screen trees are drawn: {"screen":[720,1280],"drawn":[["/Canvas/Main/Play","control",
// 140,425,440,150],...]}, every element drawn in drawing order with its rect in whole logical
// pixels (x and y from the bottom left), cut to the lists that clip it. "control" is a button or
// a text field, "text" a text with something to show, "image" the rest. Crowd labels and
// floating texts are left out.
TraceLine screenLayoutRecord(const World& world);

} // namespace throng
