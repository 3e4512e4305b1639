#pragma once
// The interface's pictures. A sprite named by the scene ("sprites/crown") is read from
// assets/<name>.png when that file exists; otherwise the well-known ones are drawn here in
// white (the element's colour tints them) or, for avatars, in colour.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace throng {

struct SpriteImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows top down
    explicit operator bool() const { return width > 0 && height > 0; }
};

// Drawn in code: "person", "crown", "arrow", "bomb", "lock", "circle", "avatar", "avatar_3" ...
// matched on the last part of the name; an empty image for any other name. An avatar's disc takes
// the colour its name ends in ("avatar2-27ae60"), else one picked by its number.
SpriteImage drawSprite(std::string_view name, int size);

// The PNG file for the name under the asset folder, else the drawn sprite, else empty.
SpriteImage loadSprite(const std::filesystem::path& assetFolder, std::string_view name, int size);

// The picture at half its size each way (rounded down), each texel the average of the 2 x 2 it
// covers, as a mipmap's next level is made.
SpriteImage halvedSprite(const SpriteImage& image);

// A white picture's alpha, one byte a texel, rows top down: what a one-channel texture keeps of it.
// Empty when any texel is not white (an avatar, a file in colour).
std::vector<std::uint8_t> whiteCoverage(const SpriteImage& image);

// Which of a picture's sizes to draw it from at `wide` x `high` pixels, of `sizes` made by halving
// it again and again (0: its own size): the smallest that is at least as large both ways.
std::size_t spriteLevelFor(int width, int height, std::size_t sizes, float wide, float high);

} // namespace throng
