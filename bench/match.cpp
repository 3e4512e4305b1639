// A whole 60-second match on the main scene, headless at 60 frames a second: a scripted player
// starts it, holds the pointer and drags in slow sweeps while the rivals play on their own.
// With --people=N the match keeps N people in play (half in the crowds), --seed=S seeds it,
// --threads=N shares the navigation's agent work and the members' contact checks over N threads,
// --frame-time=S steps the world by S seconds a frame (a slow front end's frames; the world takes
// at most 1/3 s a step), --scene=FILE plays a copy of the main scene with other values and
// --frames=FILE writes every timed frame's own figures and --plays=N plays it N times.
// Prints the time per frame (median and p99), per person in play and for the whole match (the sum
// of the frames' steps), each also as the thread's processor time, which a busy machine inflates
// less; then the peak memory, the people in play and the members of crowds whose leader is still
// in the match (at the start, at the fewest and at the end), the members left without a leader
// and the people the navigation does not move, the walkers' finished trips and new overlaps per
// minute, the frame the match ended on and why, and a digest of where everybody stands at the end:
// two builds that play the same match print the same digest.

#include "crowd/npc_agent.h"
#include "game/kinds.h"
#include "match/game_managers.h"
#include "match/match_settings.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace throng {
namespace {

double frameTime = 1.0 / 60; // --frame-time=S: seconds a frame (a slow front end's frames)

// --people=N keeps N people in play, half of them in the crowds (0: the scene's own numbers);
// --seed=S seeds the shared generator (7 unless given) and, with --people, starts the fixed clock
// S seconds later.
int people = 0;
std::uint32_t seed = 7;
int threads = 1; // --threads=N: the navigation's and the physics' worker threads, the caller included
// --scene=FILE plays another scene file (a copy of the main scene with other values)
std::string sceneFile = THRONG_SOURCE_DIR "/assets/scenes/main/main.json";
// --frames=FILE writes a line per timed frame: its number, when it began (CLOCK_MONOTONIC, ns, the
// clock `perf record -k CLOCK_MONOTONIC` stamps samples with), its wall and processor time (us) and
// the people in play after it; the slow frames' samples can then be picked out of a profile. With
// --plays it holds the last play's frames and each frame's least processor time over the plays.
std::string framesFile;
// --plays=N plays the match N times in fresh worlds (each must end on the same digest) and also
// prints, for every frame, its least processor time over the plays: a busy spell of the machine
// rarely hits the same frame twice, so that leaves the frames that the match itself makes slow.
int plays = 1;

std::uint64_t endDigest = 0;
std::string matchEnd; // how the match ended, printed after the figures

double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void writeFrames(const std::vector<std::int64_t>& starts, const std::vector<double>& wallMicros,
                 const std::vector<double>& cpuMicros, const std::vector<std::size_t>& inPlay,
                 const std::vector<double>& quickestCpuMicros) {
    std::FILE* out = std::fopen(framesFile.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "bench_match: cannot write the frames to %s\n", framesFile.c_str());
        return;
    }
    const bool quickest = plays > 1;
    std::fprintf(out, "frame start_ns wall_us cpu_us in_play%s\n", quickest ? " quickest_cpu_us" : "");
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::fprintf(out, "%zu %lld %.1f %.1f %zu", i, static_cast<long long>(starts[i]), wallMicros[i],
                     cpuMicros[i], inPlay[i]);
        if (quickest) std::fprintf(out, " %.1f", quickestCpuMicros[i]);
        std::fputc('\n', out);
    }
    std::fclose(out);
}

// FNV-1a over every person's and leader's world position and facing, in the scene's order.
std::uint64_t digestOf(const World& world) {
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    std::vector<NpcAgent*> people;
    world.findAll(people);
    for (const NpcAgent* person : people) {
        const glm::vec3 at = person->object().position();
        const glm::quat facing = person->object().rotation();
        add(&at, sizeof at);
        add(&facing, sizeof facing);
    }
    if (const auto* gm = GameManagers::GM.get())
        for (const Ref<SceneObject>& leader : gm->players)
            if (const SceneObject* o = leader.get()) {
                const glm::vec3 at = o->position();
                add(&at, sizeof at);
            }
    return hash;
}

