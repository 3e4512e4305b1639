#pragma once
// The city's buildings and its streets' ground as one mesh in world space, made once from their
// renderers and drawn in runs near to far, instead of one instance each every frame. The buildings
// are filed by the ground cell they stand in, each cell's buildings side by side in the index
// list, so the buildings of a cell in view go out as one run; cells go near to far, so nearer
// buildings hide the fragments of farther ones before those are shaded. A building whose renderer
// or placement no longer matches what the mesh was made from (one faded to show the leader behind
// it, moved, recoloured, hidden) is left out of the runs and drawn with the other objects until it
// matches again.
//
// The ground leaves out what stands under the buildings: a software rasteriser pays for every
// pixel a triangle covers, hidden or not, and the buildings cover almost half the streets' ground.
// Its grid follows the ground's cells and the buildings' footprints (drawn in a little, so the
// ground runs on under every wall), and the cells under a building go out only while that
// building is not drawn by the mesh or the eye is too close to it for its faces to hide them.
// The streets' cells that a building in front hides from the eye at every point are left out
// each frame, and so are the parts of walls that stand inside a neighbouring building.

#include "app/desktop/meshes.h"
#include "platform/core/handle.h"
#include "platform/core/types.h"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

namespace throng {

class Renderer;

class CityMesh {
public:
    struct Vertex {
        glm::vec3 position{0.0f}; // world space
        glm::vec3 normal{0.0f};   // world space, unit length
        float limb = 0;           // always the body
        glm::vec4 color{1.0f};
        glm::vec4 rim{0.0f};
    };
    // A run of the index list to draw.
    struct Run {
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
    };

    static constexpr float kCellMetres = 25; // the side of a ground cell buildings are filed by
    // How far inside a building's footprint the ground stops: far enough that rounding never opens
    // a gap between the ground and the foot of a wall.
    static constexpr float kFootprintInset = 0.25f;

    // Makes the mesh from these renderers: opaque box looks (the buildings) and, when given, an
    // opaque ground look they stand on (taken only when it lies flat, faces up and is square to
    // the axes; otherwise it is drawn with the other objects).
    void build(const std::vector<Renderer*>& buildings, Renderer* ground = nullptr);
    void clear();
    bool empty() const { return pieces_.empty() && !ground_; }
    // Whether these are the renderers the mesh was made from, all of them still there.
    bool madeFrom(const std::vector<Renderer*>& buildings, const Renderer* ground = nullptr) const;

    // Finds which buildings and ground still match the mesh and which of them are in view, and
    // lays out the runs that draw those, nearest cell first. planes: the view volume's (see
    // SceneRenderer).
    void prepare(const std::array<glm::vec4, 6>& planes, const glm::vec3& eye);
    // The buildings' runs.
    const std::vector<Run>& runs() const { return runs_; }
    // The ground's triangles to draw this frame, as indices into vertices(): the cells in view
    // that no building in front of them hides, nearest first.
    const std::vector<std::uint32_t>& groundIndices() const { return groundIndices_; }
    // The renderers the runs stand for this frame, in view or not: drawn by nothing else.
    bool covers(const Renderer* renderer) const { return current_.count(renderer) != 0; }
    int drawnBuildings() const { return drawn_; }
    // Whether buildings the runs draw hide every point of a box square to the axes from the eye
    // of this frame: then drawing it changes no pixel.
    bool hidesBox(const glm::vec3& low, const glm::vec3& high) const;
    // Where the ground this mesh draws lies, as a plane look's model (for the grounds below it);
    // null when it draws none this frame.
    const glm::mat4* groundPlacement() const { return groundCurrent_ ? &ground_->placement : nullptr; }

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

private:
    // What a building looked like when the mesh was made; a difference leaves it out.
    struct Piece {
        Ref<Renderer> renderer;
        std::uint64_t transformStamp = 0;
        glm::mat4 placement{1.0f};
        Color color{1.0f};
        glm::vec4 rim{0.0f};
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
        glm::vec3 centre{0.0f}; // of a sphere around it, world space
        float radius = 0;
        // Its walls' parts hidden inside neighbours, in walls_.
        std::size_t firstWall = 0;
        std::size_t wallCount = 0;
        // The ground's cells under its footprint.
        std::uint32_t firstPatchIndex = 0;
        std::uint32_t patchIndexCount = 0;
        glm::vec3 low{0.0f}, high{0.0f}; // its box, world space
    };
    struct Cell {
        std::size_t firstPiece = 0;
        std::size_t pieceCount = 0;
        glm::vec3 centre{0.0f};
        // The ground's cells filed here that no building stands on, and a sphere around them.
        std::size_t firstStreet = 0;
        std::size_t streetCount = 0;
        glm::vec3 groundCentre{0.0f};
        float groundRadius = 0;
    };
    // A cell of the ground that no building stands on: its rectangle and its two triangles.
    struct Street {
        glm::vec2 low{0.0f}, high{0.0f}; // x, z
        std::uint32_t firstIndex = 0;
    };
    // A box in view, inside buildings that are drawn, that hides the ground behind it, and the
    // rectangle on the ground that its shadow from the eye lies in.
    struct Occluder {
        glm::vec3 low{0.0f}, high{0.0f};
        glm::vec2 shadowLow{0.0f}, shadowHigh{0.0f};
    };
    void addOccluder(const glm::vec3& low, const glm::vec3& high);
    glm::vec2
    shadowOf(const glm::vec3& point) const; // where the line of sight through it meets the lowest plane
    bool matches(Piece& piece, const Renderer* renderer, MeshKind kind);
    void buildGround(Renderer& ground, std::map<std::pair<int, int>, std::size_t>& cellOf);
    static void addRun(std::vector<Run>& runs, std::uint32_t firstIndex, std::uint32_t indexCount);

    std::vector<Piece> pieces_; // by cell, then near side first
    std::optional<Piece> ground_;
    bool groundCurrent_ = false;
    // The part of a wall hidden inside a neighbouring building.
    struct Wall {
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
        std::size_t by = 0; // the neighbour's piece
    };
    std::vector<Wall> walls_;
    std::vector<char> pieceCurrent_; // by piece, this frame
    std::vector<char> hides_;        // by piece: drawn this frame, with the eye clear of it
    std::vector<Cell> cells_;
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<const Renderer*> builtFrom_;
    const Renderer* builtGround_ = nullptr;
    std::unordered_set<const Renderer*> current_;
    std::vector<std::pair<float, std::size_t>> cellOrder_;
    std::vector<Run> runs_;
    std::vector<Street> streets_; // by cell
    float groundHeight_ = 0;
    float shadowHeight_ = 0; // the lowest of the ground and the buildings' feet
    glm::vec3 eye_{0.0f};
    std::vector<Occluder> occluders_;
    // The occluders by the cells of a grid over their shadows that their shadows reach.
    static constexpr float kShadowCell = 8;        // m
    static constexpr float kMostShadowCells = 256; // each way
    void fileOccluders();
    glm::vec2 shadowGridLow_{0.0f};
    glm::ivec2 shadowGridSize_{0};
    std::vector<std::uint32_t> shadowCellStart_; // by cell, then one past the last
    std::vector<std::uint32_t> shadowFiled_;
    std::vector<std::uint32_t> groundIndices_;
    int drawn_ = 0;
};

} // namespace throng
