// The drawn models: faces point outwards (the renderer culls back faces, so a flipped face would
// vanish), a figure's limbs are labelled so they can swing, and the figure drawn far away looks
// like the near one from above.

#include "app/desktop/meshes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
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

// What a ray sees first of a model: the facing triangle it meets nearest, as its normal and limb.
struct Seen {
    glm::vec3 normal;
    float limb;
    bool operator==(const Seen& o) const { return glm::length(normal - o.normal) < 1e-4f && limb == o.limb; }
};

std::optional<Seen> firstSeen(const MeshData& mesh, glm::vec3 from, glm::vec3 direction) {
    std::optional<Seen> seen;
    float nearest = 1e9f;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const MeshVertex& v0 = mesh.vertices[mesh.indices[t]];
        const glm::vec3 a = v0.position, b = mesh.vertices[mesh.indices[t + 1]].position,
                        c = mesh.vertices[mesh.indices[t + 2]].position;
        if (glm::dot(v0.normal, direction) >= 0) continue; // culled as a back face
        const glm::vec3 e1 = b - a, e2 = c - a, p = glm::cross(direction, e2);
        const float det = glm::dot(e1, p);
        if (std::abs(det) < 1e-9f) continue;
        const glm::vec3 s = from - a, q = glm::cross(s, e1);
        const float u = glm::dot(s, p) / det, w = glm::dot(direction, q) / det, d = glm::dot(e2, q) / det;
        if (u < 0 || w < 0 || u + w > 1 || d <= 0 || d >= nearest) continue;
        nearest = d;
        seen = Seen{v0.normal, v0.limb};
    }
    return seen;
}

TEST(Meshes, DistantFigureLooksLikeTheFigureFromAbove) {
    const MeshData near = makeMesh(MeshKind::Figure), distant = makeMesh(MeshKind::DistantFigure);
    EXPECT_LE(distant.vertices.size() * 4, near.vertices.size() * 3) << "not a quarter fewer vertices";
    // Parallel rays 2 cm apart over the whole figure, from cameras 35° to 90° above the ground on
    // every side; a sliver a ray may slip into (the 1 cm between an arm and the body) is allowed.
    for (float elevation : {35.0f, 62.0f, 90.0f})
        for (float azimuth = 0; azimuth < 360; azimuth += 45) {
            const float e = glm::radians(elevation), a = glm::radians(azimuth);
            const glm::vec3 direction{-std::cos(e) * std::sin(a), -std::sin(e), -std::cos(e) * std::cos(a)};
            const glm::vec3 side = glm::normalize(glm::cross(direction, glm::vec3(1e-3f, 0, 1)));
            const glm::vec3 up = glm::cross(side, direction);
            const glm::vec3 centre{0, 0.9f, 0};
            int rays = 0, differ = 0, hits = 0;
            for (float i = -1.1f; i <= 1.1f; i += 0.02f)
                for (float j = -1.1f; j <= 1.1f; j += 0.02f) {
                    const glm::vec3 from = centre + side * i + up * j - direction * 5.0f;
                    const auto full = firstSeen(near, from, direction),
                               cut = firstSeen(distant, from, direction);
                    ++rays;
                    hits += full.has_value();
                    differ += full != cut;
                }
            ASSERT_GT(hits, 200) << "the rays miss the figure";
            EXPECT_LE(differ * 200, hits)
                << differ << " of " << hits << " rays see something else at elevation " << elevation
                << "°, azimuth " << azimuth << "°";
        }
}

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
