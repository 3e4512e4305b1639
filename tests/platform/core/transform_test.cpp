// World places composed and written through parents: the same bits as glm's composition of the
// chain, whatever shortcut the object takes, since traces and digests hold every place as bytes.
// Parents unturned and unscaled, turned, scaled, turned by a quaternion that is not of unit
// length, and with an axis scaled to zero.

#include "platform/core/world.h"
#include "platform/math/rotation.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace throng {
namespace {

template <class T>
bool sameBits(const T& a, const T& b) {
    // Comparing bytes tells -0 from +0 and lets a NaN equal itself when its bits agree; operator==
    // would do the opposite on both counts. It fits only types without padding, such as the glm
    // float vectors and quaternions passed here.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct ParentCase {
    const char* name;
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

class Transforms : public ::testing::TestWithParam<ParentCase> {};

TEST_P(Transforms, PlacesReadAndWrittenThroughAParentAreGlmsCompositionToTheBit) {
    const ParentCase& c = GetParam();
    World world;
    SceneObject* root = world.createObject("Root");
    root->localPosition = c.position;
    root->localRotation = c.rotation;
    root->localScale = c.scale;
    SceneObject* child = world.createObject("Child", root);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const glm::vec3 points[] = {
        {3.5f, -0.0f, 17.25f}, {-0.0f, 0.0f, -0.0f}, {1e-39f, 2e6f, -7.0f}, {nan, 1, 2}};
    const glm::quat turns[] = {glm::quat(1, 0, 0, 0), math::rotationAbout({0, 1, 0}, 73.0f),
                               glm::quat(-0.0f, 0.6f, 0.0f, -0.8f)};

    // An axis scaled to zero cannot be divided out, so the write divides by 1 there. With scale
    // {1, 0, 1} the point's y of 2e6 is stored as local 2e6, and reading it back multiplies by 0
    // and gives 0.
    const glm::vec3 safe(c.scale.x != 0 ? c.scale.x : 1, c.scale.y != 0 ? c.scale.y : 1,
                         c.scale.z != 0 ? c.scale.z : 1);
    for (const glm::vec3& at : points) {
        child->setPosition(at);
        const glm::vec3 expected = (glm::inverse(c.rotation) * (at - c.position)) / safe;
        EXPECT_TRUE(sameBits(child->localPosition, expected)) << "setPosition " << at.x << ", " << at.z;
        // Composed from the local position as stored, not from the point, so the read is checked
        // by itself even where the write lost something. The additions count too: under a parent
        // at the origin a local -0 comes back as +0, because 0 + -0 is +0, so handing the local
        // value back untouched would differ in its bits.
        const glm::vec3 composed = c.position + c.rotation * (c.scale * child->localPosition);
        EXPECT_TRUE(sameBits(child->position(), composed)) << "position " << at.x << ", " << at.z;
        EXPECT_TRUE(sameBits(root->inverseTransformPoint(at), expected));
        // Coming back to the point is asked only where it can hold: a NaN never compares as near,
        // and a zero axis loses its coordinate. The tolerance grows with the point's length, to
        // about 2000 for the one with y at 2e6.
        if (std::isfinite(at.x) && c.scale.x * c.scale.y * c.scale.z != 0 && glm::length(c.rotation) > 0.9f) {
            EXPECT_LT(glm::distance(child->position(), at), 1e-3f * (1 + glm::length(at)));
        }
    }
    for (const glm::quat& turn : turns) {
        child->setRotation(turn);
        // Scale and position play no part in turns. The inverse also divides by the squared
        // length, so a parent of (2, 0, 0, 0) gives (0.5, 0, 0, 0), where a bare conjugate would
        // give 2.
        EXPECT_TRUE(sameBits(child->localRotation, glm::inverse(c.rotation) * turn));
        EXPECT_TRUE(sameBits(child->rotation(), c.rotation * child->localRotation));
    }
}

// Each case's name becomes part of its test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Transforms,
    ::testing::Values(
        ParentCase{"AtRest", glm::vec3(0.0f), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)},
        ParentCase{"Moved", {4, -0.0f, 9}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f)},
        ParentCase{"Turned", {1, 2, 3}, math::rotationAbout({0, 1, 0}, 31.0f), glm::vec3(1.0f)},
        ParentCase{"Scaled", {0, 0, 0}, glm::quat(1, 0, 0, 0), {2, 0.5f, 3}},
        ParentCase{"TurnedAndScaled", {5, 0, -5}, math::rotationAbout({1, 0, 0}, 12.0f), {1.5f, 1.5f, 1.5f}},
        ParentCase{"NotOfUnitLength", {0, 0, 0}, glm::quat(2, 0, 0, 0), glm::vec3(1.0f)},
        ParentCase{"AnAxisScaledToZero", {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 0, 1}}),
    [](const auto& parent) { return std::string(parent.param.name); });

} // namespace
} // namespace throng