// What a player sees of the people, looked at after each frame (untimed): how many are in play,
// how many follow a leader still in the match, how many trips the walkers finish (a walker coming
// to a stop) and how often a walker starts to overlap somebody (their centres closer than their
// two radii), sampled ten times a second.
class PeopleWatch {
public:
    void look(const World& world, int frame) {
        people_.clear();
        world.findAll(people_);
        std::size_t leaders = 0;
        if (const auto* gm = GameManagers::GM.get()) leaders = gm->players.size();
        inPlay = people_.size() + leaders;
        members = orphans = offNavigation = 0;
        for (const NpcAgent* person : people_) {
            const NavAgent* nav = person->object().get<NavAgent>();
            if (!nav || !nav->isOnNavMesh()) ++offNavigation;
            const SceneObject* leader = person->player.get();
            if (person->currentState == NpcAgent::State::Following) {
                if (leader && !leader->markedForDestroy())
                    ++members;
                else
                    ++orphans;
            }
            if (person->currentState != NpcAgent::State::Wondering) continue;
            const bool moving = nav && glm::length(nav->velocity()) > 0.0f;
            bool& wasMoving = walking_[identityOf(*person)];
            if (wasMoving && !moving) ++trips;
            wasMoving = moving;
        }
        if (frame % 6 == 0) countOverlaps();
    }

    std::size_t inPlay = 0;
    std::size_t members = 0;
    std::size_t orphans = 0;       // members whose leader has left the match
    std::size_t offNavigation = 0; // people with no place in the navigation's crowd: they stand
    std::size_t trips = 0;
    std::size_t overlaps = 0;

private:
    // The slot and its generation: a person made where one was freed is somebody else, as an
    // address reused by the allocator would not say.
    static std::uint64_t identityOf(const NpcAgent& person) {
        return std::uint64_t(person.slot()) << 32 | person.generation();
    }
    struct Placed {
        std::uint64_t person;
        glm::vec2 at;
        float radius;
        bool walker;
    };
    void countOverlaps() {
        constexpr float kCell = 1.0f;
        grid_.clear();
        placed_.clear();
        for (const NpcAgent* person : people_) {
            const NavAgent* nav = person->object().get<NavAgent>();
            const glm::vec3 at = person->object().position();
            placed_.push_back({identityOf(*person),
                               {at.x, at.z},
                               nav ? nav->radius : 0.0f,
                               person->currentState == NpcAgent::State::Wondering});
        }
        auto key = [](int x, int z) { return (std::int64_t(x) << 32) ^ std::uint32_t(z); };
        for (std::size_t i = 0; i < placed_.size(); ++i)
            grid_[key(int(std::floor(placed_[i].at.x / kCell)), int(std::floor(placed_[i].at.y / kCell)))]
                .push_back(i);
        std::set<std::pair<std::uint64_t, std::uint64_t>> now;
        for (const Placed& a : placed_) {
            if (!a.walker) continue;
            const int cx = int(std::floor(a.at.x / kCell)), cz = int(std::floor(a.at.y / kCell));
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto cell = grid_.find(key(cx + dx, cz + dz));
                    if (cell == grid_.end()) continue;
                    for (const std::size_t j : cell->second) {
                        const Placed& b = placed_[j];
                        if (b.person == a.person || glm::distance(a.at, b.at) >= a.radius + b.radius)
                            continue;
                        now.insert(std::minmax(a.person, b.person));
                    }
                }
        }
        for (const auto& pair : now)
            overlaps += overlapping_.count(pair) == 0;
        overlapping_.swap(now);
    }

    std::vector<NpcAgent*> people_;
    std::map<std::uint64_t, bool> walking_;
    std::map<std::int64_t, std::vector<std::size_t>> grid_;
    std::vector<Placed> placed_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> overlapping_;
};

// Why the benchmark's loop stopped: the match's own end, told apart as the end screens tell it.
std::string whyEnded(const GameManagers& gm) {
    if (gm.gameisStarted) return "still running at the frame limit";
    if (std::floor(gm.timer) <= 0) return "the clock ran out";
    if (const SceneObject* panel = gm.endgamekilledpanel.get(); panel && panel->activeSelf())
        return "the player's leader was eliminated";
    if (gm.players.size() <= 1) return "no rival was left";
    return "ended with time left";
}

