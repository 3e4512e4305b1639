#pragma once
// The city's buildings as one mesh in world space, made once from their renderers and drawn in
// runs near to far, instead of one instance each every frame. The buildings are filed by the
// ground cell they stand in, each cell's buildings side by side in the index list, so the
// buildings of a cell in view go out as one run; cells go near to far, so nearer buildings hide
// the fragments of farther ones before those are shaded. A building whose renderer or placement
// no longer matches what the mesh was made from (one faded to show the leader behind it, moved,
// recoloured, hidden) is left out of the runs and drawn with the other objects until it matches
// again.

#include "app/desktop/meshes.h"
#include "platform/core/handle.h"
#include "platform/core/types.h"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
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

    // Makes the mesh from these renderers (opaque box looks only; the others are not taken).
    void build(const std::vector<Renderer*>& buildings);
    void clear();
    bool empty() const { return pieces_.empty(); }
    // Whether these are the renderers the mesh was made from, all of them still there.
    bool madeFrom(const std::vector<Renderer*>& buildings) const;

    // Finds which buildings still match the mesh and which of them are in view, and lays out the
    // runs that draw those, nearest cell first. planes: the view volume's (see SceneRenderer).
    void prepare(const std::array<glm::vec4, 6>& planes, const glm::vec3& eye);
    const std::vector<Run>& runs() const { return runs_; }
    // The renderers the runs stand for this frame, in view or not: drawn by nothing else.
    bool covers(const Renderer* renderer) const { return current_.count(renderer) != 0; }
    int drawnBuildings() const { return drawn_; }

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
    };
    struct Cell {
        std::size_t firstPiece = 0;
        std::size_t pieceCount = 0;
        glm::vec3 centre{0.0f};
    };
    bool matches(Piece& piece, const Renderer* renderer);

    std::vector<Piece> pieces_; // by cell, then near side first
    std::vector<Cell> cells_;
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<const Renderer*> builtFrom_;
    std::unordered_set<const Renderer*> current_;
    std::vector<std::pair<float, std::size_t>> cellOrder_;
    std::vector<Run> runs_;
    int drawn_ = 0;
};

} // namespace throng
