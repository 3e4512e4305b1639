#pragma once
// The headless runner: the game's world without a window, advanced frame by frame at a fixed
// frame time, driven by a script and writing a trace. Tests, benchmarks and bug reports use it.

#include "app/start_options.h"

#include <cstdint>
#include <iosfwd>

namespace throng {

// Frames run without a script and without --frames.
inline constexpr std::int64_t defaultHeadlessFrames = 600;

// Opens the world as every front end does, runs the script to the end and returns the exit code:
// 0 when done, 1 when the scene, the script or the trace file failed (said on `report` in one
// line).
int runHeadless(const StartOptions& options, std::ostream& report);

} // namespace throng
