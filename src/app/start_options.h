#pragma once
// The `throng` command line: one option set for every front end. The window and the headless
// runner read the same options; `--headless` only chooses which front end runs them.
//
// A flag is one row of the table in start_options.cpp and, when it carries a value, one field
// here: parsing, checking and the usage text all come from that row.

#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace throng {

struct StartOptions {
    bool headless = false; // no window: the headless stand-ins and a script
    bool help = false;

    // The world
    std::filesystem::path scene; // empty: the front end's default (see resolveDefaults)
    bool city = false;           // the generated city with people walking its streets
    bool gallery = false;        // one of every kind of screen element
    std::optional<int> people;   // in the city demo, or kept in play in a match
    std::optional<int> matchSeconds;
    int threads = 1;                        // for work that comes out the same on any number
    std::optional<std::uint32_t> seed;      // of the shared random generator
    std::optional<std::int64_t> clockTicks; // fixes the local clock at this start
    std::filesystem::path dataDir;          // preferences, navigation cache, window settings
    bool memoryPrefs = false;               // preferences and navigation cache in memory only
    bool logToStderr = false;               // echo the debug log as it is written
    std::string backend;                    // backend address; empty: the game's own service
    bool banner = false;                    // the test banner from the start
    std::optional<double> adFillRate;       // share of ad loads the test network fills
    std::optional<double> adDelay;          // s the test network takes to answer a load

    // What the run writes and how long it lasts
    std::string trace;                  // a file, "-" for standard output, empty for none
    std::optional<std::int64_t> frames; // stop after this many
    std::filesystem::path script;       // headless steps; empty: none
    double frameSeconds = 1.0 / 60.0;   // headless frame time

    // Matches the player bot plays
    bool botMatch = false;      // headless without a scene or a script: one bot match, summed up
    std::optional<int> balance; // this many bot matches, summed up by the balance lab
    int level = 0;              // the player's level in bot matches
    int jobs = 0;               // threads of the balance lab; 0: one per core
    std::filesystem::path json; // the balance lab's JSON also goes here

    // The window
    bool bot = false;           // the player bot plays the window's match
    glm::ivec2 size{720, 1280}; // screen points
    bool sizeChosen = false;    // --size given: the game's resolution requests leave it alone
    bool fullscreen = false;
    bool gles = false;    // an OpenGL ES 3.0 context instead of OpenGL 3.3 core
    bool glCheck = false; // report every OpenGL error; the run fails when there was one
    std::filesystem::path screenshot;
    bool bench = false;                // frames per second, then stop
    bool benchMatch = false;           // the same in a running match
    std::optional<double> renderScale; // the 3D view's, fixed; the window adjusts it otherwise
    bool mute = false;
};

// A command line that cannot run; main prints it with a pointer to --help and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the flags and fills in the defaults of the chosen front end. Throws UsageError.
StartOptions parseStartOptions(int argc, const char* const* argv);

// The --help text, made from the option table.
std::string startUsage();

} // namespace throng
