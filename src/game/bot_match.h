#pragma once
// One match of a scene played by the player bot in a world of its own, without a window: the
// default headless run and the balance lab both play their matches here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace throng {

struct BotMatchOptions {
    std::filesystem::path scene;
    std::uint32_t seed = 1;
    int level = 0; // the player's level, from a matching total score
    double frameSeconds = 1.0 / 60.0;
    std::filesystem::path navCache; // folder of built navigation meshes; empty builds each time
};

// One line of the final standings, best first.
struct StandingRow {
    std::string name;
    int size = 0;
    int kills = 0;
    bool eliminated = false;
    bool player = false;
};

struct BotMatchResult {
    std::string error; // why no match was played; empty when one was
    int leaders = 0;   // at the start, the player's included
    int rank = 0;      // the player's final standing, 1 = first
    int size = 0;      // the player's crowd at the end (at its elimination, if eliminated)
    int peakSize = 0;
    bool eliminated = false;
    double seconds = 0; // match time played when it ended
    std::string eliminator;
    int inViewAtHalfTime = -1;   // people and leaders in view 30 s in; -1 when it ended sooner
    std::vector<int> rivalSizes; // rivals left at the end
    std::vector<StandingRow> standings;
    int recruited = 0; // walkers the player took
    int taken = 0;     // people the player took from other crowds
    int kills = 0;     // leaders the player eliminated

    bool topHalf() const { return rank > 0 && rank * 2 <= leaders; }
};

// Match time, the player's crowd and standing; called once a second of match time.
struct MatchProgress {
    double seconds = 0;
    int size = 0;
    int rank = 0;
    int leaders = 0;
};

BotMatchResult playBotMatch(const BotMatchOptions& options,
                            const std::function<void(const MatchProgress&)>& progress = {});

} // namespace throng
