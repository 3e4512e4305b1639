// Screen texts laid out for drawing: Persian joins and reads right to left, mixed lines keep
// each script's direction, colour runs follow their letters, and long lines wrap between words.

#include "app/desktop/text_layout.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace throng {
namespace {

const GlyphAdvance tenPixels = [](char32_t) { return 10.0f; };

std::u32string logicalShown(const TextLine& line) {
    std::vector<PlacedGlyph> glyphs = line.glyphs;
    std::sort(glyphs.begin(), glyphs.end(), [](auto& a, auto& b) { return a.logicalIndex < b.logicalIndex; });
    std::u32string out;
    for (auto& g : glyphs)
        out.push_back(g.codepoint);
    return out;
}

const PlacedGlyph& glyphAt(const TextLine& line, int logicalIndex) {
    auto it = std::find_if(line.glyphs.begin(), line.glyphs.end(),
                           [&](auto& g) { return g.logicalIndex == logicalIndex; });
    EXPECT_NE(it, line.glyphs.end()) << "no glyph for logical index " << logicalIndex;
    return *it;
}

TEST(TextLayout, PersianReadsRightToLeftWithJoinedLetters) {
    const std::string message = "نام انتخابی تکراری است!";
    const TextLayout layout = layoutText({{message, Color(1)}}, tenPixels);
    ASSERT_EQ(layout.lines.size(), 1u);
    const TextLine& line = layout.lines[0];
    EXPECT_TRUE(line.rightToLeft);
    const int last = int(decodeUtf8(message).size()) - 1;
    // The first letter read sits at the right end, the closing "!" at the left end.
    EXPECT_EQ(line.glyphs.back().logicalIndex, 0);
    EXPECT_EQ(line.glyphs.front().logicalIndex, last);
    EXPECT_GT(glyphAt(line, 0).x, glyphAt(line, last).x);
    // Noon opening a word takes its initial form; Meem ending "نام" its isolated form after Alef.
    EXPECT_EQ(glyphAt(line, 0).codepoint, U'\uFEE7');
    EXPECT_EQ(glyphAt(line, 2).codepoint, U'\uFEE1');
    // Every letter is drawn from the presentation forms; none is left in its bare form.
    for (const PlacedGlyph& g : line.glyphs)
        EXPECT_FALSE(g.codepoint >= 0x0621 && g.codepoint <= 0x06FF)
            << "bare letter U+" << std::hex << unsigned(g.codepoint);
}

TEST(TextLayout, MixedLineKeepsEachScriptsDirection) {
    // A left-to-right paragraph (its first strong letter is Latin) with a Persian word at its end.
    const TextLayout layout = layoutText({{"Level 5 سطح", Color(1)}}, tenPixels);
    const TextLine& line = layout.lines.at(0);
    EXPECT_FALSE(line.rightToLeft);
    EXPECT_EQ(line.glyphs.front().codepoint, U'L');
    // "سطح" is letters 8..10; its first letter is the rightmost of the three.
    EXPECT_GT(glyphAt(line, 8).x, glyphAt(line, 10).x);
    EXPECT_GT(glyphAt(line, 10).x, glyphAt(line, 6).x);
}

TEST(TextLayout, ColourRunsFollowTheirLetters) {
    const Color yellow{1, 1, 0, 1}, white{1, 1, 1, 1};
    const TextLayout layout =
        layoutText(parseRichText("<color=yellow>Rival</color> joined", white), tenPixels);
    const TextLine& line = layout.lines.at(0);
    EXPECT_EQ(visualOrder(line), U"Rival joined");
    EXPECT_EQ(glyphAt(line, 0).color, yellow);
    EXPECT_EQ(glyphAt(line, 6).color, white);
    EXPECT_FLOAT_EQ(line.width, 120);
}

struct WrapCase {
    const char* name;
    const char* text;
    float width;
    std::vector<std::u32string> lines;
};

void PrintTo(const WrapCase& row, std::ostream* out) {
    *out << row.name;
}

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksBetweenWordsWithinTheWidth) {
    const WrapCase& row = GetParam();
    const TextLayout layout = layoutText({{row.text, Color(1)}}, tenPixels, row.width);
    std::vector<std::u32string> lines;
    for (const TextLine& l : layout.lines)
        lines.push_back(logicalShown(l));
    EXPECT_EQ(lines, row.lines);
}

INSTANTIATE_TEST_SUITE_P(
    TextLayout, Wrapping,
    ::testing::Values(WrapCase{"fits", "aaa bbb", 70, {U"aaa bbb"}},
                      WrapCase{"breaks at the last space that fits", "aaa bbb ccc", 75, {U"aaa bbb", U"ccc"}},
                      WrapCase{"a long word stays whole", "aaaaaaaa b", 30, {U"aaaaaaaa", U"b"}},
                      WrapCase{"newlines break always", "a\nb", 0, {U"a", U"b"}},
                      WrapCase{"no width never wraps", "aaa bbb ccc", 0, {U"aaa bbb ccc"}}),
    [](const ::testing::TestParamInfo<WrapCase>& row) {
        std::string name = row.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(TextLayout, MalformedUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(decodeUtf8("a\xff"
                         "b\xd8"),
              U"a\uFFFDb\uFFFD");
    std::string round;
    for (char32_t c : decodeUtf8("نام €x"))
        appendUtf8(round, c);
    EXPECT_EQ(round, "نام €x");
}

} // namespace
} // namespace throng
