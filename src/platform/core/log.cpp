/*
 * Keeps a bounded list of log lines, with a mark that separates lines already taken from new ones.
 */
#include "platform/core/log.h"

#include <cstdio>

namespace throng {

void Log::write(std::string_view text, bool isError) {
    if (lines_.capacity() < kMaxLines) lines_.reserve(kMaxLines);
    if (lines_.size() >= kMaxLines) {
        // Dropping half at once keeps the costly shift rare. The mark moves with the lines: with
        // 500 dropped, 700 becomes 200, and 300 becomes 0.
        const std::size_t dropped = kMaxLines / 2;
        lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(dropped));
        mark_ = mark_ > dropped ? mark_ - dropped : 0;
    }
    lines_.push_back({std::string(text), isError});
    if (echoToStderr)
        std::fprintf(stderr, "%s%.*s\n", isError ? "error: " : "", int(text.size()), text.data());
}

std::vector<LogLine> Log::takeSinceMark() {
    std::vector<LogLine> out(lines_.begin() + std::ptrdiff_t(mark_), lines_.end());
    mark_ = lines_.size();
    return out;
}

bool Log::contains(std::string_view text) const {
    for (const auto& line : lines_)
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

} // namespace throng
