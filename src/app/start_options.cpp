/*
 * Turns the command line into StartOptions and writes the usage text, both from one table of
 * flags. parseStartOptions finds each argument's row, lets the row's function check and store the
 * value, and remembers the row. Once all arguments are read, resolveDefaults refuses combinations
 * that do not fit and fills in what was not given. Because combinations wait until the end, flags
 * may come in any order. Problems are thrown as UsageError with a message fit for the user.
 */
#include "app/start_options.h"

#include "match/match_settings.h"
#include "platform/backend/backend_address.h"
#include "platform/nav/navigation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace throng {

namespace {

namespace fs = std::filesystem;

// Which front end a flag means something to; the other one refuses it by name.
enum class Scope { Both, Headless, Window };

// One row of the table, enough for both the parser and --help to know the flag. `apply` is a plain
// function pointer, so the lambdas in the table cannot capture anything; it gets the flag's name
// for its messages, and an empty value when the flag takes none.
struct Flag {
    const char* name;
    const char* value; // what follows the flag in the usage text; nullptr: the flag takes none
    Scope scope;
    const char* help;
    void (*apply)(StartOptions& o, std::string_view flag, std::string_view value);
};

// Reads the whole text as a number of type N or throws. from_chars accepts no leading space or
// plus sign, and no minus sign for an unsigned N.
template <class N>
N wholeNumber(std::string_view flag, std::string_view text, N minimum) {
    N value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be the end of the text, so "12x" is refused. A number too large for N sets the
    // error code: --seed 4294967296 is refused, not wrapped to 0.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < minimum)
        throw UsageError(std::string(flag) + " expects a whole number of at least " +
                         std::to_string(minimum) + ", found \"" + std::string(text) + "\"");
    return value;
}

// A number from `minimum` to `maximum`; `what` names it in the message ("seconds", "a number").
double number(std::string_view flag, std::string_view text, double minimum, double maximum,
              const char* what) {
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Empty text has its own test because strtod stops at the terminator there, as it does after a
    // good number. The range is written as "not inside" so that "nan", which strtod accepts, fails
    // too; "inf" fails the maximum.
    if (copy.empty() || *end != '\0' || !(value >= minimum && value <= maximum)) {
        char range[64];
        // %g keeps the limits short, "0.25 to 1", where std::to_string would write six decimals.
        std::snprintf(range, sizeof range, "%g to %g", minimum, maximum);
        throw UsageError(std::string(flag) + " expects " + what + " from " + range + ", found \"" + copy +
                         "\"");
    }
    return value;
}

// The last tick of the year 9999; the clock counts on from its start, so it must not be near the
// int64 limit.
constexpr std::int64_t kLastClockTick = 3'155'378'975'999'999'999;

// Splits at the first small "x", so "720x1280" gives 720 by 1280. Each side must be from 64 to
// 16384.
glm::ivec2 windowSize(std::string_view flag, std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos)
        throw UsageError(std::string(flag) + " expects WIDTHxHEIGHT, found \"" + std::string(text) + "\"");
    // What follows the first "x" must be a number as a whole, so "720x" and "720x12x8" are refused
    // here.
    const glm::ivec2 size{wholeNumber<int>(flag, text.substr(0, x), 64),
                          wholeNumber<int>(flag, text.substr(x + 1), 64)};
    if (size.x > 16384 || size.y > 16384)
        throw UsageError(std::string(flag) + " expects at most 16384 pixels each way, found \"" +
                         std::string(text) + "\"");
    return size;
}

