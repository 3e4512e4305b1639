// The drawn models: faces point outwards (the renderer culls back faces, so a flipped face would
// vanish) and each is drawn with its own normal, a figure's limbs are labelled so they can swing,
// and the figure drawn far away looks like the near one from above.

#include "app/desktop/meshes.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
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
        EXPECT_GT(glm::dot(wound, mesh.faceVertex(t / 3).normal), 0.0f) << "normal against the winding";
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, ConvexMesh, ::testing::Values(MeshKind::Box, MeshKind::Sphere));

// A triangle is lit by the normal of the corner it is drawn with; when faces share corners that
// corner must be one carrying this face's normal, or the face takes a neighbour's light.
class AnyMesh : public ::testing::TestWithParam<MeshKind> {};

TEST_P(AnyMesh, EveryTriangleIsDrawnWithItsOwnFacesNormal) {
    const MeshData mesh = makeMesh(GetParam());
    ASSERT_GT(mesh.triangleCount(), 0u);
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        const glm::vec3 a = mesh.vertices[mesh.indices[t * 3]].position,
                        b = mesh.vertices[mesh.indices[t * 3 + 1]].position,
                        c = mesh.vertices[mesh.indices[t * 3 + 2]].position;
        const glm::vec3 face = glm::normalize(glm::cross(b - a, c - a));
        EXPECT_NEAR(glm::dot(face, mesh.faceVertex(t).normal), 1.0f, 1e-4f) << "triangle " << t;
    }
    if (!mesh.flat) {
        for (std::size_t i = 0; i < mesh.indices.size(); ++i)
            EXPECT_EQ(mesh.vertices[mesh.indices[i]].normal, mesh.faceVertex(i / 3).normal)
                << "a smooth look's corners of one triangle differ in their normals";
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, AnyMesh,
                         ::testing::Values(MeshKind::Box, MeshKind::Plane, MeshKind::Figure, MeshKind::Crown,
                                           MeshKind::Bomb, MeshKind::Sphere, MeshKind::DistantFigure));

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
        const MeshVertex& drawnWith = mesh.faceVertex(t / 3);
        const glm::vec3 a = mesh.vertices[mesh.indices[t]].position,
                        b = mesh.vertices[mesh.indices[t + 1]].position,
                        c = mesh.vertices[mesh.indices[t + 2]].position;
        if (glm::dot(drawnWith.normal, direction) >= 0) continue; // culled as a back face
        const glm::vec3 e1 = b - a, e2 = c - a, p = glm::cross(direction, e2);
        const float det = glm::dot(e1, p);
        if (std::abs(det) < 1e-9f) continue;
        const glm::vec3 s = from - a, q = glm::cross(s, e1);
        const float u = glm::dot(s, p) / det, w = glm::dot(direction, q) / det, d = glm::dot(e2, q) / det;
        if (u < 0 || w < 0 || u + w > 1 || d <= 0 || d >= nearest) continue;
        nearest = d;
        seen = Seen{drawnWith.normal, drawnWith.limb};
    }
    return seen;
}

