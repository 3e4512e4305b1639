// The park under the streets leaves out only cells that the streets hide at every point, from
// wherever the camera looks, and hides nothing when the streets cannot be in front of it.

#include "app/desktop/ground_cover.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <random>

namespace throng {
namespace {

glm::mat4 ground(glm::vec3 centre, glm::vec2 size) {
    return glm::scale(glm::translate(glm::mat4(1.0f), centre), {size.x, 1.0f, size.y});
}

glm::mat4 viewFrom(glm::vec3 eye, glm::vec3 target, float nearClip = 0.3f) {
    return glm::perspective(glm::radians(60.0f), 720.0f / 1280.0f, nearClip, 1000.0f) *
           glm::lookAt(eye, target, {0, 1, 0});
}

// A point of the cell (x, z) of the ground placed by `model`, at (u, v) across it.
glm::vec3 pointOf(const glm::mat4& model, int x, int z, float u, float v) {
    const float cells = float(kPlaneCells);
    return glm::vec3(model *
                     glm::vec4((float(x) + u) / cells - 0.5f, 0.0f, (float(z) + v) / cells - 0.5f, 1.0f));
}

// Whether the line of sight from the eye to `p` crosses the upper ground's height inside it.
bool coveredFrom(glm::vec3 eye, glm::vec3 p, glm::vec3 upperCentre, glm::vec2 upperSize) {
    const float t = (eye.y - upperCentre.y) / (eye.y - p.y);
    const glm::vec3 q = eye + (p - eye) * t;
    return std::abs(q.x - upperCentre.x) < upperSize.x * 0.5f &&
           std::abs(q.z - upperCentre.z) < upperSize.y * 0.5f;
}

const glm::vec3 kStreets{100, 0, 100};
const glm::vec2 kStreetsSize{200, 200};
const glm::vec3 kPark{100, -0.05f, 100};
const glm::vec2 kParkSize{900, 900};

TEST(GroundCover, HiddenCellsLieUnderTheStreetsAlongEveryLineOfSight) {
    // Eyes over the city, over its edge and far outside it, high and low, looking every way.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(-150, 350), height(0.5f, 80), unit(0, 1);
    // The park's own 5 cm below the streets, and a deep one where the slant of a line of sight counts.
    int views = 0, hiddenCells = 0;
    while (views < 600) {
        const glm::vec3 eye{across(random), height(random), across(random)};
        const glm::vec3 target{across(random), 0, across(random)};
        if (glm::length(glm::vec2(target.x - eye.x, target.z - eye.z)) < 1) continue;
        const glm::vec3 below = views++ % 2 ? kPark : glm::vec3(kPark.x, -8.0f, kPark.z);
        const glm::mat4 park = ground(below, kParkSize), streets = ground(kStreets, kStreetsSize);
        const GroundCells hidden = groundCellsHidden(park, streets, eye, viewFrom(eye, target));
        hiddenCells += int(hidden.count());
        for (int z = 0; z < kPlaneCells; ++z)
            for (int x = 0; x < kPlaneCells; ++x) {
                if (!hidden.test(std::size_t(z * kPlaneCells + x))) continue;
                for (int sample = 0; sample < 6; ++sample) {
                    const float u = sample < 4 ? float(sample & 1) : unit(random);
                    const float v = sample < 4 ? float(sample >> 1) : unit(random);
                    ASSERT_TRUE(coveredFrom(eye, pointOf(park, x, z, u, v), kStreets, kStreetsSize))
                        << "cell " << x << ", " << z << " seen from " << eye.x << ", " << eye.y << ", "
                        << eye.z;
                }
            }
    }
    // Over the city most of the park under it goes.
    EXPECT_GT(hiddenCells, views * 10);
}

TEST(GroundCover, EveryCellWhollyUnderTheStreetsGoesWhenTheEyeIsOverThem) {
    const glm::vec3 eye{100, 30, 60};
    const glm::mat4 park = ground(kPark, kParkSize);
    const GroundCells hidden =
        groundCellsHidden(park, ground(kStreets, kStreetsSize), eye, viewFrom(eye, {100, 0, 100}));
    for (int z = 0; z < kPlaneCells; ++z)
        for (int x = 0; x < kPlaneCells; ++x) {
            const glm::vec3 low = pointOf(park, x, z, 0, 0), high = pointOf(park, x, z, 1, 1);
            const bool under = low.x > 0 && low.z > 0 && high.x < 200 && high.z < 200;
            if (under) {
                EXPECT_TRUE(hidden.test(std::size_t(z * kPlaneCells + x))) << "cell " << x << ", " << z;
            }
        }
}

TEST(GroundCover, NothingIsHiddenWhereTheUpperGroundCannotBeInFront) {
    const glm::vec3 high{100, 30, 60};
    const glm::mat4 view = viewFrom(high, {100, 0, 100});
    const glm::mat4 park = ground(kPark, kParkSize), streets = ground(kStreets, kStreetsSize);
    const glm::mat4 turned = glm::rotate(streets, glm::radians(30.0f), {0, 1, 0});
    const glm::mat4 tilted = glm::rotate(streets, glm::radians(5.0f), {1, 0, 0});
    const glm::mat4 mirrored = ground(kStreets, {-200, 200}); // faces down: culled from above
    const glm::vec3 low{100, 0.2f, 60};                       // below the near plane's reach
    const struct Case {
        const char* name;
        glm::mat4 lower, upper;
        glm::vec3 eye;
        glm::mat4 view;
    } cases[] = {
        {"the upper ground turned off the axes", park, turned, high, view},
        {"the upper ground tilted", park, tilted, high, view},
        {"the lower ground tilted", glm::rotate(park, glm::radians(5.0f), {0, 0, 1}), streets, high, view},
        {"the upper ground facing down", park, mirrored, high, view},
        {"the 'upper' ground below the lower", streets, park, high, view},
        {"the eye between the two",
         park,
         streets,
         {100, -0.02f, 60},
         viewFrom({100, -0.02f, 60}, {100, -1, 100})},
        {"the near plane reaching below the upper ground", park, streets, low,
         viewFrom(low, {100, -20, 100}, 0.5f)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(groundCellsHidden(c.lower, c.upper, c.eye, c.view).none()) << c.name;
    // The same pair from the same eye, untouched, does hide cells.
    EXPECT_TRUE(groundCellsHidden(park, streets, high, view).any());
}

TEST(GroundCover, IndicesLeaveOutExactlyTheHiddenCellsInTheirOrder) {
    const std::vector<std::uint16_t> all = makeMesh(MeshKind::Plane).indices;
    ASSERT_EQ(all.size(), std::size_t(kPlaneCells * kPlaneCells * 6));
    GroundCells hidden;
    EXPECT_EQ(groundIndicesWithout(hidden), all);
    const std::size_t gone[] = {0, 5, 6, std::size_t(kPlaneCells * kPlaneCells - 1)};
    for (std::size_t cell : gone)
        hidden.set(cell);
    std::vector<std::uint16_t> expected;
    for (std::size_t cell = 0; cell < hidden.size(); ++cell)
        if (!hidden.test(cell))
            expected.insert(expected.end(), all.begin() + std::ptrdiff_t(cell * 6),
                            all.begin() + std::ptrdiff_t(cell * 6 + 6));
    EXPECT_EQ(groundIndicesWithout(hidden), expected);
    hidden.set();
    EXPECT_TRUE(groundIndicesWithout(hidden).empty());
}

} // namespace
} // namespace throng
