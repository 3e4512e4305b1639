/*
 * Turns coloured UTF-8 runs into lines of placed glyphs. layoutText decodes the runs and gathers
 * code points until a newline, then layoutParagraph finds the direction, shapes, measures, wraps
 * and reorders them with fribidi and appends the lines to the shared TextLayout. The order
 * matters: widths need the shaped letters, and reordering needs the line ends.
 */
#include "app/desktop/text_layout.h"

#include <algorithm>
#include <fribidi.h>

namespace throng {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isBreakableSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

// Code points that draw nothing: joiners, marks and the fill fribidi leaves after a ligature.
bool drawsNothing(char32_t c) {
    return c == FRIBIDI_CHAR_FILL || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The three arrays run in parallel, one element per code point, and must grow together.
struct Paragraph {
    std::u32string text; // shaped, logical order
    std::vector<Color> colors;
    std::vector<int> logicalIndex;
};

void layoutParagraph(Paragraph& p, const GlyphAdvance& advance, float wrapWidth, TextLayout& out) {
    const auto n = FriBidiStrIndex(p.text.size());
    // An empty paragraph still yields a line, so blank lines keep their place and an empty text
    // has one line.
    if (n == 0) {
        out.lines.push_back({});
        return;
    }
    // Shaping rewrites this copy in place; its length stays n, so an index here also fits the
    // colours and logical indexes.
    std::vector<FriBidiChar> str(p.text.begin(), p.text.end());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    std::vector<FriBidiArabicProp> joining(n);
    fribidi_get_bidi_types(str.data(), n, types.data());
    fribidi_get_bracket_types(str.data(), n, types.data(), brackets.data());
    // Neutral asks fribidi to take the direction from the text; the call below writes the one it
    // found back here.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // Zero means failure; level 0 throughout then treats the text as left to right.
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()))
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    fribidi_get_joining_types(str.data(), n, joining.data());
    fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
    const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
    fribidi_shape(flags, levels.data(), n, joining.data(), str.data());

    std::vector<float> widths(n);
    for (FriBidiStrIndex i = 0; i < n; ++i)
        widths[i] = drawsNothing(str[i]) ? 0.0f : advance(str[i]);

    // Greedy wrapping in reading order; the space a line breaks at is dropped.
    std::vector<std::pair<FriBidiStrIndex, FriBidiStrIndex>> lineSpans; // [start, end)
    FriBidiStrIndex start = 0;
    while (start < n) {
        FriBidiStrIndex end = n;
        if (wrapWidth > 0) {
            float width = 0;
            FriBidiStrIndex lastBreak = -1;
            for (FriBidiStrIndex i = start; i < n; ++i) {
                if (isBreakableSpace(str[i])) lastBreak = i;
                width += widths[i];
                // A space never overflows a line by itself, and a break must lie after the start,
                // so no line comes out empty. With advances of 10 and a wrapWidth of 50, "ab cd
                // ef" reaches 70 at the e and breaks at index 5: "ab cd", then "ef" from index 6.
                if (width > wrapWidth && !isBreakableSpace(str[i]) && lastBreak > start) {
                    end = lastBreak;
                    break;
                }
            }
        }
        lineSpans.emplace_back(start, end);
        start = end < n ? end + 1 : n;
    }

    const bool rightToLeft = FRIBIDI_IS_RTL(direction);
    // Maps a visual position to a logical one, both counted from the paragraph's start and not the
    // line's.
    std::vector<FriBidiStrIndex> map(n);
    for (auto [lineStart, lineEnd] : lineSpans) {
        const FriBidiStrIndex length = lineEnd - lineStart;
        for (FriBidiStrIndex i = lineStart; i < lineEnd; ++i)
            map[i] = i;
        // The identity is restored on failure, since the call may have left the map partly
        // changed.
        if (length > 0 && !fribidi_reorder_line(flags, types.data(), length, lineStart, direction,
                                                levels.data(), nullptr, map.data()))
            for (FriBidiStrIndex i = lineStart; i < lineEnd; ++i)
                map[i] = i;
        TextLine line;
        line.rightToLeft = rightToLeft;
        for (FriBidiStrIndex v = lineStart; v < lineEnd; ++v) {
            const FriBidiStrIndex l = map[v];
            if (drawsNothing(str[l])) continue;
            // The width so far is the glyph's left edge, so it grows only after the glyph is
            // placed.
            line.glyphs.push_back({char32_t(str[l]), p.logicalIndex[l], line.width, widths[l], p.colors[l]});
            line.width += widths[l];
        }
        out.width = std::max(out.width, line.width);
        out.lines.push_back(std::move(line));
    }
}

} // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many bytes follow; -1 marks a byte that cannot start
        // a sequence.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        // Also catches a sequence cut off by the end of the text, before the loop below would read
        // past it.
        if (extra < 0 || i + std::size_t(extra) >= text.size()) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. C3 A9 gives
        // 3, then 3 << 6 | 0x29 = 0xE9.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(kReplacement);
            // Steps over the lead byte alone, so a good character after it survives: C3 41 gives
            // U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(c);
        i += std::size_t(extra) + 1;
    }
    return out;
}

// Picks the shortest form for the value, the reverse of decodeUtf8: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

TextLayout layoutText(const std::vector<TextRun>& runs, const GlyphAdvance& advance, float wrapWidth) {
    TextLayout out;
    // Lives across runs, so a word split between two colours is still joined and reordered as one.
    Paragraph paragraph;
    int logical = 0;
    for (const TextRun& run : runs) {
        for (char32_t c : decodeUtf8(run.text)) {
            if (c == U'\n') {
                layoutParagraph(paragraph, advance, wrapWidth, out);
                paragraph = {};
            } else if (c != U'\r') {
                paragraph.text.push_back(c);
                paragraph.colors.push_back(run.color);
                paragraph.logicalIndex.push_back(logical);
            }
            // Counts the newlines and carriage returns left out of the paragraph too, so in "a\nb"
            // the b has index 2.
            ++logical;
        }
    }
    // The last paragraph has no newline to end it; a text ending in one gets a final empty line
    // here.
    layoutParagraph(paragraph, advance, wrapWidth, out);
    return out;
}

std::u32string visualOrder(const TextLine& line) {
    std::u32string out;
    for (const PlacedGlyph& g : line.glyphs)
        out.push_back(g.codepoint);
    return out;
}

} // namespace throng
