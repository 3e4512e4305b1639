#pragma once
// The shared random generator: xorshift128, seeded from one 32-bit value. Behaviours reseed it
// often (from the local clock), so it must be cheap to seed and give the same numbers for the
// same seed everywhere.

#include <cstdint>
#include <glm/glm.hpp>
#include <utility>
#include <vector>

namespace throng {

class Random {
public:
    Random() { seed(0); }
    void seed(std::uint32_t seed);

    std::uint32_t nextUint();
    // In [0, 1], both ends included.
    float value();
    // In [minInclusive, maxExclusive); returns min when the range is empty.
    int range(int minInclusive, int maxExclusive);
    // In [min, max], both ends included.
    float range(float min, float max);
    glm::vec3 insideUnitSphere();
    glm::vec2 insideUnitCircle();

    template <class T>
    void shuffle(std::vector<T>& items) {
        for (int i = int(items.size()) - 1; i > 0; --i)
            std::swap(items[std::size_t(i)], items[std::size_t(range(0, i + 1))]);
    }

private:
    std::uint32_t x_ = 0, y_ = 0, z_ = 0, w_ = 0;
};

} // namespace throng
