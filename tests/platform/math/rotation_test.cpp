/*
 * Fixes the conventions for turns: which way each Euler angle goes, the order they apply in, and
 * how directions pass between an object and the world. Conversions are checked both by the angles
 * read back and by rebuilding the rotation from them, because different angles can describe one
 * turn. The look rotation is checked through the axes it produces, including directions that leave
 * the up axis undecided. Angles are in degrees throughout, with x as pitch, y as yaw and z as
 * roll.
 */
#include "platform/math/rotation.h"

#include <cmath>
#include <gtest/gtest.h>

namespace throng::math {
namespace {

constexpr float kDirectionTolerance = 1e-5f;

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = kDirectionTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Same turn: q and -q rotate alike.
void expectSameRotation(const glm::quat& actual, const glm::quat& expected) {
    // For unit quaternions the dot product is the cosine of half the angle between the turns, and
    // dropping its sign makes q and -q equal. The cosine is flat near 1, so this tolerance lets
    // through differences of up to about half a degree.
    EXPECT_NEAR(std::fabs(glm::dot(actual, expected)), 1.0f, 1e-5f);
}

float angularDifference(float a, float b) {
    const float difference = std::fmod(std::fabs(a - b), 360.0f);
    // Takes the shorter way round the circle: 359.9995 against 0 is 0.0005 apart, not 359.9995.
    return std::fmin(difference, 360.0f - difference);
}

TEST(MathEuler, AppliesRollThenPitchThenYaw) {
    struct Case {
        const char* name;
        glm::vec3 euler;
        glm::vec3 local;
        glm::vec3 world;
    };
    // Each row picks a local direction that the turn under test really moves; a roll, for one,
    // would leave forward where it is and prove nothing.
    const Case cases[] = {
        {"yaw turns forward to the right", {0, 90, 0}, kForward, kRight},
        {"positive pitch looks down", {90, 0, 0}, kForward, -kUp},
        {"positive roll lifts the right side", {0, 0, 90}, kRight, kUp},
        // Pitched down first, the yaw about y no longer moves the forward direction.
        {"pitch before yaw", {90, 90, 0}, kForward, -kUp},
        // Rolled up first, the pitch then swings the right direction forward.
        {"roll before pitch", {90, 0, 90}, kRight, kForward},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(fromEulerDegrees(c.euler) * c.local, c.world);
    }
}

TEST(MathEuler, ReadsBackTheAnglesItWasBuiltFrom) {
    struct Case {
        glm::vec3 built;
        glm::vec3 read;
    };
    // Angles are read back within 0 to 360: -30 becomes 330, and 735 becomes 15. Pitch 120 has the
    // same sine as 60, so it reads as pitch 60 with yaw and roll both at 180.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{80, 350, 5}, {80, 350, 5}},
        {{300, 45, 270}, {300, 45, 270}},
        {{45, 180, 90}, {45, 180, 90}},
        {{0.5f, 359.5f, 179.5f}, {0.5f, 359.5f, 179.5f}},
        {{-30, -90, -10}, {330, 270, 350}},
        {{30, 720 + 15, 0}, {30, 15, 0}},
        // Pitch past the vertical reads back as the same turn with the other angles flipped.
        {{120, 0, 0}, {60, 180, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "built from " << c.built.x << ", " << c.built.y << ", " << c.built.z);
        const glm::quat rotation = fromEulerDegrees(c.built);
        const glm::vec3 read = toEulerDegrees(rotation);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(read[axis], 0.0f);
            EXPECT_LT(read[axis], 360.0f);
            // Compared round the circle because an angle expected at 0 may be read as just under
            // 360.
            EXPECT_LT(angularDifference(read[axis], c.read[axis]), 1e-3f) << "axis " << axis;
        }
        expectSameRotation(fromEulerDegrees(read), rotation);
    }
}

TEST(MathEuler, GimbalLockStillReadsTheSameTurn) {
    // With the pitch straight up or down, yaw and roll turn about the same line and only their
    // combination survives. Looking down they subtract, so (90, 30, 40) is the turn of yaw 30 - 40
    // = -10 without roll; looking up they add, so (270, 10, 80) is yaw 90.
    for (const glm::vec3 built : {glm::vec3(90, 30, 40), glm::vec3(270, 10, 80), glm::vec3(-90, 200, 0)}) {
        SCOPED_TRACE(testing::Message() << built.x << ", " << built.y << ", " << built.z);
        const glm::quat rotation = fromEulerDegrees(built);
        const glm::vec3 read = toEulerDegrees(rotation);
        // Exactly zero, not nearly: in the locked case roll is set rather than computed.
        EXPECT_EQ(read.z, 0.0f) << "the shared turn goes to yaw";
        expectSameRotation(fromEulerDegrees(read), rotation);
    }
}

TEST(MathRotation, DirectionsOfATurnedObject) {
    const glm::quat turnedRight = rotationAbout(kUp, 90.0f);
    expectNear(forward(turnedRight), kRight);
    expectNear(right(turnedRight), -kForward);
    expectNear(up(turnedRight), kUp);
    // The axis need not be unit length; a zero axis is no turn.
    expectSameRotation(rotationAbout(glm::vec3(0, 5, 0), 90.0f), turnedRight);
    expectSameRotation(rotationAbout(glm::vec3(0.0f), 90.0f), glm::identity<glm::quat>());

    // All three angles are in play, so going into local space and back returns the vector only if
    // the two functions are true inverses.
    const glm::quat tilted = fromEulerDegrees({20, 130, -45});
    const glm::vec3 world{1.0f, -2.0f, 0.5f};
    const glm::vec3 local = inverseTransformDirection(tilted, world);
    expectNear(transformDirection(tilted, local), world);
    // Seen from the object, its own forward is +z.
    expectNear(inverseTransformDirection(tilted, forward(tilted)), kForward);
    expectNear(inverseTransformDirection(turnedRight, kRight), kForward);
}

TEST(MathRotation, LookRotationFacesTheDirectionWithUpLeaningToTheHint) {
    // The directions are mostly not of unit length, and one points straight backwards, where the
    // turn is a half circle and the axis has to come from the up hint.
    const glm::vec3 directions[] = {{0, 0, 1}, {3, 0, 0}, {1, -1, 2}, {0, 0, -1}, {-1, 0.5f, -0.2f}};
    for (const glm::vec3& direction : directions) {
        SCOPED_TRACE(testing::Message() << direction.x << ", " << direction.y << ", " << direction.z);
        const glm::quat look = lookRotation(direction);
        expectNear(forward(look), glm::normalize(direction));
        // A level right axis and an up axis above the horizon together rule out both a tilted and
        // an upside-down view.
        EXPECT_NEAR(right(look).y, 0.0f, kDirectionTolerance) << "no roll against a vertical up";
        EXPECT_GT(up(look).y, 0.0f);
    }
    expectSameRotation(lookRotation(kForward), glm::identity<glm::quat>());
    // A zero direction cannot be normalised; it gives no turn instead of NaN.
    expectSameRotation(lookRotation(glm::vec3(0.0f)), glm::identity<glm::quat>());
    // Straight along the up hint there is no plane for the up; it still faces the direction.
    expectNear(forward(lookRotation(kUp)), kUp);
    expectNear(forward(lookRotation({0, -2, 0})), -kUp);
    // A sideways hint rolls the view.
    expectNear(up(lookRotation(kForward, kRight)), kRight);
}

} // namespace
} // namespace throng::math
