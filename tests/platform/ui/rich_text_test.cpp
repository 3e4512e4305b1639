// Colour tags read out of texts; anything malformed is shown as written.

#include "platform/ui/rich_text.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Checks how marked-up text is split into runs, each a piece of text with one colour. Text outside
// colour tags takes the base colour passed in, which differs from the named colours so that a
// mix-up shows. Each row of the table goes through the parser once, and a last check covers the
// variant that returns bare text.
const Color kBase{0.2f, 0.2f, 0.2f, 1};
const Color kYellow{1, 1, 0, 1};
const Color kRed{1, 0, 0, 1};
// The hex pair 88 is 136, hence 136 / 255 for green.
const Color kOrange{1, 136 / 255.0f, 0, 1};
// An eight-digit colour ends in its alpha, and the hex pair 80 is 128.
const Color kHalfGreen{0, 1, 0, 128 / 255.0f};

TEST(UiRichText, TagsBecomeColouredRuns) {
    // Neighbouring pieces of the same colour form one run, and empty pieces give none. A closing
    // colour tag brings back the colour around it, as c is red again after the yellow b.
    struct Case {
        const char* text;
        std::vector<TextRun> runs;
    } cases[] = {
        {"plain", {{"plain", kBase}}},
        {"", {}},
        {"<color=yellow>Rival</color> joined", {{"Rival", kYellow}, {" joined", kBase}}},
        {"by <color=#ff8800>Bob</color>", {{"by ", kBase}, {"Bob", kOrange}}},
        {"<color=#00ff0080>ghost</color>", {{"ghost", kHalfGreen}}},
        {"<color=\"red\">quoted</color>", {{"quoted", kRed}}},
        {"<color=red>a<color=yellow>b</color>c</color>d",
         {{"a", kRed}, {"b", kYellow}, {"c", kRed}, {"d", kBase}}},
        {"<b>bold</b> and <i>it</i><size=40>big</size>", {{"bold and itbig", kBase}}},
        {"<color=red></color>x", {{"x", kBase}}},
        // Malformed or unknown: shown as written.
        {"<color=nope>x</color>", {{"<color=nope>x</color>", kBase}}},
        {"<color=#12345>x</color>", {{"<color=#12345>x</color>", kBase}}},
        {"<color=red>never closed", {{"<color=red>never closed", kBase}}},
        {"stray </color> close", {{"stray </color> close", kBase}}},
        {"<u>under</u>", {{"<u>under</u>", kBase}}},
        {"I <3 you", {{"I <3 you", kBase}}},
        {"a < b <color=red>c</color>", {{"a < b ", kBase}, {"c", kRed}}},
        {"<color=red>x</b></color>", {{"x</b>", kRed}}},
        {"<size=big>x</size>", {{"<size=big>x</size>", kBase}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRichText(c.text, kBase), c.runs) << c.text;
    EXPECT_EQ(plainText("<color=red>9</color> kills"), "9 kills");
}

} // namespace
} // namespace throng