// Every flag, in the order --help lists them.
const Flag flags[] = {
    {"--headless", nullptr, Scope::Both, "run without a window: a script drives the world, a trace shows it",
     [](StartOptions& o, auto, auto) { o.headless = true; }},
    {"--scene", "FILE", Scope::Both,
     "scene file to load (default: the game, assets/scenes/main/main.json; with --headless and no "
     "script, the player bot plays one match of it)",
     [](StartOptions& o, auto, auto v) { o.scene = v; }},
    {"--city", nullptr, Scope::Both, "the city demo: the generated city with people walking its streets",
     [](StartOptions& o, auto, auto) { o.city = true; }},
    {"--gallery", nullptr, Scope::Both, "one of every kind of screen element over a small scene",
     [](StartOptions& o, auto, auto) { o.gallery = true; }},
    {"--people", "N", Scope::Both,
     "people in the city demo (default 60; 2000 with --bench-render), or the people a match keeps in "
     "play, half of them in the crowds (1 to 16383: the most people the navigation moves at once)",
     [](StartOptions& o, auto f, auto v) { o.people = wholeNumber<int>(f, v, 0); }},
    {"--threads", "N", Scope::Both,
     "threads for the world's work that comes out the same on any number of them: path searches, "
     "the people's moves around the crowd's step and the members' contact checks (1 to 64, default 1)",
     [](StartOptions& o, auto f, auto v) {
         // wholeNumber knows only a minimum, so an upper limit is a second check: 0 fails here, 65
         // on the next line. The value is stored before that check, which does no harm because a
         // throw abandons the whole options object.
         o.threads = wholeNumber<int>(f, v, 1);
         if (o.threads > 64) throw UsageError("--threads expects 1 to 64");
     }},
    {"--match-time", "S", Scope::Both, "seconds a match runs (the scene's own time otherwise)",
     [](StartOptions& o, auto f, auto v) {
         o.matchSeconds = wholeNumber<int>(f, v, 1);
         if (*o.matchSeconds > 3600) throw UsageError("--match-time expects at most 3600 seconds");
     }},
    {"--seed", "S", Scope::Both, "seed of the shared random generator",
     [](StartOptions& o, auto f, auto v) { o.seed = wholeNumber<std::uint32_t>(f, v, 0); }},
    {"--clock", "TICKS", Scope::Both, "fix the local clock at TICKS (100 ns units from year 1)",
     [](StartOptions& o, auto f, auto v) {
         o.clockTicks = wholeNumber<std::int64_t>(f, v, 0);
         // The minimum of 0 was checked above, so only the far end is left to refuse.
         if (*o.clockTicks > kLastClockTick)
             throw UsageError("--clock expects ticks from 0 to " + std::to_string(kLastClockTick) +
                              " (the year 1 to the year 9999)");
     }},
    {"--data-dir", "DIR", Scope::Both,
     "folder of the preferences, the navigation cache and the window settings (default: the user's "
     "data folder)",
     [](StartOptions& o, auto, auto v) { o.dataDir = v; }},
    {"--memory-prefs", nullptr, Scope::Both, "keep the preferences and the navigation cache in memory only",
     [](StartOptions& o, auto, auto) { o.memoryPrefs = true; }},
    {"--backend", "URL", Scope::Both,
     "the backend service (default: the window's \"backend\" setting, else the game runs its own on "
     "127.0.0.1 with its database beside the preferences)",
     [](StartOptions& o, auto, auto v) {
         o.backend = v;
         std::string problem;
         // Parsed here only to refuse a bad address before anything opens. The options keep the
         // text itself, and openWorld passes it on to the backend.
         if (!parseBackendAddress(o.backend, problem)) throw UsageError(problem);
     }},
    {"--log", nullptr, Scope::Both, "echo the debug log to standard error",
     [](StartOptions& o, auto, auto) { o.logToStderr = true; }},
    {"--trace", "FILE|-", Scope::Both,
     "write JSON lines (\"-\": standard output): one per record step with --headless, one per frame "
     "drawn otherwise",
     [](StartOptions& o, auto, auto v) { o.trace = v; }},
    {"--frames", "N", Scope::Both,
     "stop after N frames (headless default: when the script ends; 600 without one)",
     [](StartOptions& o, auto f, auto v) { o.frames = wholeNumber<std::int64_t>(f, v, 0); }},
    {"--script", "FILE", Scope::Headless, "steps to run (docs/headless.md)",
     [](StartOptions& o, auto, auto v) { o.script = v; }},
    {"--frame-time", "SECONDS", Scope::Headless,
     "fixed frame time, 0.0001 to 1 (default 0.0166667, 60 frames a second)",
     [](StartOptions& o, auto f, auto v) { o.frameSeconds = number(f, v, 0.0001, 1, "seconds"); }},
    {"--balance", "N", Scope::Both, "play N matches with the player bot and sum them up (docs/balance.md)",
     [](StartOptions& o, auto f, auto v) { o.balance = wholeNumber<int>(f, v, 1); }},
    {"--level", "L", Scope::Both, "the player's level in bot matches (default 0)",
     [](StartOptions& o, auto f, auto v) { o.level = wholeNumber<int>(f, v, 0); }},
    {"--jobs", "J", Scope::Both, "threads for --balance (default: one per core)",
     [](StartOptions& o, auto f, auto v) { o.jobs = wholeNumber<int>(f, v, 1); }},
    {"--json", "FILE", Scope::Both, "--balance also writes its JSON here",
     [](StartOptions& o, auto, auto v) { o.json = v; }},
    {"--size", "WxH", Scope::Window, "window size in screen points (default 720x1280)",
     [](StartOptions& o, auto f, auto v) { o.size = windowSize(f, v), o.sizeChosen = true; }},
    {"--fullscreen", nullptr, Scope::Window, "start in desktop full screen (F11 switches)",
     [](StartOptions& o, auto, auto) { o.fullscreen = true; }},
    {"--gles", nullptr, Scope::Window,
     "draw through an OpenGL ES 3.0 context, as phone and browser builds do (OpenGL 3.3 core otherwise)",
     [](StartOptions& o, auto, auto) { o.gles = true; }},
    {"--gl-check", nullptr, Scope::Window,
     "report each OpenGL error with the call or the stage of the frame that raised it; the run then exits "
     "with 1",
     [](StartOptions& o, auto, auto) { o.glCheck = true; }},
    {"--screenshot", "FILE", Scope::Window,
     "write the last frame as PNG: after --frames N, or when the window closes",
     [](StartOptions& o, auto, auto v) { o.screenshot = v; }},
    {"--bench-render", nullptr, Scope::Window,
     "print frames per second and CPU time per frame, then stop (the city demo with 2000 people unless a "
     "scene is given)",
     [](StartOptions& o, auto, auto) { o.bench = true; }},
    {"--bench-match", nullptr, Scope::Window, "the same measurement in a running match of the game",
     [](StartOptions& o, auto, auto) { o.bench = o.benchMatch = true; }},
    {"--render-scale", "S", Scope::Window,
     "draw the 3D view at this share of the window's resolution each way, 0.25 to 1 (default: lowered "
     "from 1 to 0.5 and raised again as needed to hold 60 frames a second)",
     [](StartOptions& o, auto f, auto v) { o.renderScale = number(f, v, 0.25, 1, "a number"); }},
    {"--bot", nullptr, Scope::Window, "the player bot plays the match (screenshots of a match under way)",
     [](StartOptions& o, auto, auto) { o.bot = true; }},
    {"--mute", nullptr, Scope::Window, "no sound this run",
     [](StartOptions& o, auto, auto) { o.mute = true; }},
    {"--banner", nullptr, Scope::Both, "show the test banner at the bottom of the screen",
     [](StartOptions& o, auto, auto) { o.banner = true; }},
    {"--ad-fill-rate", "R", Scope::Both, "share of ad loads the test ad network fills, 0 to 1 (default 1)",
     [](StartOptions& o, auto f, auto v) { o.adFillRate = number(f, v, 0, 1, "a number"); }},
    {"--ad-delay", "S", Scope::Both, "seconds the test ad network takes to answer a load (default 1)",
     [](StartOptions& o, auto f, auto v) { o.adDelay = number(f, v, 0, 60, "a number"); }},
    {"--help", nullptr, Scope::Both, "show this", [](StartOptions& o, auto, auto) { o.help = true; }},
};

