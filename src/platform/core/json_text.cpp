/*
 * Scans JSON text for brackets nested too deeply and turns parser failures into short messages
 * with a position. Both paths turn a byte offset into a line and column by walking the text from
 * its start, which is done only once something has failed. Quoted input goes through clipped(), so
 * a huge token cannot flood a message.
 */
#include "platform/core/json_text.h"

namespace throng {

namespace {

struct Place {
    std::size_t line = 1;
    std::size_t column = 1;
};

Place placeOf(std::string_view text, std::size_t offset) {
    Place place;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n')
            ++place.line, place.column = 1;
        else
            ++place.column;
    }
    return place;
}

std::string placeText(const Place& p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

} // namespace

std::optional<std::string> findDeepNesting(std::string_view text, int maxDepth) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // An escape skips the byte after it, so \" does not end the string; an unclosed string
            // ends the scan.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            // Stops on the closing slash, which the loop then steps over; an unclosed comment ends
            // the scan.
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return placeText(placeOf(text, i)) + ": lists and objects nest deeper than " +
                       std::to_string(maxDepth) + " levels";
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

std::string clipped(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The dots count towards the limit: 60 keeps 57 characters.
    return std::string(text.substr(0, limit > 3 ? limit - 3 : 0)) + "...";
}

namespace json_text_detail {

// Id 406 gets its own wording with the token searched for in the text; other messages lose
// everything up to "parse error ".
std::string describeFailure(std::string_view text, int id, const char* what) {
    std::string why = what;
    // The library's number overflow names the token but not where it is.
    if (id == 406) {
        const auto open = why.find('\''), close = why.rfind('\'');
        const std::string token =
            open != std::string::npos && close > open ? why.substr(open + 1, close - open - 1) : "";
        const std::size_t at = token.empty() ? std::string_view::npos : text.find(token);
        return "a number too large" +
               (at == std::string_view::npos ? "" : " at " + placeText(placeOf(text, at))) + ": " +
               clipped(token) + " (numbers must fit a double, about ±1.8e308)";
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 5: <why>"
    if (auto at = why.find("parse error "); at != std::string::npos) why = why.substr(at + 12);
    return "malformed JSON " + clipped(why, 200);
}

} // namespace json_text_detail

} // namespace throng
