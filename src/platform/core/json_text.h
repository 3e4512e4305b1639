#pragma once
// Reading JSON that comes from outside (scene files, scripts): limits checked before parsing and
// error lines that say where the text went wrong without echoing it at length.

#include "platform/core/kind.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace throng {

// "line 3, column 7: lists and objects nest deeper than 64 levels" for the first bracket past
// `maxDepth`; nothing when the text stays within it. Brackets in strings and comments do not count.
std::optional<std::string> findDeepNesting(std::string_view text, int maxDepth);

// Parses `text` (comments allowed) into `out`; on failure returns why, as "malformed JSON at line
// 1, column 5: ..." or "a number too large at line 2, column 9: 1e400 (numbers must fit a double)".
template <class JsonType>
std::optional<std::string> parseJsonText(std::string_view text, JsonType& out);

// `text` cut to `limit` characters with "..." when longer, for quoting input in messages.
std::string clipped(std::string_view text, std::size_t limit = 60);

namespace json_text_detail {
std::string describeFailure(std::string_view text, int id, const char* what);
}

template <class JsonType>
std::optional<std::string> parseJsonText(std::string_view text, JsonType& out) {
    try {
        out = JsonType::parse(text.begin(), text.end(), nullptr, true, /*ignore_comments=*/true);
        return std::nullopt;
    } catch (const typename JsonType::exception& e) {
        return json_text_detail::describeFailure(text, e.id, e.what());
    }
}

} // namespace throng