// Returns the table row for a name, or nullptr. Names must match in full: "--seed=5" is not found,
// since values are separate arguments. The row is part of a static table, so the pointer stays
// valid.
const Flag* findFlag(std::string_view name) {
    // The short form is handled here and so has no row of its own in the usage text.
    if (name == "-h") name = "--help";
    for (const Flag& f : flags)
        if (name == f.name) return &f;
    return nullptr;
}

// Checks the flags against each other and fills in defaults; the order of the steps matters.
// --balance sets headless before the scopes are compared, and the bot match is decided while an
// empty scene still means that none was named. `given` holds the rows in command-line order, so
// the first misplaced flag is the one reported.
void resolveDefaults(StartOptions& o, std::span<const Flag* const> given) {
    // The balance lab plays its matches without a window.
    if (o.balance) o.headless = true;
    // --size with --headless is refused, and so is --script without it. --balance counts as
    // headless here and rules out the window's flags too.
    for (const Flag* f : given)
        if (f->scope == (o.headless ? Scope::Window : Scope::Headless))
            throw UsageError(std::string(f->name) + (o.headless ? " needs the window; drop --headless"
                                                                : " runs with --headless only"));
    // Each choice counts as 1 and the sum may not pass 1. None at all is fine, since a default
    // follows below.
    if (int(o.gallery) + int(o.city) + int(!o.scene.empty()) > 1)
        throw UsageError("--scene, --city and --gallery each choose the scene; give one");
    // A scene named with --scene is still allowed.
    if (o.benchMatch && (o.gallery || o.city))
        throw UsageError("--bench-match plays a match of the game's scene, not a demo");
    // An absent --frames does not equal 0 and passes. A headless run may ask for 0 frames: it
    // opens the world and steps it not once.
    if (!o.headless && o.frames == 0) throw UsageError("--frames 0 draws nothing; give at least 1");
    // Everybody walks in the navigation's one crowd, which holds no more.
    if (o.people && !o.city && (*o.people < 1 || *o.people > kMostPeopleInPlay))
        throw UsageError("--people expects 1 to " + std::to_string(kMostPeopleInPlay) +
                         " in a match: the navigation moves no more people at once");
    // Only the upper limit is left to check: the city demo may have 0 people, while a match needs
    // at least 1.
    if (o.people && o.city && *o.people > Navigation::kMaxAgents)
        throw UsageError("--people expects 0 to " + std::to_string(Navigation::kMaxAgents) +
                         " in the city demo: the navigation moves no more people at once");

    // Headless with nothing to run: the player bot plays a match of the game.
    o.botMatch = o.headless && !o.balance && o.scene.empty() && o.script.empty() && !o.city && !o.gallery;
    // The render figure is measured on the city demo unless a scene is named.
    if (o.bench && !o.benchMatch && o.scene.empty() && !o.gallery) o.city = true;
    // Has to stay last, because the bot match and the render figure above both depend on the scene
    // being empty when none was named. Balance and script runs without a scene get the main one
    // here too.
    if (!o.city && !o.gallery && o.scene.empty())
        o.scene = fs::path(THRONG_ASSETS_DIR) / "scenes" / "main" / "main.json";
}

} // namespace

