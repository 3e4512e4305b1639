#pragma once
// The headless runner: the game's world without a window, advanced frame by frame at a fixed
// frame time, driven by a script and writing a trace. Tests, benchmarks and bug reports use it.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace throng {

struct HeadlessOptions {
    std::filesystem::path scene;
    std::filesystem::path script;       // empty: no script
    std::string trace;                  // a file, "-" for standard output, empty for none
    std::optional<std::int64_t> frames; // stop after this many; default: when the script ends
    double frameSeconds = 1.0 / 60.0;
    std::optional<std::uint32_t> seed;      // of the shared random generator
    std::optional<std::int64_t> clockTicks; // fixes the local clock at this start
    std::filesystem::path dataDir;          // preferences folder; default: the user's data folder
    bool memoryPrefs = false;               // keep preferences in memory only
    bool logToStderr = false;               // echo the debug log as it is written
    std::string backend;                    // backend address; empty: the game's own service
    int people = 0;                         // people the match keeps in play; 0: the scene's own
};

// Frames run without a script and without --frames.
inline constexpr std::int64_t defaultHeadlessFrames = 600;

// Runs to the end and returns the exit code: 0 when done, 1 when the scene, the script or the
// trace file failed (said on `report` in one line).
int runHeadless(const HeadlessOptions& options, std::ostream& report);

} // namespace throng
