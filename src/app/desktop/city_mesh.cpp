#include "app/desktop/city_mesh.h"

#include "app/desktop/view_volume.h"
#include "platform/core/object.h"
#include "platform/view/renderer.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <map>

namespace throng {

namespace {

glm::vec4 rimOf(const Renderer& r) {
    return r.hasColor(kRimColor) ? glm::vec4(glm::vec3(r.getColor(kRimColor)), 1.0f) : glm::vec4(0.0f);
}

glm::mat4 placementOf(const SceneObject& o) {
    return glm::translate(glm::mat4(1.0f), o.position()) * glm::mat4_cast(o.rotation()) *
           glm::scale(glm::mat4(1.0f), o.lossyScale());
}

} // namespace

void CityMesh::clear() {
    pieces_.clear();
    cells_.clear();
    vertices_.clear();
    indices_.clear();
    builtFrom_.clear();
    current_.clear();
    runs_.clear();
    drawn_ = 0;
}

bool CityMesh::madeFrom(const std::vector<Renderer*>& buildings) const {
    if (buildings.size() != builtFrom_.size()) return false;
    if (!std::equal(buildings.begin(), buildings.end(), builtFrom_.begin())) return false;
    return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return bool(p.renderer); });
}

void CityMesh::build(const std::vector<Renderer*>& buildings) {
    clear();
    builtFrom_.assign(buildings.begin(), buildings.end());
    const MeshData box = makeMesh(MeshKind::Box);
    // Buildings by ground cell, and within a cell from -z to +z: the follow camera looks along +z.
    std::map<std::pair<int, int>, std::vector<std::pair<float, Renderer*>>> byCell;
    for (Renderer* r : buildings) {
        if (meshKindOf(r->mesh) != MeshKind::Box || r->color.w < 0.999f) continue;
        const glm::vec3 at = r->object().position();
        byCell[{int(std::floor(at.z / kCellMetres)), int(std::floor(at.x / kCellMetres))}].emplace_back(at.z,
                                                                                                        r);
    }
    for (auto& [key, members] : byCell) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Cell cell;
        cell.firstPiece = pieces_.size();
        cell.centre = {(float(key.second) + 0.5f) * kCellMetres, 0.0f,
                       (float(key.first) + 0.5f) * kCellMetres};
        for (const auto& [z, r] : members) {
            const SceneObject& o = r->object();
            const glm::mat4 model = placementOf(o);
            const glm::mat3 turn(model);
            Piece piece;
            piece.renderer = r;
            piece.transformStamp = o.transformStamp();
            piece.placement = model;
            piece.color = r->color;
            piece.rim = rimOf(*r);
            piece.firstIndex = std::uint32_t(indices_.size());
            const auto base = std::uint32_t(vertices_.size());
            glm::vec3 low(1e30f), high(-1e30f);
            for (const MeshVertex& v : box.vertices) {
                Vertex w;
                w.position = glm::vec3(model * glm::vec4(v.position, 1.0f));
                w.normal = glm::normalize(turn * v.normal);
                w.color = piece.color;
                w.rim = piece.rim;
                vertices_.push_back(w);
                low = glm::min(low, w.position), high = glm::max(high, w.position);
            }
            for (std::uint16_t i : box.indices)
                indices_.push_back(base + i);
            piece.indexCount = std::uint32_t(box.indices.size());
            piece.centre = (low + high) * 0.5f;
            piece.radius = glm::length(high - low) * 0.5f;
            pieces_.push_back(piece);
        }
        cell.pieceCount = pieces_.size() - cell.firstPiece;
        cells_.push_back(cell);
    }
}

bool CityMesh::matches(Piece& piece, const Renderer* r) {
    if (!r || !r->visible || !r->enabled() || !r->object().activeInHierarchy() || r->opacity < 0.999f ||
        r->color != piece.color || meshKindOf(r->mesh) != MeshKind::Box || rimOf(*r) != piece.rim)
        return false;
    const std::uint64_t stamp = r->object().transformStamp();
    if (stamp == piece.transformStamp) return true;
    // Moved, or written with the same values: back in the mesh once it stands where it was made.
    if (placementOf(r->object()) != piece.placement) return false;
    piece.transformStamp = stamp;
    return true;
}

void CityMesh::prepare(const std::array<glm::vec4, 6>& planes, const glm::vec3& eye) {
    current_.clear();
    runs_.clear();
    drawn_ = 0;
    cellOrder_.clear();
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        const glm::vec3 d = cells_[c].centre - eye;
        cellOrder_.emplace_back(glm::dot(d, d), c);
    }
    std::sort(cellOrder_.begin(), cellOrder_.end());
    for (const auto& [distance, c] : cellOrder_) {
        const Cell& cell = cells_[c];
        for (std::size_t i = cell.firstPiece; i < cell.firstPiece + cell.pieceCount; ++i) {
            Piece& piece = pieces_[i];
            const Renderer* r = piece.renderer.get();
            if (!matches(piece, r)) continue;
            current_.insert(r);
            if (outsideViewVolume(planes, piece.centre, piece.radius)) continue;
            ++drawn_;
            if (!runs_.empty() && runs_.back().firstIndex + runs_.back().indexCount == piece.firstIndex)
                runs_.back().indexCount += piece.indexCount;
            else
                runs_.push_back({piece.firstIndex, piece.indexCount});
        }
    }
}

} // namespace throng
