#pragma once
// The low-poly models the scene renderer draws, made in code: flat-shaded triangles with
// outward normals, wound counter-clockwise seen from outside. People ("figure") carry a limb
// number per vertex so the vertex shader can swing legs and arms for the run.

#include <cstdint>
#include <glm/glm.hpp>
#include <string_view>
#include <vector>

namespace throng {

enum class Limb : std::uint8_t { Body, LeftLeg, RightLeg, LeftArm, RightArm };

// Where figures' limbs turn, m above the feet.
inline constexpr float kHipHeight = 0.8f;
inline constexpr float kShoulderHeight = 1.4f;
// The run: the largest swing of the legs and of the arms (radians either way), and how far the
// body bobs up twice a stride (m).
inline constexpr float kLegSwing = 0.75f;
inline constexpr float kArmSwing = 0.9f;
inline constexpr float kStrideBob = 0.07f;
// A running figure stays within this distance of its upright axis and under this height (m, in
// its own space).
inline constexpr float kRunningReach = 0.65f;
inline constexpr float kRunningTop = 1.9f;

struct MeshVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float limb = 0; // a Limb, as a float for the vertex attribute
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    // Whether faces share corners: each triangle is then drawn in the values (normal, light, fog)
    // of its last corner alone, as GL's flat shading takes them. Otherwise every corner of a face
    // carries the face's normal.
    bool flat = false;
    std::size_t triangleCount() const { return indices.size() / 3; }
    // The corner whose normal a triangle is drawn with (the last: right for both kinds).
    const MeshVertex& faceVertex(std::size_t triangle) const { return vertices[indices[triangle * 3 + 2]]; }
};

// The material colour that paints a look's whole body (the crowd's colour on a figure), with a
// lighter edge along its outline.
inline constexpr std::string_view kRimColor = "_RimColor";

// The looks renderers name in their `mesh` field, and the figure the renderer draws for people
// far from the camera: the same boxes without the faces that only show from below or lie inside
// the body (the tops and soles of the legs, the undersides, the arms' sides against the body),
// each box's faces sharing its eight corners, so it looks the same from above with a third of
// the vertices.
enum class MeshKind : std::uint8_t { Box, Plane, Figure, Crown, Bomb, Sphere, DistantFigure, Count };

// The ground's grid: a plane is this many cells each way, so that light and fog worked out at
// its corners hold across each cell.
inline constexpr int kPlaneCells = 32;

// A box look longer than kLongestPiece along x or z (the city's wall) is drawn as pieces no
// longer than that, at most kMostPieces each way, so that light and fog worked out at their
// corners hold along its faces.
inline constexpr float kLongestPiece = 25;
inline constexpr int kMostPieces = 16;
// How many pieces a box of this scale is drawn as, along its x and along its z.
glm::ivec2 boxPieces(glm::vec3 scale);
// Where piece (x, z) of a box goes: `whole` places the unit box, the piece's result places it too.
glm::mat4 boxPiece(const glm::mat4& whole, glm::ivec2 pieces, int x, int z);

// "box", "ground"/"plane", "figure"/"person", "crown", "bomb", "sphere"; anything else draws as
// a box.
MeshKind meshKindOf(std::string_view name);
MeshData makeMesh(MeshKind kind);

} // namespace throng