TEST(Meshes, DistantFigureLooksLikeTheFigureFromAbove) {
    const MeshData near = makeMesh(MeshKind::Figure), distant = makeMesh(MeshKind::DistantFigure);
    EXPECT_TRUE(distant.flat);
    EXPECT_LE(distant.vertices.size() * 2, near.vertices.size()) << "not half the vertices";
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

// The renderer leaves out a figure hidden whole behind buildings by the box of its reach and
// top, so every figure's pose in the run must stay inside it.
TEST(Meshes, RunningFiguresStayWithinTheirReachAndTop) {
    for (MeshKind kind : {MeshKind::Figure, MeshKind::DistantFigure}) {
        const MeshData mesh = makeMesh(kind);
        for (float phase : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
            for (const MeshVertex& v : mesh.vertices) {
                glm::vec3 p = v.position;
                const auto limb = Limb(int(v.limb));
                if (limb != Limb::Body) {
                    // As the vertex shader turns them: opposite sides the opposite way.
                    const bool leg = limb == Limb::LeftLeg || limb == Limb::RightLeg;
                    const float side = limb == Limb::LeftLeg || limb == Limb::RightArm ? 1.0f : -1.0f;
                    const float angle = (leg ? kLegSwing : kArmSwing) * phase * side;
                    const float pivot = leg ? kHipHeight : kShoulderHeight;
                    const float y = p.y - pivot;
                    p = {p.x, std::cos(angle) * y - std::sin(angle) * p.z + pivot,
                         std::sin(angle) * y + std::cos(angle) * p.z};
                }
                p.y += kStrideBob * std::abs(phase);
                EXPECT_LE(glm::length(glm::vec2(p.x, p.z)), kRunningReach) << "phase " << phase;
                EXPECT_LE(p.y, kRunningTop) << "phase " << phase;
                EXPECT_GE(p.y, 0.0f) << "a foot swings below the ground";
            }
        }
    }
}

TEST(Meshes, GroundIsAGridOfSmallCellsCoveringTheSquareFacingUp) {
    const MeshData plane = makeMesh(MeshKind::Plane);
    ASSERT_EQ(plane.triangleCount(), std::size_t(2 * kPlaneCells * kPlaneCells));
    const float cell = 1.0f / float(kPlaneCells);
    float area = 0;
    for (std::size_t t = 0; t < plane.indices.size(); t += 3) {
        const glm::vec3 a = plane.vertices[plane.indices[t]].position,
                        b = plane.vertices[plane.indices[t + 1]].position,
                        c = plane.vertices[plane.indices[t + 2]].position;
        const glm::vec3 wound = glm::cross(b - a, c - a);
        EXPECT_GT(wound.y, 0.0f) << "triangle " << t / 3 << " faces down and is culled";
        area += wound.y * 0.5f;
        for (const glm::vec3& p : {a, b, c}) {
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_LE(std::abs(p.x), 0.5f);
            EXPECT_LE(std::abs(p.z), 0.5f);
        }
        // The fog and light between a triangle's corners stand for the whole triangle only when
        // it is small.
        for (const glm::vec3& edge : {b - a, c - b, a - c})
            EXPECT_LE(std::max(std::abs(edge.x), std::abs(edge.z)), cell * 1.0001f);
    }
    for (const MeshVertex& v : plane.vertices)
        EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
    // Inside the square and facing up, triangles that add up to its area leave no gap.
    EXPECT_NEAR(area, 1.0f, 1e-4f);
}

// Long boxes are drawn as pieces: each piece, brought back into the whole box's own space, is its
// share of the unit box, side by side with its neighbours.
TEST(Meshes, LongBoxesAreDrawnAsPiecesThatTileThem) {
    struct Case {
        const char* name;
        glm::vec3 scale;
        glm::ivec2 pieces;
    };
    const Case cases[] = {
        {"a building", {8, 12, 8}, {1, 1}},
        {"just the longest piece", {kLongestPiece, 2, kLongestPiece}, {1, 1}},
        {"the wall along x", {203, 2.4f, 1.4f}, {9, 1}},
        {"the wall along z", {1.4f, 2.4f, 203}, {1, 9}},
        {"a mirrored slab", {-60, 1, 60}, {3, 3}},
        {"longer than the pieces allowed", {5000, 1, 1}, {kMostPieces, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::ivec2 pieces = boxPieces(c.scale);
        EXPECT_EQ(pieces, c.pieces);
        const glm::mat4 whole = glm::scale(
            glm::rotate(glm::translate(glm::mat4(1.0f), {100, 1.2f, -0.7f}), 0.6f, {0, 1, 0}), c.scale);
        const glm::mat4 back = glm::inverse(whole);
        for (int x = 0; x < pieces.x; ++x)
            for (int z = 0; z < pieces.y; ++z) {
                const glm::mat4 piece = back * boxPiece(whole, pieces, x, z);
                const glm::vec3 low = piece * glm::vec4(-0.5f, -0.5f, -0.5f, 1);
                const glm::vec3 high = piece * glm::vec4(0.5f, 0.5f, 0.5f, 1);
                const glm::vec3 share{1.0f / float(pieces.x), 1, 1.0f / float(pieces.y)};
                EXPECT_NEAR(low.x, -0.5f + float(x) * share.x, 1e-4f);
                EXPECT_NEAR(high.x, -0.5f + float(x + 1) * share.x, 1e-4f);
                EXPECT_NEAR(low.y, -0.5f, 1e-4f);
                EXPECT_NEAR(high.y, 0.5f, 1e-4f);
                EXPECT_NEAR(low.z, -0.5f + float(z) * share.z, 1e-4f);
                EXPECT_NEAR(high.z, -0.5f + float(z + 1) * share.z, 1e-4f);
                if (pieces.x < kMostPieces) {
                    EXPECT_LE(std::abs(c.scale.x) * share.x, kLongestPiece * 1.0001f);
                }
            }
    }
}

TEST(Meshes, LooksAreChosenByName) {
    EXPECT_EQ(meshKindOf("figure"), MeshKind::Figure);
    EXPECT_EQ(meshKindOf("ground"), MeshKind::Plane);
    EXPECT_EQ(meshKindOf("crown"), MeshKind::Crown);
    EXPECT_EQ(meshKindOf("something new"), MeshKind::Box);
}

} // namespace
} // namespace throng
