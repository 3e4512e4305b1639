#pragma once
// The debug log: lines in the order they were written, plain or "as an error". Tests and the
// headless trace read them back; the desktop game can echo them to stderr.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

struct LogLine {
    std::string text;
    bool isError = false;
};

class Log {
public:
    void info(std::string_view text) { write(text, false); }
    void error(std::string_view text) { write(text, true); }

    const std::vector<LogLine>& lines() const { return lines_; }
    // Lines written since the previous call (the trace records them in batches).
    std::vector<LogLine> takeSinceMark();
    bool contains(std::string_view text) const;
    void clear() { lines_.clear(), mark_ = 0; }
    // Past this many lines the oldest half goes. The room for them is taken with the first line,
    // so a long session's log stays within the same memory.
    static constexpr std::size_t kMaxLines = 4096;

    bool echoToStderr = false;

private:
    void write(std::string_view text, bool isError);

    std::vector<LogLine> lines_;
    std::size_t mark_ = 0;
};

} // namespace throng
