/*
 * Turns tagged text into coloured runs in three passes. tokenize cuts the text into plain pieces
 * and recognised tags, pairTags marks the tags that have a partner, and parseRichText walks the
 * result with a stack of colours. A token counts as literal until pairing clears that, so
 * unmatched tags come out as written. Tokens only view the caller's text; characters are copied
 * when a run is built.
 */
#include "platform/ui/rich_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace throng {

namespace {

struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};
constexpr std::array<NamedColor, 23> kNamedColors{{
    {"aqua", 0x00ffff},    {"black", 0x000000},    {"blue", 0x0000ff},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff},   {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},     {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xffa500},  {"purple", 0x800080},   {"red", 0xff0000},       {"silver", 0xc0c0c0},
    {"teal", 0x008080},    {"white", 0xffffff},    {"yellow", 0xffff00},
}};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives -1 for anything that is not a hex digit; parseTagColor turns the whole colour down on it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits 0xRRGGBB into channels of 0..1 with full alpha: 0xffa500 gives 1.0, 165/255 = 0.647 and
// 0.
Color fromRgb(std::uint32_t rgb) {
    return {float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f, float(rgb & 0xff) / 255.0f,
            1.0f};
}

enum class TagKind { Color, Bold, Italic, Size };

struct Token {
    std::string_view text; // as written, tag brackets included
    std::optional<TagKind> tag;
    bool closing = false;
    Color color{1.0f};
    bool literal = true; // plain text, or a tag without a partner
};

// Strips one pair of matching quotes. The size check keeps a lone quote from being taken as both
// ends of a pair.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Takes digits and dots only, so "20px", "50%" and "-4" fail and such a size tag stays visible.
// The value itself is not used.
bool isNumber(std::string_view v) {
    if (v.empty()) return false;
    return std::all_of(v.begin(), v.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// Reads the inside of "<...>"; nothing when it is not a tag we know.
std::optional<Token> readTag(std::string_view inside) {
    Token t;
    if (!inside.empty() && inside.front() == '/') {
        t.closing = true;
        const std::string name = lower(inside.substr(1));
        if (name == "color")
            t.tag = TagKind::Color;
        else if (name == "b")
            t.tag = TagKind::Bold;
        else if (name == "i")
            t.tag = TagKind::Italic;
        else if (name == "size")
            t.tag = TagKind::Size;
        else
            return std::nullopt;
        return t;
    }
    const std::size_t eq = inside.find('=');
    const std::string name = lower(inside.substr(0, eq));
    // Without a '=' the value is empty, which both isNumber and parseTagColor refuse, so a bare
    // <size> or <color> is not a tag.
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : unquote(inside.substr(eq + 1));
    if (name == "b" && eq == std::string_view::npos)
        t.tag = TagKind::Bold;
    else if (name == "i" && eq == std::string_view::npos)
        t.tag = TagKind::Italic;
    else if (name == "size" && isNumber(value))
        t.tag = TagKind::Size;
    else if (name == "color" && parseTagColor(value, t.color))
        t.tag = TagKind::Color;
    else
        return std::nullopt;
    return t;
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t plainStart = 0;
    // Emits the text between the last accepted tag and `end`; two tags side by side leave nothing
    // to emit.
    auto flushPlain = [&](std::size_t end) {
        if (end <= plainStart) return;
        Token plain;
        plain.text = text.substr(plainStart, end - plainStart);
        tokens.push_back(plain);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        const std::size_t close = text.find('>', i + 1);
        // No '>' follows, so no later '<' can be a tag either; the rest is flushed as plain text
        // after the loop.
        if (close == std::string_view::npos) break;
        // "<a <b>": only the last '<' before the '>' can open the tag.
        const std::size_t reopen = text.find('<', i + 1);
        // With no further '<', reopen is npos, the largest value, and the test fails as it should.
        if (reopen < close) continue;
        std::optional<Token> tag = readTag(text.substr(i + 1, close - i - 1));
        // plainStart stays put, so the refused tag becomes part of the surrounding plain piece.
        if (!tag) continue;
        flushPlain(i);
        tag->text = text.substr(i, close - i + 1);
        tokens.push_back(*tag);
        plainStart = close + 1;
        i = close;
    }
    flushPlain(text.size());
    return tokens;
}

// A closing tag pairs with the innermost open tag if that one is of its kind; everything left
// without a partner stays literal.
void pairTags(std::vector<Token>& tokens) {
    // Indices of opening tags still waiting for a partner. In "<color=red><b>x</color></b>" the
    // </color> meets <b> on top and stays literal, </b> then pairs with <b>, and <color=red> is
    // left over: "<color=red>x</color>" is shown.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (!t.tag) continue;
        if (!t.closing) {
            open.push_back(i);
        } else if (!open.empty() && tokens[open.back()].tag == t.tag) {
            tokens[open.back()].literal = false;
            t.literal = false;
            open.pop_back();
        }
    }
}

} // namespace

// `out` is written only on success, so a caller's colour survives a failed parse.
bool parseTagColor(std::string_view value, Color& out) {
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return false;
        float channels[4] = {1, 1, 1, 1};
        // Two digits make one channel: "#ff880080" gives 1.0, 0.533, 0 and 0.502. With six digits
        // the fourth channel keeps its 1, full alpha.
        for (std::size_t c = 0; c < hex.size() / 2; ++c) {
            const int hi = hexDigit(hex[2 * c]);
            const int lo = hexDigit(hex[2 * c + 1]);
            if (hi < 0 || lo < 0) return false;
            channels[c] = float(hi * 16 + lo) / 255.0f;
        }
        out = {channels[0], channels[1], channels[2], channels[3]};
        return true;
    }
    const std::string name = lower(value);
    for (const NamedColor& c : kNamedColors)
        if (name == c.name) return out = fromRgb(c.rgb), true;
    return false;
}

std::vector<TextRun> parseRichText(std::string_view text, Color baseColor) {
    std::vector<Token> tokens = tokenize(text);
    pairTags(tokens);
    std::vector<TextRun> runs;
    // The top is the colour in force. A tag's colour replaces the outer one whole, alpha included,
    // and the closing tag brings the outer one back.
    std::vector<Color> colors{baseColor};
    auto append = [&](std::string_view piece) {
        if (piece.empty()) return;
        if (!runs.empty() && runs.back().color == colors.back())
            runs.back().text += piece;
        else
            runs.push_back({std::string(piece), colors.back()});
    };
    // Pairing guarantees that paired colour tags nest, so each pop has its push and baseColor is
    // never removed. Paired bold, italic and size tags match no branch and simply vanish.
    for (const Token& t : tokens) {
        if (t.literal)
            append(t.text);
        else if (t.tag == TagKind::Color && !t.closing)
            colors.push_back(t.color);
        else if (t.tag == TagKind::Color)
            colors.pop_back();
    }
    return runs;
}

std::string plainText(std::string_view text) {
    std::string out;
    for (const TextRun& r : parseRichText(text, Color(1.0f)))
        out += r.text;
    return out;
}

} // namespace throng
