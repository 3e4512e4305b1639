// The `throng` executable: one start-up for both front ends. The flags are read once; the desktop
// window or, with --headless, the headless runner then opens the world from them.

#include "app/balance_lab.h"
#include "app/default_match.h"
#include "app/demo_kinds.h"
#include "app/demo_scenes.h"
#include "app/desktop/desktop.h"
#include "app/headless_runner.h"
#include "app/last_resort.h"
#include "app/start_options.h"
#include "game/kinds.h"

#include <iostream>
#include <random>

namespace {

int runThrong(int argc, char** argv) {
    throng::StartOptions options;
    try {
        options = throng::parseStartOptions(argc, argv);
    } catch (const throng::UsageError& e) {
        std::cerr << "throng: " << e.what() << " (see throng --help)\n";
        // Code 2 sets a bad command line apart from a failed run, which returns 1.
        return 2;
    }
    if (options.help) {
        std::cout << throng::startUsage();
        return 0;
    }
    // The registrations serve all the ways to run below; usage errors and --help have returned by
    // now.
    throng::registerAllKinds();
    throng::registerDemoKinds();
    throng::registerDemoSceneKinds();
    // Tested before the front end is chosen, because --balance also sets headless and would
    // otherwise go to the script runner. The same holds for the bot match below.
    if (options.balance) {
        throng::BalanceOptions lab;
        lab.matches = *options.balance;
        lab.level = options.level;
        lab.firstSeed = options.seed.value_or(1);
        lab.scene = options.scene;
        lab.jobs = options.jobs;
        lab.json = options.json;
        return throng::runBalanceLab(lab, std::cout, std::cerr);
    }
    if (options.botMatch) {
        throng::BotMatchOptions match;
        match.scene = options.scene;
        match.level = options.level;
        // Without --seed each bot match draws a fresh one, while the balance lab above starts from
        // seed 1.
        match.seed = options.seed.value_or(std::uint32_t(std::random_device()()));
        return throng::playDefaultMatch(match, std::cout, std::cerr);
    }
    return options.headless ? throng::runHeadless(options, std::cerr) : throng::runDesktop(options);
}

} // namespace

int main(int argc, char** argv) {
    // Option parsing runs inside the guard too, so an exception other than UsageError ends in one
    // line and code 1.
    return throng::runWithLastResort([&] { return runThrong(argc, argv); });
}
