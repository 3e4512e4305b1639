// The `throng` executable: the desktop window on the game, or with --headless the headless
// runner, which parses its flags here.

#include "app/balance_lab.h"
#include "app/default_match.h"
#include "app/demo_kinds.h"
#include "app/desktop/desktop.h"
#include "app/headless_runner.h"
#include "app/last_resort.h"
#include "game/kinds.h"
#include "platform/backend/backend_address.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = R"(usage: throng [--headless] [options]

  --headless            run without a window (without it: the desktop window, see throng --help);
                        with no scene, the player bot plays one match of the main scene
  --scene FILE          scene file to load (default: the main scene)
  --script FILE         steps to run
  --trace FILE|-        write a JSON line per record step ("-": standard output)
  --frames N            stop after N frames (default: when the script ends; 600 without one)
  --frame-time SECONDS  fixed frame time (default 0.0166667, 60 frames a second)
  --seed S              seed of the shared random generator
  --clock TICKS         fix the local clock at TICKS (100 ns units from year 1)
  --data-dir DIR        folder of the preferences file (default: the user's data folder)
  --memory-prefs        keep preferences in memory only
  --backend URL         the backend service (default: the game runs its own on 127.0.0.1,
                        with its database beside the preferences)
  --log                 echo the debug log to standard error
  --people N            people the match keeps in play, half of them in the crowds
  --balance N           play N matches with the player bot and sum them up (docs/balance.md)
  --level L             the player's level in bot matches (default 0)
  --jobs J              threads for --balance (default: one per core)
  --json FILE           --balance also writes its JSON here
  --help                show this

docs/headless.md describes scripts and traces.
)";

struct UsageError {
    std::string message;
};

template <class N>
N parseNumber(std::string_view flag, std::string_view text) {
    N value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw UsageError{std::string(flag) + " expects a number, found \"" + std::string(text) + "\""};
    return value;
}

// A frame from a tenth of a millisecond to a second: game time counts in whole ticks.
double parseSeconds(std::string_view flag, std::string_view text) {
    char* end = nullptr;
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(value >= 0.0001 && value <= 1.0))
        throw UsageError{std::string(flag) + " expects seconds from 0.0001 to 1, found \"" + copy + "\""};
    return value;
}

// The last tick of the year 9999; the clock counts on from its start, so it must not be near the
// int64 limit.
constexpr std::int64_t kLastClockTick = 3'155'378'975'999'999'999;

struct Flags {
    bool headless = false;
    bool help = false;
    throng::HeadlessOptions options;
    std::optional<int> balance; // matches
    int level = 0;
    int jobs = 0;
    std::filesystem::path json;
};

Flags parseFlags(int argc, char** argv) {
    Flags flags;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError{std::string(flag) + " needs a value"};
            return argv[++i];
        };
        auto& o = flags.options;
        if (flag == "--headless")
            flags.headless = true;
        else if (flag == "--help" || flag == "-h")
            flags.help = true;
        else if (flag == "--scene")
            o.scene = value();
        else if (flag == "--script")
            o.script = value();
        else if (flag == "--trace")
            o.trace = value();
        else if (flag == "--frames") {
            o.frames = parseNumber<std::int64_t>(flag, value());
            if (*o.frames < 0) throw UsageError{"--frames cannot be negative"};
        } else if (flag == "--frame-time")
            o.frameSeconds = parseSeconds(flag, value());
        else if (flag == "--seed")
            o.seed = parseNumber<std::uint32_t>(flag, value());
        else if (flag == "--clock") {
            o.clockTicks = parseNumber<std::int64_t>(flag, value());
            if (*o.clockTicks < 0 || *o.clockTicks > kLastClockTick)
                throw UsageError{"--clock expects ticks from 0 to " + std::to_string(kLastClockTick) +
                                 " (the year 1 to the year 9999)"};
        } else if (flag == "--data-dir")
            o.dataDir = value();
        else if (flag == "--memory-prefs")
            o.memoryPrefs = true;
        else if (flag == "--backend") {
            o.backend = value();
            std::string problem;
            if (!throng::parseBackendAddress(o.backend, problem)) throw UsageError{problem};
        } else if (flag == "--log")
            o.logToStderr = true;
        else if (flag == "--people") {
            o.people = parseNumber<int>(flag, value());
            if (o.people < 1 || o.people > 100000) throw UsageError{"--people expects 1 to 100000"};
        } else if (flag == "--balance") {
            flags.balance = parseNumber<int>(flag, value());
            if (*flags.balance < 1) throw UsageError{"--balance needs at least 1 match"};
        } else if (flag == "--level") {
            flags.level = parseNumber<int>(flag, value());
            if (flags.level < 0) throw UsageError{"--level cannot be negative"};
        } else if (flag == "--jobs") {
            flags.jobs = parseNumber<int>(flag, value());
            if (flags.jobs < 1) throw UsageError{"--jobs needs at least 1 thread"};
        } else if (flag == "--json")
            flags.json = value();
        else
            throw UsageError{"unknown option \"" + std::string(flag) + "\""};
    }
    return flags;
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

} // namespace

static int runThrong(int argc, char** argv) {
    // Without --headless or --balance the desktop window takes the flags.
    auto given = [&](std::string_view flag) { return std::find(argv + 1, argv + argc, flag) != argv + argc; };
    if (!given("--headless") && !given("--balance"))
        return throng::runDesktop(argc, argv,
                                  [] { throng::registerAllKinds(), throng::registerDemoKinds(); });
    Flags flags;
    try {
        flags = parseFlags(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "throng: " << e.message << " (see throng --help)\n";
        return 2;
    }
    if (flags.help) {
        std::cout << usage;
        return 0;
    }
    auto& o = flags.options;
    const std::filesystem::path mainScene =
        std::filesystem::path(THRONG_ASSETS_DIR) / "scenes" / "main" / "main.json";
    if (flags.balance) {
        throng::registerAllKinds();
        throng::BalanceOptions lab;
        lab.matches = *flags.balance;
        lab.level = flags.level;
        lab.firstSeed = o.seed.value_or(1);
        lab.scene = o.scene.empty() ? mainScene : o.scene;
        lab.jobs = flags.jobs;
        lab.json = flags.json;
        return throng::runBalanceLab(lab, std::cout, std::cerr);
    }
    if (!flags.headless) {
        if (!hasDisplay()) {
            std::cerr << "throng: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); "
                         "run `throng --headless` to play without a window (see --help)\n";
            return 2;
        }
        std::cerr << "throng: the desktop window is not built yet; running headless instead\n";
    }

    if (o.scene.empty() && o.script.empty()) {
        throng::registerAllKinds();
        throng::BotMatchOptions match;
        match.scene = mainScene;
        match.level = flags.level;
        match.seed = o.seed.value_or(std::uint32_t(std::random_device()()));
        return throng::playDefaultMatch(match, std::cout, std::cerr);
    }
    if (o.scene.empty()) o.scene = mainScene;

    throng::registerAllKinds();
    throng::registerDemoKinds();
    return throng::runHeadless(o, std::cerr);
}

int main(int argc, char** argv) {
    return throng::runWithLastResort([&] { return runThrong(argc, argv); });
}
