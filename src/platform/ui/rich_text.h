#pragma once
// Colour tags inside texts: "<color=yellow>Rival</color> joined", "<color=#ff8800>", "#rrggbbaa".
// Bold, italic and size tags are taken out of the shown text and otherwise ignored. A tag that is
// unknown, malformed or has no partner is shown as it was written, so a typed "<3" survives.

#include "platform/core/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace throng {

struct TextRun {
    std::string text;
    Color color{1.0f};
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Runs in reading order; neighbours of the same colour are merged and empty runs dropped.
std::vector<TextRun> parseRichText(std::string_view text, Color baseColor);

// The text as shown, tags taken out.
std::string plainText(std::string_view text);

// A colour by name ("red", "yellow", ...) or "#rrggbb" / "#rrggbbaa"; false when it is neither.
bool parseTagColor(std::string_view value, Color& out);

} // namespace throng
