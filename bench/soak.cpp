// Many matches in one process, one world, as a long session plays them: the main scene is loaded
// once, then each match is started, played to its end with a scripted pointer and left through
// the main screen, which sets up the next. After every match it prints the heap in use, the
// resident set, the physics service's tables and the navigation crowd's room, so growth over a
// session shows match by match.
//
//     bench_soak [matches]        (default 100)
//
// The last lines compare the heap after the last match with the heap after the first and after
// the tenth.

#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

constexpr double kFrameTime = 1.0 / 60;
constexpr int kMatchFrameLimit = 80 * 60; // past any match's clock

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::size_t(std::strtoull(line.c_str() + 6, nullptr, 10));
    return 0;
}

void steps(throng::World& world, int frames) {
    for (int i = 0; i < frames; ++i)
        world.step(kFrameTime);
}

// One match from the main screen to its end, and back to the main screen. False if it never ran.
bool playMatch(throng::World& world, throng::GameManagers& gm, int index) {
    gm.onplayClick();
    steps(world, 30); // past the pre-match pause
    const glm::vec2 centre(world.screen.width / 2, world.screen.height / 3);
    world.input.pointerDown(centre);
    for (int i = 0; i < 30 && !gm.gameisStarted; ++i)
        world.step(kFrameTime);
    if (!gm.gameisStarted) return false;
    for (int frame = 0; gm.gameisStarted && frame < kMatchFrameLimit; ++frame) {
        // Sweeps that differ from match to match, so the crowds meet differently.
        const float sweep = 120.0f * std::sin(float(frame) * 0.02f + float(index));
        world.input.pointerMove(centre + glm::vec2(sweep, 0));
        world.step(kFrameTime);
    }
    world.input.pointerUp(centre);
    steps(world, 2);
    // Every match is set up from the same draw (the clock seeds the spawns), so the heap after
    // each compares like with like; the sweeps still make each match play differently.
    world.clock.fix();
    world.random.seed(7);
    gm.gotoMain();
    steps(world, 2);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int matches = 100;
    if (argc > 1) {
        const std::string_view text = argv[1];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), matches);
        if (ec != std::errc() || end != text.data() + text.size() || matches < 1) {
            std::fprintf(stderr, "bench_soak: expected a number of matches (1 or more), found \"%s\"\n",
                         argv[1]);
            return 2;
        }
    }
    throng::registerAllKinds();
    throng::World world;
    world.addService(std::make_unique<throng::Prefs>(world.log));
    world.random.seed(7);
    world.clock.fix();
    const throng::SceneLoadResult loaded =
        throng::loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
    if (!loaded) {
        std::fprintf(stderr, "bench_soak: %s\n", loaded.error.c_str());
        return 1;
    }
    world.step(kFrameTime);
    throng::GameManagers* gm = throng::GameManagers::GM.get();
    if (!gm) {
        std::fprintf(stderr, "bench_soak: the main scene has no match manager\n");
        return 1;
    }

    std::printf("%6s %12s %10s %14s %10s %8s %10s %10s\n", "match", "heap_bytes", "rss_kB", "physics_bytes",
                "colliders", "objects", "crowd_room", "log_lines");
    std::size_t heapAfterFirst = 0;
    std::size_t heapAfterTenth = 0;
    std::size_t heapAfterLast = 0;
    for (int match = 1; match <= matches; ++match) {
        if (!playMatch(world, *gm, match)) {
            std::fprintf(stderr, "bench_soak: match %d did not start\n", match);
            return 1;
        }
        const std::size_t heap = heapInUse();
        if (match == 1) heapAfterFirst = heap;
        if (match == 10) heapAfterTenth = heap;
        heapAfterLast = heap;
        const throng::Physics& physics = world.service<throng::Physics>();
        std::printf("%6d %12zu %10zu %14zu %10zu %8zu %10d %10zu\n", match, heap, residentKilobytes(),
                    physics.memoryBytes(), physics.colliderCount(), world.liveObjectCount(),
                    world.service<throng::Navigation>().crowdCapacity(), world.log.lines().size());
        std::fflush(stdout);
    }
    const double growth = 100.0 * (double(heapAfterLast) - double(heapAfterFirst)) / double(heapAfterFirst);
    std::printf("heap after match 1: %zu bytes; after match %d: %zu bytes; growth %+.2f %%\n", heapAfterFirst,
                matches, heapAfterLast, growth);
    // Room that grows to a high-water mark (the navigation crowd doubles its capacity when a match
    // first needs more) shows in the first matches; growth that goes on shows after them.
    if (matches >= 20)
        std::printf("heap after match 10: %zu bytes; growth from there to match %d %+.2f %%\n",
                    heapAfterTenth, matches,
                    100.0 * (double(heapAfterLast) - double(heapAfterTenth)) / double(heapAfterTenth));
    return 0;
}
