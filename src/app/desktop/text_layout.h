#pragma once
// Lays out a screen text for drawing: colour runs from the rich-text tags, Arabic-script letters
// joined into their presentation forms, lines wrapped to a width, and each line put in visual
// order so right-to-left text (Persian) reads right to left. Knows nothing of fonts beyond the
// advance of each glyph, so tests can lay text out without a window.

#include "platform/core/types.h"
#include "platform/ui/rich_text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

// Width of a glyph at the size being laid out, px.
using GlyphAdvance = std::function<float(char32_t)>;

struct PlacedGlyph {
    char32_t codepoint = 0; // as drawn: joined forms and mirrored brackets
    int logicalIndex = 0;   // code point index in the shown text (tags taken out)
    float x = 0;            // left edge, px from the line's start
    float advance = 0;      // px
    Color color{1.0f};
};

struct TextLine {
    std::vector<PlacedGlyph> glyphs; // left to right on the screen
    float width = 0;                 // px
    bool rightToLeft = false;        // the paragraph reads right to left
};

struct TextLayout {
    std::vector<TextLine> lines;
    float width = 0; // of the widest line, px
};

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t codepoint);

// Lays out the runs. Lines break at "\n" and, when wrapWidth > 0, between words so that no line
// is wider than wrapWidth unless one word alone is. Each paragraph takes its direction from its
// first strong letter.
TextLayout layoutText(const std::vector<TextRun>& runs, const GlyphAdvance& advance, float wrapWidth = 0);

// The code points of one line as drawn, left to right (for messages and tests).
std::u32string visualOrder(const TextLine& line);

} // namespace throng
