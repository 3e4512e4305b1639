#include "app/desktop/meshes.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <numbers>

namespace throng {

namespace {

void addTriangle(MeshData& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, Limb limb) {
    const glm::vec3 normal = glm::normalize(glm::cross(b - a, c - a));
    const auto base = std::uint16_t(mesh.vertices.size());
    for (const glm::vec3& p : {a, b, c})
        mesh.vertices.push_back({p, normal, float(limb)});
    for (int i = 0; i < 3; ++i)
        mesh.indices.push_back(std::uint16_t(base + i));
}

// Four corners in order around the face; they share one normal and two triangles.
void addQuad(MeshData& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, Limb limb) {
    const glm::vec3 normal = glm::normalize(glm::cross(b - a, c - a));
    const auto base = std::uint16_t(mesh.vertices.size());
    for (const glm::vec3& p : {a, b, c, d})
        mesh.vertices.push_back({p, normal, float(limb)});
    for (int i : {0, 1, 2, 0, 2, 3})
        mesh.indices.push_back(std::uint16_t(base + i));
}

// A unit square in x and z at y = 0, facing up, as cells × cells squares that share corners.
void addGrid(MeshData& mesh, int cells) {
    const auto base = std::uint16_t(mesh.vertices.size());
    const int across = cells + 1;
    for (int z = 0; z < across; ++z)
        for (int x = 0; x < across; ++x)
            mesh.vertices.push_back(
                {{float(x) / float(cells) - 0.5f, 0, float(z) / float(cells) - 0.5f}, {0, 1, 0}, 0});
    const auto at = [&](int x, int z) { return std::uint16_t(base + z * across + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x)
            for (std::uint16_t i :
                 {at(x, z), at(x, z + 1), at(x + 1, z + 1), at(x, z), at(x + 1, z + 1), at(x + 1, z)})
                mesh.indices.push_back(i);
}

// A box's faces, by the way they face.
enum Face : unsigned { MinusZ = 1, PlusZ = 2, MinusX = 4, PlusX = 8, PlusY = 16, MinusY = 32, AllFaces = 63 };

// A box whose faces share its eight corners: each face takes its colour from one corner of its
// own (the last of each of its triangles), so no two faces need the same one.
void addSharedBox(MeshData& mesh, glm::vec3 lo, glm::vec3 hi, Limb limb, unsigned faces) {
    const glm::vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    struct Side {
        Face face;
        int corners[4];
        glm::vec3 normal;
    };
    // Corners in order around the face, counter-clockwise from outside, the face's own corner first.
    const Side sides[] = {{MinusZ, {1, 0, 3, 2}, {0, 0, -1}}, {PlusZ, {7, 4, 5, 6}, {0, 0, 1}},
                          {MinusX, {0, 4, 7, 3}, {-1, 0, 0}}, {PlusX, {5, 1, 2, 6}, {1, 0, 0}},
                          {PlusY, {6, 2, 3, 7}, {0, 1, 0}},   {MinusY, {4, 0, 1, 5}, {0, -1, 0}}};
    const auto base = std::uint16_t(mesh.vertices.size());
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({p[i], {0, 1, 0}, float(limb)});
    for (const Side& side : sides) {
        if (!(faces & side.face)) continue;
        const int* c = side.corners;
        mesh.vertices[base + c[0]].normal = side.normal;
        for (int i : {c[1], c[2], c[0], c[2], c[3], c[0]})
            mesh.indices.push_back(std::uint16_t(base + i));
    }
}

// An axis-aligned box between two corners, with the faces asked for.
void addBox(MeshData& mesh, glm::vec3 lo, glm::vec3 hi, Limb limb = Limb::Body, unsigned faces = AllFaces) {
    const glm::vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    if (faces & MinusZ) addQuad(mesh, p[0], p[3], p[2], p[1], limb);
    if (faces & PlusZ) addQuad(mesh, p[4], p[5], p[6], p[7], limb);
    if (faces & MinusX) addQuad(mesh, p[0], p[4], p[7], p[3], limb);
    if (faces & PlusX) addQuad(mesh, p[1], p[2], p[6], p[5], limb);
    if (faces & PlusY) addQuad(mesh, p[3], p[7], p[6], p[2], limb);
    if (faces & MinusY) addQuad(mesh, p[0], p[1], p[5], p[4], limb);
}

glm::vec3 spherePoint(glm::vec3 centre, float radius, float latitude, float longitude) {
    return centre + radius * glm::vec3(std::cos(latitude) * std::sin(longitude), std::sin(latitude),
                                       std::cos(latitude) * std::cos(longitude));
}

void addSphere(MeshData& mesh, glm::vec3 centre, float radius, int slices, int stacks,
               Limb limb = Limb::Body) {
    const float pi = std::numbers::pi_v<float>;
    for (int j = 0; j < stacks; ++j) {
        const float lat0 = -pi / 2 + pi * float(j) / float(stacks);
        const float lat1 = -pi / 2 + pi * float(j + 1) / float(stacks);
        for (int i = 0; i < slices; ++i) {
            const float lon0 = 2 * pi * float(i) / float(slices);
            const float lon1 = 2 * pi * float(i + 1) / float(slices);
            const glm::vec3 a = spherePoint(centre, radius, lat0, lon0),
                            b = spherePoint(centre, radius, lat0, lon1);
            const glm::vec3 c = spherePoint(centre, radius, lat1, lon1),
                            d = spherePoint(centre, radius, lat1, lon0);
            if (j == 0)
                addTriangle(mesh, a, c, d, limb);
            else if (j == stacks - 1)
                addTriangle(mesh, a, b, c, limb);
            else
                addQuad(mesh, a, b, c, d, limb);
        }
    }
}

// A figure 1.8 m tall standing on the origin, facing +z: six boxes, since vertices are what
// software rendering pays for with thousands of people. Seen from afar it leaves out the faces
// that only show from below or up close, and its boxes' faces share their corners.
MeshData figure(bool distant) {
    const unsigned all = AllFaces;
    const unsigned leg = distant ? all & ~(PlusY | MinusY) : all;
    const unsigned body = distant ? all & ~MinusY : all;
    const unsigned leftArm = distant ? all & ~(MinusY | PlusX) : all;
    const unsigned rightArm = distant ? all & ~(MinusY | MinusX) : all;
    MeshData m;
    const auto addBox = [distant](MeshData& mesh, glm::vec3 lo, glm::vec3 hi, Limb limb, unsigned faces) {
        (distant ? addSharedBox : throng::addBox)(mesh, lo, hi, limb, faces);
    };
    addBox(m, {-0.22f, 0.0f, -0.09f}, {-0.03f, kHipHeight, 0.09f}, Limb::LeftLeg, leg);
    addBox(m, {0.03f, 0.0f, -0.09f}, {0.22f, kHipHeight, 0.09f}, Limb::RightLeg, leg);
    addBox(m, {-0.25f, kHipHeight - 0.05f, -0.13f}, {0.25f, 1.47f, 0.13f}, Limb::Body, body);
    addBox(m, {-0.38f, 0.86f, -0.07f}, {-0.26f, 1.46f, 0.07f}, Limb::LeftArm, leftArm);
    addBox(m, {0.26f, 0.86f, -0.07f}, {0.38f, 1.46f, 0.07f}, Limb::RightArm, rightArm);
    addBox(m, {-0.15f, 1.5f, -0.15f}, {0.15f, 1.8f, 0.15f}, Limb::Body, body);
    m.flat = distant;
    return m;
}

// A crown about 0.6 m across resting on the origin: an eight-sided band with five points.
MeshData crown() {
    MeshData m;
    const float pi = std::numbers::pi_v<float>;
    const int sides = 10;
    const float r = 0.3f, band = 0.14f, peak = 0.34f;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2 * pi * float(i) / sides, a1 = 2 * pi * float(i + 1) / sides;
        const glm::vec3 p0{r * std::sin(a0), 0, r * std::cos(a0)}, p1{r * std::sin(a1), 0, r * std::cos(a1)};
        const glm::vec3 up{0, band, 0};
        addQuad(m, p0, p1, p1 + up, p0 + up, Limb::Body); // outside
        addQuad(m, p1, p0, p0 + up, p1 + up, Limb::Body); // inside
        const glm::vec3 tip =
            (i % 2 == 0) ? (p0 + p1) * 0.5f * 1.05f + glm::vec3(0, peak, 0) : (p0 + p1) * 0.5f + up * 1.4f;
        addTriangle(m, p0 + up, p1 + up, tip, Limb::Body);
        addTriangle(m, p1 + up, p0 + up, tip, Limb::Body);
    }
    return m;
}

// A round bomb of radius 0.5 resting on the origin, with a fuse on top.
MeshData bomb() {
    MeshData m;
    addSphere(m, {0.0f, 0.5f, 0.0f}, 0.5f, 10, 7);
    addBox(m, {-0.06f, 0.95f, -0.06f}, {0.06f, 1.2f, 0.06f});
    return m;
}

} // namespace

MeshKind meshKindOf(std::string_view name) {
    if (name == "ground" || name == "plane" || name == "Ground" || name == "Plane") return MeshKind::Plane;
    if (name == "figure" || name == "person" || name == "Figure" || name == "Person") return MeshKind::Figure;
    if (name == "crown" || name == "Crown") return MeshKind::Crown;
    if (name == "bomb" || name == "Bomb") return MeshKind::Bomb;
    if (name == "sphere" || name == "Sphere") return MeshKind::Sphere;
    return MeshKind::Box;
}

glm::ivec2 boxPieces(glm::vec3 scale) {
    const auto along = [](float length) {
        return std::clamp(int(std::ceil(std::abs(length) / kLongestPiece)), 1, kMostPieces);
    };
    return {along(scale.x), along(scale.z)};
}

glm::mat4 boxPiece(const glm::mat4& whole, glm::ivec2 pieces, int x, int z) {
    const glm::vec3 share{1.0f / float(pieces.x), 1.0f, 1.0f / float(pieces.y)};
    const glm::vec3 centre{(float(x) + 0.5f) * share.x - 0.5f, 0.0f, (float(z) + 0.5f) * share.z - 0.5f};
    return glm::scale(glm::translate(whole, centre), share);
}

MeshData makeMesh(MeshKind kind) {
    MeshData m;
    switch (kind) {
    case MeshKind::Box:
        addBox(m, glm::vec3(-0.5f), glm::vec3(0.5f));
        break;
    case MeshKind::Plane:
        addGrid(m, kPlaneCells);
        break;
    case MeshKind::Figure:
        m = figure(false);
        break;
    case MeshKind::DistantFigure:
        m = figure(true);
        break;
    case MeshKind::Crown:
        m = crown();
        break;
    case MeshKind::Bomb:
        m = bomb();
        break;
    case MeshKind::Sphere:
        addSphere(m, glm::vec3(0.0f), 0.5f, 12, 8);
        break;
    case MeshKind::Count:
        break;
    }
    return m;
}

} // namespace throng
