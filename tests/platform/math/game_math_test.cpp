/*
 * Pins down the scalar and vector helpers that game code builds on: rounding, blending, tolerance
 * tests, stepping towards a target and the angle between directions. Most tests walk a table of
 * inputs placed just either side of a limit, so that a change of rule shows up and not merely a
 * change of precision. Exact comparison is used where a result must land on a given value, such as
 * the end of a blend or the target of a step, and a tolerance where arithmetic may round.
 */
#include "platform/math/game_math.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace throng::math {
namespace {

struct RoundingCase {
    const char* name;
    float value;
    std::int32_t expected;
};

TEST(MathRounding, HalvesGoToTheEvenNeighbour) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Adding a half and taking the floor would fail several rows. In float, 0.49999997 + 0.5
    // rounds to 1, and 8388609 + 0.5 rounds to 8388610, since floats of that size are whole
    // numbers apart.
    const RoundingCase cases[] = {
        {"half to zero", 0.5f, 0},
        {"one and a half up", 1.5f, 2},
        {"two and a half down", 2.5f, 2},
        {"three and a half up", 3.5f, 4},
        {"minus half to zero", -0.5f, 0},
        {"minus one and a half", -1.5f, -2},
        {"minus two and a half", -2.5f, -2},
        {"below half", 2.4f, 2},
        {"above half", 2.6f, 3},
        {"negative above half", -2.6f, -3},
        {"just below a half", 0.49999997f, 0},
        {"just above a half", 0.50000006f, 1},
        {"odd whole number past 2^23", 8388609.0f, 8388609},
        {"too large saturates", 1e10f, std::numeric_limits<std::int32_t>::max()},
        {"too small saturates", -1e10f, std::numeric_limits<std::int32_t>::min()},
        {"not a number", nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundToInt(c.value), c.expected);
        // The saturated and NaN rows expect values that exist only because the result is an
        // integer, so the float version is held to the other rows alone.
        if (!std::isnan(c.value) && std::fabs(c.value) < 1e9f) {
            // The cast is exact, since whole numbers up to 2^24 fit a float. Equality takes -0 for
            // 0, so the sign of the zero from -0.5 is left open.
            EXPECT_EQ(roundHalfToEven(c.value), float(c.expected));
        }
    }
}

TEST(MathLerp, HoldsTheBlendToTheEnds) {
    struct Case {
        float t;
        float expected;
    };
    for (const Case c :
         {Case{-1.0f, 10.0f}, Case{0.0f, 10.0f}, Case{0.25f, 15.0f}, Case{1.0f, 30.0f}, Case{3.0f, 30.0f}}) {
        SCOPED_TRACE(c.t);
        EXPECT_FLOAT_EQ(lerp(10.0f, 30.0f, c.t), c.expected);
    }
    EXPECT_FLOAT_EQ(clamp01(-0.1f), 0.0f);
    EXPECT_FLOAT_EQ(clamp01(1.5f), 1.0f);
}

TEST(MathLerp, BlendsColoursPerComponentAndClamps) {
    const glm::vec4 from{1.0f, 0.0f, 0.5f, 1.0f};
    const glm::vec4 to{0.0f, 1.0f, 0.5f, 0.0f};
    const glm::vec4 quarter = lerp(from, to, 0.25f);
    EXPECT_FLOAT_EQ(quarter.x, 0.75f);
    EXPECT_FLOAT_EQ(quarter.y, 0.25f);
    EXPECT_FLOAT_EQ(quarter.z, 0.5f);
    EXPECT_FLOAT_EQ(quarter.w, 0.75f);
    // Blends beyond either end must give that end exactly, not nearly.
    EXPECT_EQ(lerp(from, to, 7.0f), to);
    EXPECT_EQ(lerp(from, to, -7.0f), from);
    EXPECT_EQ(lerp(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(3.0f, 2.0f, 1.0f), 0.5f), glm::vec3(2.0f));
    EXPECT_EQ(lerp(glm::vec2(0.0f), glm::vec2(4.0f, -4.0f), 2.0f), glm::vec2(4.0f, -4.0f));
}

