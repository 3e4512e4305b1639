// The drawn models: faces point outwards (the renderer culls back faces, so a flipped face would
// vanish), and a figure's limbs are labelled so they can swing.

#include "app/desktop/meshes.h"

#include <gtest/gtest.h>
#include <set>

namespace throng {
namespace {

class ConvexMesh : public ::testing::TestWithParam<MeshKind> {};

TEST_P(ConvexMesh, EveryFacePointsAwayFromTheMiddle) {
    const MeshData mesh = makeMesh(GetParam());
    ASSERT_GT(mesh.triangleCount(), 0u);
    glm::vec3 middle{0.0f};
    for (const MeshVertex& v : mesh.vertices)
        middle += v.position;
    middle /= float(mesh.vertices.size());
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const glm::vec3 a = mesh.vertices[mesh.indices[t]].position,
                        b = mesh.vertices[mesh.indices[t + 1]].position,
                        c = mesh.vertices[mesh.indices[t + 2]].position;
        const glm::vec3 wound = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(wound, (a + b + c) / 3.0f - middle), 0.0f)
            << "triangle " << t / 3 << " faces inwards";
        EXPECT_GT(glm::dot(wound, mesh.vertices[mesh.indices[t]].normal), 0.0f)
            << "normal against the winding";
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, ConvexMesh, ::testing::Values(MeshKind::Box, MeshKind::Sphere));

TEST(Meshes, FigureStandsOnTheGroundWithEveryLimbLabelled) {
    const MeshData figure = makeMesh(MeshKind::Figure);
    std::set<int> limbs;
    float lowest = 1e9f, highest = -1e9f;
    for (const MeshVertex& v : figure.vertices) {
        limbs.insert(int(v.limb));
        lowest = std::min(lowest, v.position.y);
        highest = std::max(highest, v.position.y);
        // Legs hang below the hip and arms below the shoulder, so they turn about those points.
        if (v.limb == float(Limb::LeftLeg) || v.limb == float(Limb::RightLeg)) {
            EXPECT_LE(v.position.y, kHipHeight);
        }
        if (v.limb == float(Limb::LeftArm) || v.limb == float(Limb::RightArm)) {
            EXPECT_LE(v.position.y, kShoulderHeight + 0.1f);
        }
    }
    EXPECT_EQ(limbs, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    EXPECT_NEAR(highest, 1.8f, 0.05f);
}

TEST(Meshes, LooksAreChosenByName) {
    EXPECT_EQ(meshKindOf("figure"), MeshKind::Figure);
    EXPECT_EQ(meshKindOf("ground"), MeshKind::Plane);
    EXPECT_EQ(meshKindOf("crown"), MeshKind::Crown);
    EXPECT_EQ(meshKindOf("something new"), MeshKind::Box);
}

} // namespace
} // namespace throng
