#pragma once
// The balance lab: plays many matches with the player bot, side by side on several threads, and
// sums them up: the player's final rank, crowd size, eliminations and their times, and the
// rivals' final sizes, as a table and as JSON.

#include "game/bot_match.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace throng {

struct BalanceOptions {
    int matches = 20;
    int level = 0;
    std::uint32_t firstSeed = 1; // matches use firstSeed, firstSeed + 1, ...
    std::filesystem::path scene;
    int jobs = 0;               // threads; 0 = one per core
    std::filesystem::path json; // also write the JSON here; empty: standard output only
};

struct BalanceSummary {
    int matches = 0;
    std::vector<BotMatchResult> results; // by seed
    std::vector<std::string> errors;
};

BalanceSummary runBalance(const BalanceOptions& options, std::ostream& progress);
// The table and the JSON of a run, as the lab prints them.
void printBalanceTable(const BalanceOptions& options, const BalanceSummary& summary, std::ostream& out);
std::string balanceJson(const BalanceOptions& options, const BalanceSummary& summary);

// Runs the lab and returns the exit code (1 when a match could not be played).
int runBalanceLab(const BalanceOptions& options, std::ostream& out, std::ostream& progress);

} // namespace throng