TEST(MathTolerance, ZeroMeansShorterThanTheToleranceInLength) {
    struct Case {
        const char* name;
        glm::vec3 v;
        bool zero;
    };
    // The limit is 1e-5 on the length. Three components of 0.6e-5 make 0.6e-5 * 1.732 = 1.04e-5,
    // which is outside; three of 0.5e-5 make 0.87e-5, which is inside.
    const Case cases[] = {
        {"exact zero", glm::vec3(0.0f), true},
        {"just inside on an axis", {0.99e-5f, 0.0f, 0.0f}, true},
        {"just outside on an axis", {1.01e-5f, 0.0f, 0.0f}, false},
        // Each component is below the tolerance, the length is not.
        {"outside along a diagonal", {0.6e-5f, 0.6e-5f, 0.6e-5f}, false},
        {"inside along a diagonal", {0.5e-5f, 0.5e-5f, 0.5e-5f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isZero(c.v), c.zero);
    }
    EXPECT_TRUE(approximatelyEqual(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.0f, 2.0f, 3.000005f)));
    EXPECT_FALSE(approximatelyEqual(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.0f, 2.0f, 3.00002f)));
    // The same limit in two dimensions: 0.7e-5 * 1.414 = 0.99e-5 is inside and 0.8e-5 * 1.414 =
    // 1.13e-5 outside.
    EXPECT_TRUE(isZero(glm::vec2(0.7e-5f, 0.7e-5f)));
    EXPECT_FALSE(isZero(glm::vec2(0.8e-5f, 0.8e-5f)));
}

TEST(MathSteps, MoveTowardsLandsOnTheTargetWithoutOvershooting) {
    EXPECT_FLOAT_EQ(moveTowards(0.0f, 10.0f, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(moveTowards(0.0f, -10.0f, 3.0f), -3.0f);
    EXPECT_EQ(moveTowards(9.0f, 10.0f, 3.0f), 10.0f);

    const glm::vec3 target{3.0f, 0.0f, 4.0f};
    // The target is 5 away, so a step of 2.5 covers half of each component. A step of exactly 5
    // must arrive, and a start already on the target has no direction to normalise yet must still
    // return it.
    const glm::vec3 partWay = moveTowards(glm::vec3(0.0f), target, 2.5f);
    EXPECT_NEAR(partWay.x, 1.5f, 1e-6f);
    EXPECT_NEAR(partWay.z, 2.0f, 1e-6f);
    EXPECT_EQ(moveTowards(glm::vec3(0.0f), target, 5.0f), target);
    EXPECT_EQ(moveTowards(target, target, 1.0f), target);
}

// Inputs need not be of unit length. For the slope of 0.0001 the cosine is 1 - 5e-9, which a float
// rounds to 1, so acos would read 0 and not 0.0057 degrees. A zero vector has no direction and
// gives 0.
TEST(MathAngles, AngleBetweenIsUnsignedDegrees) {
    EXPECT_NEAR(angleBetween({1, 0, 0}, {0, 0, 5}), 90.0f, 1e-4f);
    EXPECT_NEAR(angleBetween({1, 0, 0}, {-2, 0, 0}), 180.0f, 1e-4f);
    EXPECT_NEAR(angleBetween({0, 0, 1}, {0, 0, 1}), 0.0f, 1e-4f);
    EXPECT_NEAR(angleBetween({1, 0, 0}, {1, 1, 0}), 45.0f, 1e-4f);
    // Small angles stay accurate where acos of the dot product would not.
    EXPECT_NEAR(angleBetween({1, 0, 0}, {1, 0.0001f, 0}), 0.0057296f, 1e-6f);
    EXPECT_EQ(angleBetween(glm::vec3(0.0f), {1, 0, 0}), 0.0f);
}

} // namespace
} // namespace throng::math
