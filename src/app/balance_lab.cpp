/*
 * Plays the matches on worker threads, keeps one result per seed and condenses them into medians,
 * percentiles and shares. runBalance fills the summary; the table and the JSON both pass it
 * through figuresOf, so they rest on the same figures. A match with an error keeps its slot in the
 * results but counts in no figure, and goes into the error list instead. runBalanceLab runs the
 * steps in order and turns errors into the exit code.
 */
#include "app/balance_lab.h"

#include "platform/core/types.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

namespace throng {

namespace {

// The limit is inclusive. The table row and the JSON key spell out 15 s as text, so a change here
// means changing both.
constexpr double kEarlySeconds = 15; // an elimination this soon means the start was unfair

struct Spread {
    double median = 0, low = 0, high = 0, mean = 0; // low and high: the 10th and 90th percentiles
    int count = 0;
};

// Takes a copy because it sorts. No values give zeros and a count of 0, by which the table leaves
// out some rows.
Spread spreadOf(std::vector<double> values) {
    Spread s;
    s.count = int(values.size());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        // A percentile between two sorted neighbours is interpolated: for 10, 20, 30, 40 and q =
        // 0.9 the position is 2.7, giving 30 + 10 * 0.7 = 37.
        const double position = q * double(values.size() - 1);
        const auto below = std::size_t(position);
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (position - double(below));
    };
    s.median = at(0.5), s.low = at(0.1), s.high = at(0.9);
    for (double v : values)
        s.mean += v;
    s.mean /= double(values.size());
    return s;
}

struct Figures {
    int played = 0;
    int topHalf = 0;
    int eliminated = 0;
    int eliminatedEarly = 0;
    int won = 0;
    std::map<int, int> ranks;
    Spread size, peak, eliminatedAt, rivals, rivalLargest, inView;
};

Figures figuresOf(const BalanceSummary& summary) {
    Figures f;
    std::vector<double> sizes, peaks, eliminatedAt, rivals, largest, inView;
    for (const BotMatchResult& r : summary.results) {
        // Skipped before anything is counted, so played, the base of the shares, holds only
        // matches that really ran.
        if (!r.error.empty()) continue;
        ++f.played;
        f.topHalf += r.topHalf();
        f.won += r.rank == 1;
        ++f.ranks[r.rank];
        sizes.push_back(r.size);
        peaks.push_back(r.peakSize);
        // Only eliminations give a time; a match that ran to the clock would push the median up
        // with its full length.
        if (r.eliminated) {
            ++f.eliminated;
            f.eliminatedEarly += r.seconds <= kEarlySeconds;
            eliminatedAt.push_back(r.seconds);
        }
        // Every rival is one value here, so matches with many rivals weigh more; the largest rival
        // below is one value per match.
        for (int s : r.rivalSizes)
            rivals.push_back(s);
        if (!r.rivalSizes.empty())
            largest.push_back(*std::max_element(r.rivalSizes.begin(), r.rivalSizes.end()));
        if (r.inViewAtHalfTime >= 0) inView.push_back(r.inViewAtHalfTime);
    }
    f.size = spreadOf(sizes), f.peak = spreadOf(peaks), f.eliminatedAt = spreadOf(eliminatedAt);
    f.rivals = spreadOf(rivals), f.rivalLargest = spreadOf(largest), f.inView = spreadOf(inView);
    return f;
}

// No matches give 0 instead of a division by zero; 3 of 20 give 15.
double percent(int part, int whole) {
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

std::string line(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

nlohmann::ordered_json spreadJson(const Spread& s) {
    return {{"median", s.median}, {"p10", s.low}, {"p90", s.high}, {"mean", s.mean}, {"count", s.count}};
}

} // namespace

BalanceSummary runBalance(const BalanceOptions& options, std::ostream& progress) {
    BalanceSummary summary;
    summary.matches = options.matches;
    // One slot per seed, made before a thread starts: workers write to different elements and the
    // vector never reallocates, so results need no lock.
    summary.results.resize(std::size_t(std::max(options.matches, 0)));
    // hardware_concurrency may return 0, and more threads than matches would be idle, hence both
    // limits: on 8 cores, 20 matches use 8 threads, 3 matches use 3 and none still give 1.
    const int jobs =
        std::max(1, std::min(options.jobs > 0 ? options.jobs : int(std::thread::hardware_concurrency()),
                             options.matches));
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex report;
    auto worker = [&] {
        // next++ hands each index to exactly one worker, so a thread done with a short match takes
        // another at once. The seed depends on the index alone, so the number of threads does not
        // change which matches are played.
        for (int i = next++; i < options.matches; i = next++) {
            BotMatchOptions match;
            match.scene = options.scene;
            match.level = options.level;
            match.seed = options.firstSeed + std::uint32_t(i);
            summary.results[std::size_t(i)] = playBotMatch(match);
            const int finished = ++done;
            std::lock_guard lock(report);
            progress << "\rbalance: " << finished << " of " << options.matches << " matches played"
                     << std::flush;
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(worker);
    // Results are read only after the join, and the locals that the workers capture by reference
    // must outlive the threads.
    for (std::thread& t : threads)
        t.join();
    progress << "\n";
    for (std::size_t i = 0; i < summary.results.size(); ++i)
        if (!summary.results[i].error.empty())
            summary.errors.push_back("seed " + std::to_string(options.firstSeed + i) + ": " +
                                     summary.results[i].error);
    return summary;
}

void printBalanceTable(const BalanceOptions& options, const BalanceSummary& summary, std::ostream& out) {
    const Figures f = figuresOf(summary);
    // 20 matches from seed 1 print seeds 1 to 20; the max keeps the last seed from falling below
    // the first when there are none.
    out << line("Balance of %s: %d matches at level %d, seeds %u to %u\n",
                options.scene.filename().string().c_str(), f.played, options.level, options.firstSeed,
                options.firstSeed + std::uint32_t(std::max(options.matches - 1, 0)));
    out << "\n| the player | value |\n|---|---|\n";
    out << line("| finished in the top half | %.1f %% |\n", percent(f.topHalf, f.played));
    out << line("| finished first | %.1f %% |\n", percent(f.won, f.played));
    out << line("| eliminated | %.1f %% |\n", percent(f.eliminated, f.played));
    out << line("| eliminated in the first 15 s | %.1f %% |\n", percent(f.eliminatedEarly, f.played));
    // Without eliminations the spread is all zeros, which would read as an elimination at 0 s.
    if (f.eliminatedAt.count > 0)
        out << line("| time of elimination (median, p10-p90) | %.1f s (%.1f-%.1f) |\n", f.eliminatedAt.median,
                    f.eliminatedAt.low, f.eliminatedAt.high);
    out << line("| final crowd (median, p10-p90) | x%.0f (x%.0f-x%.0f) |\n", f.size.median, f.size.low,
                f.size.high);
    out << line("| largest crowd in the match (median) | x%.0f |\n", f.peak.median);
    out << line("| rivals' final crowds (median, p90) | x%.0f, x%.0f |\n", f.rivals.median, f.rivals.high);
    out << line("| largest rival at the end (median) | x%.0f |\n", f.rivalLargest.median);
    if (f.inView.count > 0)
        out << line("| people and leaders in view 30 s in (median) | %.0f |\n", f.inView.median);
    out << "\n| final rank | matches | share |\n|---|---|---|\n";
    for (const auto& [rank, count] : f.ranks)
        out << line("| %d | %d | %.1f %% |\n", rank, count, percent(count, f.played));
}

std::string balanceJson(const BalanceOptions& options, const BalanceSummary& summary) {
    const Figures f = figuresOf(summary);
    nlohmann::ordered_json ranks = nlohmann::ordered_json::object();
    for (const auto& [rank, count] : f.ranks)
        ranks[std::to_string(rank)] = count;
    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < summary.results.size(); ++i) {
        const BotMatchResult& r = summary.results[i];
        // The index also runs over failed matches, so each entry keeps its true seed: if the
        // second of three from seed 1 failed, 1 and 3 remain.
        if (!r.error.empty()) continue;
        matches.push_back({{"seed", options.firstSeed + i},
                           {"leaders", r.leaders},
                           {"rank", r.rank},
                           {"size", r.size},
                           {"eliminated", r.eliminated},
                           {"seconds", std::round(r.seconds * 100) / 100},
                           {"rivalSizes", r.rivalSizes},
                           {"inViewAt30", r.inViewAtHalfTime}});
    }
    // ordered_json keeps the keys in this order. Shares are fractions here, so percentages are
    // divided by 100: 15 % becomes 0.15.
    const nlohmann::ordered_json json = {{"scene", options.scene.filename().string()},
                                         {"level", options.level},
                                         {"firstSeed", options.firstSeed},
                                         {"matches", f.played},
                                         {"topHalf", percent(f.topHalf, f.played) / 100},
                                         {"won", percent(f.won, f.played) / 100},
                                         {"eliminated", percent(f.eliminated, f.played) / 100},
                                         {"eliminatedInFirst15s", percent(f.eliminatedEarly, f.played) / 100},
                                         {"eliminationSeconds", spreadJson(f.eliminatedAt)},
                                         {"ranks", ranks},
                                         {"finalSize", spreadJson(f.size)},
                                         {"peakSize", spreadJson(f.peak)},
                                         {"rivalFinalSizes", spreadJson(f.rivals)},
                                         {"largestRival", spreadJson(f.rivalLargest)},
                                         {"inViewAt30", spreadJson(f.inView)},
                                         {"perMatch", matches}};
    return json.dump(2);
}

int runBalanceLab(const BalanceOptions& options, std::ostream& out, std::ostream& progress) {
    const BalanceSummary summary = runBalance(options, progress);
    // Errors go to progress, which leaves out with just the table and the JSON.
    for (const std::string& e : summary.errors)
        progress << "balance: " << e << "\n";
    printBalanceTable(options, summary, out);
    const std::string json = balanceJson(options, summary);
    out << "\n" << json << "\n";
    if (!options.json.empty()) {
        std::ofstream file(options.json, std::ios::trunc);
        file << json << "\n";
        // A file that could not be opened ends up here too, since writing to it fails. The results
        // are already on out by then.
        if (!file) {
            progress << "balance: cannot write " << options.json.string() << "\n";
            return 1;
        }
    }
    return summary.errors.empty() ? 0 : 1;
}

} // namespace throng
