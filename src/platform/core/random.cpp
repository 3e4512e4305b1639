#include "platform/core/random.h"

namespace throng {

void Random::seed(std::uint32_t s) {
    x_ = s;
    y_ = x_ * 1812433253u + 1u;
    z_ = y_ * 1812433253u + 1u;
    w_ = z_ * 1812433253u + 1u;
}

std::uint32_t Random::nextUint() {
    const std::uint32_t t = x_ ^ (x_ << 11);
    x_ = y_, y_ = z_, z_ = w_;
    w_ = w_ ^ (w_ >> 19) ^ t ^ (t >> 8);
    return w_;
}

float Random::value() {
    return float(nextUint() & 0x7fffffu) / float(0x7fffffu);
}

int Random::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    const auto span = std::uint64_t(std::int64_t(maxExclusive) - minInclusive);
    return int(std::int64_t(minInclusive) + std::int64_t(std::uint64_t(nextUint()) % span));
}

float Random::range(float min, float max) {
    return min + (max - min) * value();
}

// Each draw is a statement of its own: the order of arguments in one call is up to the compiler.
// The last coordinate is drawn first, the order every recorded match was made with.
glm::vec3 Random::insideUnitSphere() {
    for (;;) {
        const float z = range(-1.0f, 1.0f);
        const float y = range(-1.0f, 1.0f);
        const float x = range(-1.0f, 1.0f);
        const glm::vec3 p(x, y, z);
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

glm::vec2 Random::insideUnitCircle() {
    for (;;) {
        const float y = range(-1.0f, 1.0f);
        const float x = range(-1.0f, 1.0f);
        const glm::vec2 p(x, y);
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

} // namespace throng
