/*
 * Runs one bot match and turns its result into plain text. playDefaultMatch gives playBotMatch a
 * callback that reports progress at every fifth match second, then hands the result to
 * printMatchResult. Progress and errors go to one stream and the result to another, so the tables
 * can be redirected on their own.
 */
#include "app/default_match.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace throng {

namespace {

// The last two digits are tested before the last one, because 11 to 13 take "th": 112 gives 112th,
// but 22 gives 22nd.
std::string ordinal(int n) {
    const int tens = n % 100;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : n % 10 == 1            ? "st"
                         : n % 10 == 2            ? "nd"
                         : n % 10 == 3            ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
}

// Rounds to whole seconds before splitting them, so 59.6 becomes 1:00 and not 0:60.
std::string clockText(double seconds) {
    char text[16];
    const int s = int(std::lround(seconds));
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// Text wider than the column is kept whole and pushes the rest of its row to the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

} // namespace

void printMatchResult(const BotMatchResult& r, std::ostream& out) {
    out << "\nStandings\n";
    out << "    #  " << padded("Leader", 18) << rightAligned("Crowd", 6) << rightAligned("Kills", 7) << "\n";
    for (std::size_t i = 0; i < r.standings.size(); ++i) {
        const StandingRow& row = r.standings[i];
        std::string name = row.name + (row.player ? " (you)" : "");
        // The place is the position in standings, so their order matters. An eliminated leader
        // shows "out" and a blank for the kills.
        out << (row.player ? " > " : "   ") << rightAligned(std::to_string(i + 1), 2) << "  "
            << padded(name, 18) << rightAligned(row.eliminated ? "out" : "x" + std::to_string(row.size), 6)
            << rightAligned(row.eliminated ? "" : std::to_string(row.kills), 7) << "\n";
    }
    out << "\nYour result\n";
    if (r.eliminated)
        out << "  eliminated by " << r.eliminator << " after " << clockText(r.seconds) << ", ";
    else
        out << "  the clock ran out after " << clockText(r.seconds) << ", ";
    out << ordinal(r.rank) << " of " << r.leaders << ", crowd x" << r.size << " (largest x" << r.peakSize
        << ")\n";
    out << "\nStatistics\n";
    out << "  walkers recruited          " << rightAligned(std::to_string(r.recruited), 4) << "\n";
    out << "  taken from other crowds    " << rightAligned(std::to_string(r.taken), 4) << "\n";
    out << "  leaders eliminated         " << rightAligned(std::to_string(r.kills), 4) << "\n";
    if (r.inViewAtHalfTime >= 0)
        out << "  in view 30 s in            " << rightAligned(std::to_string(r.inViewAtHalfTime), 4) << "\n";
}

int playDefaultMatch(const BotMatchOptions& options, std::ostream& out, std::ostream& progress) {
    progress << "throng: no display needed: the player bot plays one match of "
             << options.scene.filename().string() << " (seed " << options.seed << ", level " << options.level
             << ")\n";
    // A value that no match second has, so that second 0 is reported too.
    int lastShown = -1;
    const BotMatchResult result = playBotMatch(options, [&](const MatchProgress& p) {
        // The callback may come several times within one second; lastShown lets only the first
        // through, at 0, 5, 10 and so on.
        const int second = int(p.seconds);
        if (second % 5 != 0 || second == lastShown) return;
        lastShown = second;
        progress << "  " << clockText(p.seconds) << "  you x" << p.size << ", " << ordinal(p.rank) << " of "
                 << p.leaders << " leaders left\n"
                 << std::flush;
    });
    // Tested before printing, so a failed match prints no standings.
    if (!result.error.empty()) {
        progress << "throng: " << result.error << "\n";
        return 1;
    }
    printMatchResult(result, out);
    out << "\nTo play it yourself in a window: run scripts/play (or throng) where there is a display.\n";
    return 0;
}

} // namespace throng
