#include "app/desktop/sprites.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <glm/glm.hpp>
#include <stb_image.h>
#include <string>

namespace throng {

namespace {

// Shapes as signed distances in a square from (-1, -1) to (1, 1), y up: negative inside.
using Shape = std::function<float(glm::vec2)>;

float circle(glm::vec2 p, glm::vec2 c, float r) {
    return glm::length(p - c) - r;
}

float roundedBox(glm::vec2 p, glm::vec2 c, glm::vec2 half, float radius) {
    const glm::vec2 q = glm::abs(p - c) - half + radius;
    return glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float capsule(glm::vec2 p, glm::vec2 a, glm::vec2 b, float r) {
    const glm::vec2 pa = p - a, ba = b - a;
    const float h = glm::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
    return glm::length(pa - ba * h) - r;
}

// A convex or concave polygon, counter-clockwise or not.
float polygon(glm::vec2 p, const std::vector<glm::vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    bool inside = false;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const glm::vec2 e = v[j] - v[i], w = p - v[i];
        const glm::vec2 b = w - e * glm::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        d = std::min(d, glm::dot(b, b));
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            inside = !inside;
    }
    return (inside ? -1.0f : 1.0f) * std::sqrt(d);
}

float unite(float a, float b) {
    return std::min(a, b);
}
float cut(float a, float b) {
    return std::max(a, -b);
}

Shape shapeFor(std::string_view kind) {
    if (kind == "person")
        return [](glm::vec2 p) {
            // A head over rounded shoulders.
            const float shoulders = std::max(circle(p, {0, -0.9f}, 0.78f), -0.88f - p.y);
            return unite(circle(p, {0, 0.4f}, 0.36f), shoulders);
        };
    if (kind == "crown")
        return [](glm::vec2 p) {
            static const std::vector<glm::vec2> points{{-0.8f, -0.45f}, {-0.85f, 0.45f}, {-0.42f, 0.02f},
                                                       {0.0f, 0.62f},   {0.42f, 0.02f},  {0.85f, 0.45f},
                                                       {0.8f, -0.45f}};
            float d = polygon(p, points);
            d = unite(d, roundedBox(p, {0, -0.6f}, {0.8f, 0.12f}, 0.05f));
            for (glm::vec2 tip : {glm::vec2(-0.85f, 0.5f), glm::vec2(0, 0.68f), glm::vec2(0.85f, 0.5f)})
                d = unite(d, circle(p, tip, 0.11f));
            return d;
        };
    if (kind == "arrow")
        return [](glm::vec2 p) {
            static const std::vector<glm::vec2> head{{0.0f, 0.9f}, {-0.7f, 0.1f}, {0.7f, 0.1f}};
            return unite(polygon(p, head), roundedBox(p, {0, -0.35f}, {0.24f, 0.5f}, 0.04f));
        };
    if (kind == "bomb")
        return [](glm::vec2 p) {
            float d = circle(p, {-0.1f, -0.18f}, 0.66f);
            d = unite(d, roundedBox(p, {0.28f, 0.42f}, {0.16f, 0.13f}, 0.03f));
            d = unite(d, capsule(p, {0.36f, 0.55f}, {0.62f, 0.8f}, 0.06f));
            d = unite(d, circle(p, {0.72f, 0.88f}, 0.12f));
            return cut(d, circle(p, {-0.36f, 0.08f}, 0.13f)); // the shine
        };
    if (kind == "lock")
        return [](glm::vec2 p) {
            const float ring = std::abs(circle(p, {0, 0.22f}, 0.42f)) - 0.11f;
            const float shackle = std::max(ring, -(p.y - 0.0f));
            float body = roundedBox(p, {0, -0.38f}, {0.66f, 0.5f}, 0.12f);
            body = cut(
                body, unite(circle(p, {0, -0.28f}, 0.13f), roundedBox(p, {0, -0.52f}, {0.05f, 0.2f}, 0.02f)));
            return unite(shackle, body);
        };
    if (kind == "circle") return [](glm::vec2 p) { return circle(p, {0, 0}, 0.95f); };
    return {};
}

glm::vec3 hueColor(float hue) {
    const glm::vec3 k =
        glm::abs(glm::fract(glm::vec3(hue) + glm::vec3(0.0f, 2.0f / 3.0f, 1.0f / 3.0f)) * 6.0f - 3.0f);
    return glm::clamp(k - 1.0f, 0.0f, 1.0f);
}

std::string lastPart(std::string_view name) {
    std::string part(
        name.substr(name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1));
    std::transform(part.begin(), part.end(), part.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return part;
}

// Coverage from a signed distance, smoothed over one pixel.
float coverage(float distance, float pixel) {
    return glm::clamp(0.5f - distance / pixel, 0.0f, 1.0f);
}

SpriteImage paint(int size, const std::function<glm::vec4(glm::vec2, float pixel)>& shade) {
    SpriteImage image{size, size, std::vector<std::uint8_t>(std::size_t(size) * std::size_t(size) * 4)};
    const float pixel = 2.0f / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const glm::vec2 p{(float(x) + 0.5f) * pixel - 1.0f, 1.0f - (float(y) + 0.5f) * pixel};
            const glm::vec4 c = glm::clamp(shade(p, pixel), 0.0f, 1.0f);
            std::uint8_t* out = &image.rgba[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            for (int k = 0; k < 4; ++k)
                out[k] = std::uint8_t(std::lround(c[k] * 255.0f));
        }
    return image;
}

// A round portrait: a head and shoulders on a disc in `back`.
SpriteImage avatar(glm::vec3 back, int size) {
    const glm::vec3 skin{0.98f, 0.86f, 0.72f};
    return paint(size, [&](glm::vec2 p, float pixel) {
        const float disc = coverage(circle(p, {0, 0}, 0.96f), pixel);
        const float person =
            coverage(unite(circle(p, {0, 0.22f}, 0.34f),
                           std::max(circle(p, {0, -1.05f}, 0.78f), circle(p, {0, 0}, 0.96f))),
                     pixel);
        const glm::vec3 colour = glm::mix(back, skin, person);
        return glm::vec4(colour, disc);
    });
}

} // namespace

SpriteImage drawSprite(std::string_view name, int size) {
    const std::string part = lastPart(name);
    if (part.rfind("avatar", 0) == 0) {
        // "avatar3": a colour picked by the number; "avatar3-f2c94c": that colour.
        const std::size_t dash = part.find('-');
        int number = 0;
        for (char c : part.substr(0, dash))
            if (std::isdigit(static_cast<unsigned char>(c))) number = number * 10 + (c - '0');
        glm::vec3 back = hueColor(std::fmod(float(number) * 0.173f + 0.05f, 1.0f)) * 0.75f + 0.2f;
        if (dash != std::string::npos && part.size() == dash + 7 &&
            part.find_first_not_of("0123456789abcdef", dash + 1) == std::string::npos) {
            const unsigned long rgb = std::stoul(part.substr(dash + 1), nullptr, 16);
            back = glm::vec3(float((rgb >> 16) & 0xFF), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)) / 255.0f;
        }
        return avatar(back, size);
    }
    for (std::string_view kind : {"person", "crown", "arrow", "bomb", "lock", "circle"}) {
        if (part.find(kind) == std::string::npos) continue;
        const Shape shape = shapeFor(kind);
        return paint(size,
                     [&](glm::vec2 p, float pixel) { return glm::vec4(1, 1, 1, coverage(shape(p), pixel)); });
    }
    return {};
}

SpriteImage loadSprite(const std::filesystem::path& assetFolder, std::string_view name, int size) {
    const std::filesystem::path file = assetFolder / (std::string(name) + ".png");
    std::error_code ec;
    if (!assetFolder.empty() && std::filesystem::is_regular_file(file, ec)) {
        int w = 0, h = 0, channels = 0;
        if (unsigned char* pixels = stbi_load(file.c_str(), &w, &h, &channels, 4)) {
            SpriteImage image{
                w, h, std::vector<std::uint8_t>(pixels, pixels + std::size_t(w) * std::size_t(h) * 4)};
            stbi_image_free(pixels);
            return image;
        }
    }
    return drawSprite(name, size);
}

SpriteImage halvedSprite(const SpriteImage& image) {
    SpriteImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.rgba.resize(std::size_t(half.width) * std::size_t(half.height) * 4);
    const auto at = [&](int x, int y, std::size_t c) {
        return int(image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4 + c]);
    };
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            for (std::size_t c = 0; c < 4; ++c)
                half.rgba[(std::size_t(y) * std::size_t(half.width) + std::size_t(x)) * 4 + c] =
                    std::uint8_t((at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                  at(2 * x + 1, 2 * y + 1, c) + 2) /
                                 4);
    return half;
}

std::vector<std::uint8_t> whiteCoverage(const SpriteImage& image) {
    std::vector<std::uint8_t> alpha;
    alpha.reserve(image.rgba.size() / 4);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 255 || image.rgba[i + 1] != 255 || image.rgba[i + 2] != 255) return {};
        alpha.push_back(image.rgba[i + 3]);
    }
    return alpha;
}

std::size_t spriteLevelFor(int width, int height, std::size_t sizes, float wide, float high) {
    std::size_t level = 0;
    while (level + 1 < sizes && float(width >> (level + 1)) >= wide && float(height >> (level + 1)) >= high)
        ++level;
    return level;
}

} // namespace throng
