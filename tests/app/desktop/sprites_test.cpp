// The interface pictures drawn in code: each well-known name draws its shape where it should be,
// unknown names draw nothing (the element falls back to a plain rect), and a file wins.

#include "app/desktop/sprites.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

namespace throng {
namespace {

// Alpha at a point of the square from (-1, -1) to (1, 1), y up.
int alphaAt(const SpriteImage& image, glm::vec2 p) {
    const int x = int((p.x * 0.5f + 0.5f) * float(image.width - 1));
    const int y = int((0.5f - p.y * 0.5f) * float(image.height - 1));
    return image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4 + 3];
}

struct SpriteCase {
    const char* name;
    glm::vec2 solid;
    glm::vec2 empty;
};

void PrintTo(const SpriteCase& row, std::ostream* out) {
    *out << row.name;
}

class DrawnSprite : public ::testing::TestWithParam<SpriteCase> {};

TEST_P(DrawnSprite, HasItsShapeAndLeavesTheRestClear) {
    const SpriteCase& row = GetParam();
    const SpriteImage image = drawSprite(row.name, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(alphaAt(image, row.solid), 255);
    EXPECT_EQ(alphaAt(image, row.empty), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, DrawnSprite,
    ::testing::Values(SpriteCase{"sprites/person", {0, 0.4f}, {0, -0.05f}},  // head, neck gap
                      SpriteCase{"sprites/crown", {0, -0.6f}, {0, 0.9f}},    // band, above
                      SpriteCase{"ui/Arrow", {0, 0.5f}, {-0.6f, -0.5f}},     // head, beside shaft
                      SpriteCase{"sprites/bomb", {0, -0.4f}, {-0.9f, 0.9f}}, // body, corner
                      SpriteCase{"sprites/lock", {-0.4f, -0.6f}, {0, 0.2f}}, // body, inside shackle
                      SpriteCase{"avatars/avatar_3", {0, 0}, {0.99f, 0.99f}}));

TEST(Sprites, AnAvatarNamedWithAColourHasThatDisc) {
    // Beside the shoulders, inside the disc.
    const auto discAt = [](const SpriteImage& image) {
        const int x = 6, y = 32;
        const std::uint8_t* p = &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
        return glm::ivec3(p[0], p[1], p[2]);
    };
    EXPECT_EQ(discAt(drawSprite("avatar2-27ae60", 64)), glm::ivec3(0x27, 0xae, 0x60));
    EXPECT_EQ(discAt(drawSprite("avatar2-27AE60", 64)), glm::ivec3(0x27, 0xae, 0x60))
        << "names are matched lowercased";
    EXPECT_NE(discAt(drawSprite("avatar2", 64)), glm::ivec3(0x27, 0xae, 0x60));
    EXPECT_EQ(discAt(drawSprite("avatar2-27ae6", 64)), discAt(drawSprite("avatar2", 64)))
        << "a colour that is not six hex digits leaves the number's colour";
}

TEST(Sprites, UnknownNamesDrawNothingAndFilesWin) {
    EXPECT_FALSE(drawSprite("sprites/mystery", 64));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("throng_sprites_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sprites");
    const unsigned char red[4 * 4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    ASSERT_TRUE(stbi_write_png((folder / "sprites/crown.png").c_str(), 4, 4, 4, red, 16));
    const SpriteImage fromFile = loadSprite(folder, "sprites/crown", 64);
    EXPECT_EQ(fromFile.width, 4);
    EXPECT_EQ(fromFile.rgba[0], 255);
    EXPECT_EQ(loadSprite(folder, "sprites/bomb", 64).width, 64); // no file: drawn
    std::filesystem::remove_all(folder);
}

TEST(Sprites, EachSizeDownAveragesTheTexelsItCovers) {
    // A 5 x 3 picture: the half is 2 x 1, the last column and row left out.
    SpriteImage image;
    image.width = 5;
    image.height = 3;
    for (int i = 0; i < 15; ++i)
        for (int c = 0; c < 4; ++c)
            image.rgba.push_back(std::uint8_t(i * 10 + c * 50));
    const SpriteImage half = halvedSprite(image);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    ASSERT_EQ(half.rgba.size(), 8u);
    // Texels 0, 1, 5, 6 and 2, 3, 7, 8, rounded to the nearest.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(half.rgba[std::size_t(c)], (0 + 10 + 50 + 60) / 4 + c * 50) << "channel " << c;
        EXPECT_EQ(half.rgba[std::size_t(4 + c)], (20 + 30 + 70 + 80) / 4 + c * 50) << "channel " << c;
    }
}

// A white picture keeps only its alpha; one texel of another colour keeps it in four channels.
TEST(Sprites, OnlyAWhitePictureIsKeptAsItsAlpha) {
    const SpriteImage crown = drawSprite("crown", 32);
    const std::vector<std::uint8_t> alpha = whiteCoverage(crown);
    ASSERT_EQ(alpha.size(), std::size_t(32 * 32));
    for (std::size_t i = 0; i < alpha.size(); ++i)
        ASSERT_EQ(alpha[i], crown.rgba[i * 4 + 3]) << "texel " << i;
    SpriteImage tinted = crown;
    tinted.rgba[(5 * 32 + 7) * 4 + 2] = 254;
    EXPECT_TRUE(whiteCoverage(tinted).empty());
    EXPECT_TRUE(whiteCoverage(drawSprite("avatar3", 32)).empty());
}

TEST(Sprites, ASpriteIsDrawnFromTheSmallestSizeNoSmallerThanItAppears) {
    const struct Case {
        float wide, high;
        std::size_t level;
    } cases[] = {
        {256, 256, 0}, {300, 100, 0}, {129, 20, 0}, {128, 128, 1}, {100, 64, 1},
        {64, 64, 2},   {30, 30, 3},   {8, 8, 5},    {1, 1, 5},
    };
    // 256 texels a side, made in 6 sizes: 256, 128, 64, 32, 16 and 8.
    for (const Case& c : cases)
        EXPECT_EQ(spriteLevelFor(256, 256, 6, c.wide, c.high), c.level) << c.wide << " x " << c.high;
    // A wide picture: 16 x 4 holds 16 x 4, not 20 x 4 nor 16 x 5.
    EXPECT_EQ(spriteLevelFor(256, 64, 6, 16, 4), 4u);
    EXPECT_EQ(spriteLevelFor(256, 64, 6, 20, 4), 3u);
    EXPECT_EQ(spriteLevelFor(256, 64, 6, 16, 5), 3u);
}

} // namespace
} // namespace throng
