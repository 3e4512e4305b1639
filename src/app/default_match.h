#pragma once
// The headless game without a scene: one match of the main scene played by the player bot,
// with its progress while it runs and the standings, the player's result and the statistics as
// a table at the end.

#include "game/bot_match.h"

#include <iosfwd>

namespace throng {

// The standings, the player's result and the statistics of one match, as text.
void printMatchResult(const BotMatchResult& result, std::ostream& out);

// Plays the match and returns the exit code: 0 when it was played, 1 when it could not be.
int playDefaultMatch(const BotMatchOptions& options, std::ostream& out, std::ostream& progress);

} // namespace throng