void WholeMatch(benchmark::State& state) {
    registerAllKinds();
    std::vector<double> quickestCpuMicros; // per frame, over the plays
    int played = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        world.addService(std::make_unique<Prefs>(world.log));
        world.service<Navigation>().setThreads(threads);
        world.service<Physics>().setThreads(threads);
        world.random.seed(seed);
        // With a people count the set-up draws nothing before the game reseeds the generator
        // from the clock, so there the seed also starts the fixed clock S seconds later: each
        // seed plays a match of its own.
        world.clock.fix(LocalClock::defaultFixedStart +
                        (people > 0 ? std::int64_t(seed) * LocalClock::ticksPerSecond : 0));
        SceneLoadResult loaded = loadScene(world, sceneFile);
        if (!loaded) {
            state.SkipWithError(loaded.error.c_str());
            return;
        }
        // Set before the first frame, as `throng --people` sets it: the match's set-up then sizes
        // the city for it.
        GameManagers* gm = world.findFirst<GameManagers>();
        if (!gm) {
            state.SkipWithError("the main scene has no match manager");
            return;
        }
        gm->peopleInPlay = people;
        world.step(frameTime);
        for (int i = 0; people > 0 && i < 30; ++i)
            world.step(frameTime); // the crowds fill up a batch a frame
        gm->onplayClick();
        for (int i = 0; i < 30; ++i)
            world.step(frameTime); // past the pre-match pause
        const glm::vec2 centre(world.screen.width / 2, world.screen.height / 3);
        world.input.pointerDown(centre);
        for (int i = 0; i < 30 && !gm->gameisStarted; ++i)
            world.step(frameTime);
        PeopleWatch watch;
        watch.look(world, 0);
        const std::size_t peopleAtStart = watch.inPlay;
        const std::size_t membersAtStart = watch.members;
        const std::size_t leadersAtStart = gm->players.size();
        std::size_t mostOffNavigation = watch.offNavigation;
        watch.trips = watch.overlaps = 0;
        state.ResumeTiming();

        // Only the world's steps are timed: the people count for the per-person figure is the
        // benchmark's own work and stays outside.
        std::vector<double> frameMicros;
        std::vector<double> perPersonMicros;
        std::vector<double> frameCpuMicros;    // this thread's processor time: what waiting for a
                                               // busy machine's processor adds to the wall time is left out
        std::vector<std::int64_t> frameStarts; // CLOCK_MONOTONIC, ns
        std::vector<std::size_t> frameInPlay;
        double matchSeconds = 0;
        double matchCpuSeconds = 0;
        std::size_t fewestPeople = peopleAtStart;
        std::size_t fewestMembers = membersAtStart;
        for (int frame = 0; gm->gameisStarted && frame < 70 * 60; ++frame) {
            // Slow sweeps left and right: the leader turns one way, then the other.
            const float sweep = 120.0f * std::sin(float(frame) * 0.02f);
            world.input.pointerMove(centre + glm::vec2(sweep, 0));
            if (!framesFile.empty()) frameStarts.push_back(monotonicNanos());
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuMicros();
            world.step(frameTime);
            const double cpuUs = threadCpuMicros() - cpu0;
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            frameMicros.push_back(us);
            frameCpuMicros.push_back(cpuUs);
            matchSeconds += us * 1e-6;
            matchCpuSeconds += cpuUs * 1e-6;
            watch.look(world, frame + 1);
            const std::size_t inPlay = watch.inPlay;
            fewestPeople = std::min(fewestPeople, inPlay);
            fewestMembers = std::min(fewestMembers, watch.members);
            mostOffNavigation = std::max(mostOffNavigation, watch.offNavigation);
            perPersonMicros.push_back(us / double(std::max<std::size_t>(1, inPlay)));
            frameInPlay.push_back(inPlay);
        }

        state.PauseTiming();
        auto percentile = [](std::vector<double> v, double p) {
            if (v.empty()) return 0.0;
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
        };
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["frames"] = double(frameMicros.size());
        state.counters["median_us_per_frame"] = percentile(frameMicros, 0.5);
        state.counters["p99_us_per_frame"] = percentile(frameMicros, 0.99);
        state.counters["median_us_per_person"] = percentile(perPersonMicros, 0.5);
        state.counters["match_s"] = matchSeconds;
        state.counters["median_cpu_us_per_frame"] = percentile(frameCpuMicros, 0.5);
        state.counters["p99_cpu_us_per_frame"] = percentile(frameCpuMicros, 0.99);
        state.counters["match_cpu_s"] = matchCpuSeconds;
        state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["people_start"] = double(peopleAtStart);
        state.counters["people_end"] = double(watch.inPlay);
        state.counters["people_fewest"] = double(fewestPeople);
        state.counters["members_start"] = double(membersAtStart);
        state.counters["members_end"] = double(watch.members);
        state.counters["members_fewest"] = double(fewestMembers);
        state.counters["members_orphaned_end"] = double(watch.orphans);
        state.counters["people_off_navigation_most"] = double(mostOffNavigation);
        state.counters["leaders_start"] = double(leadersAtStart);
        state.counters["leaders_end"] = double(gm->players.size());
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.1f", double(gm->gameTime) - double(gm->timer));
        matchEnd = "match end: frame " + std::to_string(frameMicros.size()) + ", " + clock +
                   " s on the match clock: " + whyEnded(*gm);
        const double minutes =
            double(frameMicros.size()) * std::min(frameTime, double(world.time.maxDeltaTime)) / 60.0;
        state.counters["walker_trips_per_min"] = double(watch.trips) / std::max(minutes, 1e-9);
        state.counters["walker_overlaps_per_min"] = double(watch.overlaps) / std::max(minutes, 1e-9);
        const std::uint64_t digest = digestOf(world);
        if (played++ == 0) {
            endDigest = digest;
            quickestCpuMicros = frameCpuMicros;
        } else if (digest != endDigest || frameCpuMicros.size() != quickestCpuMicros.size()) {
            state.SkipWithError("the plays of one match ended differently: the match is not repeatable");
            return;
        } else {
            for (std::size_t i = 0; i < frameCpuMicros.size(); ++i)
                quickestCpuMicros[i] = std::min(quickestCpuMicros[i], frameCpuMicros[i]);
        }
        if (played == plays && !framesFile.empty())
            writeFrames(frameStarts, frameMicros, frameCpuMicros, frameInPlay, quickestCpuMicros);
        if (played == plays && plays > 1) {
            state.counters["median_cpu_us_per_frame_quickest"] = percentile(quickestCpuMicros, 0.5);
            state.counters["p99_cpu_us_per_frame_quickest"] = percentile(quickestCpuMicros, 0.99);
        }
        state.ResumeTiming();
    }
}

} // namespace
} // namespace throng