// Reads the arguments from left to right and throws at the first one it cannot accept. A flag
// given twice is applied twice, so the last value stands.
StartOptions parseStartOptions(int argc, const char* const* argv) {
    StartOptions o;
    std::vector<const Flag*> given;
    // Starts at 1, since argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        const Flag* flag = findFlag(name);
        if (!flag) throw UsageError("unknown option \"" + std::string(name) + "\"");
        std::string_view value;
        if (flag->value) {
            if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a value");
            // The next argument is taken as the value whatever it looks like: "--scene --city"
            // names a scene file "--city". Advancing i keeps the loop from reading it again as a
            // flag.
            value = argv[++i];
        }
        flag->apply(o, name, value);
        given.push_back(flag);
    }
    // With --help the combinations are not checked, so the usage text appears even beside flags
    // that do not go together. Unknown flags and bad single values have been refused by then.
    if (!o.help) resolveDefaults(o, given);
    return o;
}

// Builds the whole text from the table, so a new row shows up without a change here. Lines of the
// flag lists are at most 100 characters wide, with the help starting at column 24.
std::string startUsage() {
    constexpr std::size_t kWidth = 100, kHelpColumn = 24;
    std::string text = "usage: throng [--headless] [options]\n";
    // Adds a title and the rows of one scope in table order. A row is listed once, under its own
    // scope.
    auto section = [&](Scope scope, const char* title) {
        text += std::string("\n") + title + "\n";
        for (const Flag& f : flags) {
            if (f.scope != scope) continue;
            std::string line = std::string("  ") + f.name + (f.value ? std::string(" ") + f.value : "");
            // Pads to the help column but keeps at least two spaces after the name. The longest, "
            // --frame-time SECONDS", has 22 characters and fills the 24 exactly; a longer one
            // would push its own help to the right.
            line.resize(std::max<std::size_t>(line.size() + 2, kHelpColumn), ' ');
            // Help wraps at word breaks, continued under its first word.
            std::string_view help = f.help;
            while (line.size() + help.size() > kWidth) {
                // Finds the last space that still keeps the line within the width. After a
                // 24-character start the search begins at index 76, and a space there leaves 76
                // characters of help and a line of exactly 100. A long help text needs a space
                // within that reach, or nothing would be removed and the loop would not end.
                const auto cut = help.rfind(' ', kWidth - line.size());
                text += line + std::string(help.substr(0, cut)) + "\n";
                // Drops the space at the break too, so the next line starts with a word.
                help.remove_prefix(cut + 1);
                line.assign(kHelpColumn, ' ');
            }
            text += line + std::string(help) + "\n";
        }
    };
    section(Scope::Both, "Every run:");
    section(Scope::Headless, "With --headless (docs/headless.md):");
    section(Scope::Window, "With the window (docs/desktop.md):");
    text +=
        "\nPlay: press Play, then hold the mouse button (or a finger) down; drag sideways to turn the "
        "leader.\nKeys: Escape back, arrows or WASD move, F11 full screen, M mute (kept in desktop.json), "
        "Ctrl+Q quit.\n";
    return text;
}

} // namespace throng