int main(int argc, char** argv) {
    // Our own flags first; Google Benchmark refuses what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--people="))
            throng::people = std::max(0, std::atoi(argv[i] + 9));
        else if (arg.starts_with("--threads="))
            throng::threads = std::max(1, std::atoi(argv[i] + 10));
        else if (arg.starts_with("--frame-time="))
            throng::frameTime = std::clamp(std::atof(argv[i] + 13), 1e-4, 1.0);
        else if (arg.starts_with("--scene="))
            throng::sceneFile = argv[i] + 8;
        else if (arg.starts_with("--plays="))
            throng::plays = std::max(1, std::atoi(argv[i] + 8));
        else if (arg.starts_with("--frames="))
            throng::framesFile = argv[i] + 9;
        else if (arg.starts_with("--seed="))
            throng::seed = std::uint32_t(std::strtoul(argv[i] + 7, nullptr, 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (throng::people > throng::kMostPeopleInPlay) {
        std::fprintf(stderr,
                     "bench_match: --people expects 0 to %d: the navigation moves no more people at once\n",
                     throng::kMostPeopleInPlay);
        return 2;
    }
    benchmark::RegisterBenchmark("WholeMatch", throng::WholeMatch)
        ->Iterations(throng::plays)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s\nend digest %016llx\n", throng::matchEnd.c_str(),
                static_cast<unsigned long long>(throng::endDigest));
    return 0;
}
