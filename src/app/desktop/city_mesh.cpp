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

// Whether a placement keeps the box look square to the axes and the right way round.
bool square(const glm::mat4& m) {
    return m[0].y == 0 && m[0].z == 0 && m[1].x == 0 && m[1].z == 0 && m[2].x == 0 && m[2].y == 0 &&
           m[0].x > 0 && m[1].y > 0 && m[2].z > 0;
}

std::pair<int, int> cellKey(const glm::vec3& at) {
    return {int(std::floor(at.z / CityMesh::kCellMetres)), int(std::floor(at.x / CityMesh::kCellMetres))};
}

glm::vec3 cellCentre(std::pair<int, int> key) {
    return {(float(key.second) + 0.5f) * CityMesh::kCellMetres, 0.0f,
            (float(key.first) + 0.5f) * CityMesh::kCellMetres};
}

} // namespace

void CityMesh::clear() {
    pieces_.clear();
    ground_.reset();
    groundCurrent_ = false;
    pieceCurrent_.clear();
    hides_.clear();
    walls_.clear();
    cells_.clear();
    vertices_.clear();
    indices_.clear();
    builtFrom_.clear();
    builtGround_ = nullptr;
    current_.clear();
    runs_.clear();
    streets_.clear();
    occluders_.clear();
    groundIndices_.clear();
    shadowHeight_ = 0;
    drawn_ = 0;
}

bool CityMesh::madeFrom(const std::vector<Renderer*>& buildings, const Renderer* ground) const {
    if (buildings.size() != builtFrom_.size() || ground != builtGround_) return false;
    if (!std::equal(buildings.begin(), buildings.end(), builtFrom_.begin())) return false;
    if (ground_ && !ground_->renderer) return false;
    return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return bool(p.renderer); });
}

void CityMesh::build(const std::vector<Renderer*>& buildings, Renderer* ground) {
    clear();
    builtFrom_.assign(buildings.begin(), buildings.end());
    builtGround_ = ground;
    const MeshData box = makeMesh(MeshKind::Box);
    // Buildings by ground cell, and within a cell from -z to +z: the follow camera looks along +z.
    std::map<std::pair<int, int>, std::vector<std::pair<float, Renderer*>>> byCell;
    for (Renderer* r : buildings) {
        if (meshKindOf(r->mesh) != MeshKind::Box || r->color.w < 0.999f) continue;
        const glm::vec3 at = r->object().position();
        byCell[cellKey(at)].emplace_back(at.z, r);
    }
    // The pieces in their order, each with its box.
    std::map<std::pair<int, int>, std::size_t> cellOf;
    for (auto& [key, members] : byCell) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Cell cell;
        cell.firstPiece = pieces_.size();
        cell.centre = cellCentre(key);
        for (const auto& [z, r] : members) {
            Piece piece;
            piece.renderer = r;
            piece.transformStamp = r->object().transformStamp();
            piece.placement = placementOf(r->object());
            piece.color = r->color;
            piece.rim = rimOf(*r);
            glm::vec3 low(1e30f), high(-1e30f);
            for (const MeshVertex& v : box.vertices) {
                const glm::vec3 at(piece.placement * glm::vec4(v.position, 1.0f));
                low = glm::min(low, at), high = glm::max(high, at);
            }
            piece.centre = (low + high) * 0.5f;
            piece.radius = glm::length(high - low) * 0.5f;
            piece.low = low;
            piece.high = high;
            pieces_.push_back(piece);
        }
        cell.pieceCount = pieces_.size() - cell.firstPiece;
        cellOf[key] = cells_.size();
        cells_.push_back(cell);
    }
    for (const Piece& piece : pieces_)
        shadowHeight_ = std::min(shadowHeight_, piece.low.y);

    // A side wall against a neighbour's whole side is hidden inside the neighbour up to a quarter
    // metre under the lower of the two roofs: that part goes out only while the neighbour is drawn.
    struct Hidden {
        float height = 0; // world y the wall is hidden up to
        std::size_t by = 0;
    };
    const auto hiddenPart = [&](std::size_t p, int face) {
        std::optional<Hidden> best;
        const Piece& piece = pieces_[p];
        if (!square(piece.placement)) return best;
        // The box look's sides: -z, +z, -x, +x.
        const int axis = face < 2 ? 2 : 0, along = 2 - axis;
        const bool highSide = face % 2 == 1;
        const float wall = highSide ? piece.high[axis] : piece.low[axis];
        for (std::size_t q = 0; q < pieces_.size(); ++q) {
            const Piece& other = pieces_[q];
            if (q == p || !square(other.placement)) continue;
            if (std::abs((highSide ? other.low[axis] : other.high[axis]) - wall) > 1e-3f) continue;
            if (other.low[along] > piece.low[along] + 1e-3f || other.high[along] < piece.high[along] - 1e-3f)
                continue;
            if (other.low.y > piece.low.y + 1e-3f) continue;
            const float height = std::min(piece.high.y, other.high.y) - kFootprintInset;
            if (height > piece.low.y + 1e-3f && (!best || height > best->height)) best = Hidden{height, q};
        }
        return best;
    };

    const auto emit = [&](const Piece& piece, const MeshVertex* corners, std::size_t count,
                          const std::uint16_t* order, std::size_t indexCount) {
        const glm::mat3 turn(piece.placement);
        const auto base = std::uint32_t(vertices_.size());
        for (std::size_t i = 0; i < count; ++i) {
            Vertex w;
            w.position = glm::vec3(piece.placement * glm::vec4(corners[i].position, 1.0f));
            w.normal = glm::normalize(turn * corners[i].normal);
            w.color = piece.color;
            w.rim = piece.rim;
            vertices_.push_back(w);
        }
        for (std::size_t i = 0; i < indexCount; ++i)
            indices_.push_back(base + order[i]);
    };
    // Each face of the box look is four corners and six indices, in the order -z, +z, -x, +x,
    // +y, -y.
    struct Lower {
        std::size_t piece, by;
        std::array<MeshVertex, 4> corners;
    };
    std::vector<Lower> lowers;
    const std::uint16_t quad[] = {0, 1, 2, 0, 2, 3};
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
        Piece& piece = pieces_[p];
        piece.firstIndex = std::uint32_t(indices_.size());
        for (int face = 0; face < 6; ++face) {
            std::array<MeshVertex, 4> corners;
            std::copy_n(box.vertices.begin() + face * 4, 4, corners.begin());
            const std::optional<Hidden> hidden = face < 4 ? hiddenPart(p, face) : std::nullopt;
            if (!hidden) {
                emit(piece, corners.data(), 4, quad, 6);
                continue;
            }
            // The box's own height at which the hidden part ends.
            const float split = (hidden->height - piece.placement[3].y) / piece.placement[1].y;
            std::array<MeshVertex, 4> upper = corners, lower = corners;
            for (int i = 0; i < 4; ++i)
                (corners[std::size_t(i)].position.y < 0 ? upper : lower)[std::size_t(i)].position.y = split;
            if (split < 0.5f) emit(piece, upper.data(), 4, quad, 6);
            lowers.push_back({p, hidden->by, lower});
        }
        piece.indexCount = std::uint32_t(indices_.size()) - piece.firstIndex;
    }
    for (const Lower& l : lowers) {
        walls_.push_back({std::uint32_t(indices_.size()), 6, l.by});
        emit(pieces_[l.piece], l.corners.data(), 4, quad, 6);
        Piece& piece = pieces_[l.piece];
        if (piece.wallCount == 0) piece.firstWall = walls_.size() - 1;
        ++piece.wallCount;
    }
    if (ground) buildGround(*ground, cellOf);
}

void CityMesh::buildGround(Renderer& r, std::map<std::pair<int, int>, std::size_t>& cellOf) {
    if (meshKindOf(r.mesh) != MeshKind::Plane || r.color.w < 0.999f) return;
    const glm::mat4 model = placementOf(r.object());
    // Flat, facing up and square to the axes, as a plane look draws it from its unit grid.
    if (model[0].y != 0 || model[0].z != 0 || model[2].x != 0 || model[2].y != 0 || !(model[0].x > 0) ||
        !(model[2].z > 0) || !(model[1].y > 0))
        return;
    const float height = model[3].y;
    shadowHeight_ = std::min(shadowHeight_, height);
    const glm::vec2 low{model[3].x - model[0].x * 0.5f, model[3].z - model[2].z * 0.5f};
    const glm::vec2 high{model[3].x + model[0].x * 0.5f, model[3].z + model[2].z * 0.5f};

    // The footprints, drawn in, of the buildings square to the axes that stand on the ground.
    struct Footprint {
        std::size_t piece;
        glm::vec2 low, high;
    };
    std::vector<Footprint> footprints;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
        const Piece& piece = pieces_[p];
        if (!square(piece.placement)) continue;
        if (!(piece.low.y <= height + 1e-3f && piece.high.y > height + 1e-3f)) continue;
        footprints.push_back({p, {piece.low.x, piece.low.z}, {piece.high.x, piece.high.z}});
    }
    // Drawn in on the sides that face the street; a side against a neighbour's whole side shows no
    // ground, so the two stop at the same line and the grid gets no sliver between them.
    constexpr float kSame = 1e-3f;
    const auto against = [&](const Footprint& f, int axis, bool highSide) {
        const int along = 1 - axis;
        const float edge = highSide ? f.high[axis] : f.low[axis];
        return std::any_of(footprints.begin(), footprints.end(), [&](const Footprint& g) {
            return &g != &f && std::abs((highSide ? g.low[axis] : g.high[axis]) - edge) < kSame &&
                   g.low[along] <= f.low[along] + kSame && g.high[along] >= f.high[along] - kSame;
        });
    };
    std::vector<Footprint> drawnIn;
    for (const Footprint& f : footprints) {
        Footprint in = f;
        for (int axis : {0, 1}) {
            if (!against(f, axis, false)) in.low[axis] += kFootprintInset;
            if (!against(f, axis, true)) in.high[axis] -= kFootprintInset;
        }
        in.low = glm::max(in.low, low);
        in.high = glm::min(in.high, high);
        if (in.low.x < in.high.x && in.low.y < in.high.y) drawnIn.push_back(in);
    }
    footprints = std::move(drawnIn);

    // The grid's lines: the plane look's cells, so light and fog worked out at the corners hold
    // across each cell, and the footprints' edges, so each cell lies under one building or none.
    const auto lines = [&](int axis) {
        std::vector<float> at;
        for (int i = 0; i <= kPlaneCells; ++i)
            at.push_back(low[axis] + (high[axis] - low[axis]) * float(i) / float(kPlaneCells));
        for (const Footprint& f : footprints)
            at.push_back(f.low[axis]), at.push_back(f.high[axis]);
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end(), [](float a, float b) { return b - a < 1e-3f; }), at.end());
        return at;
    };
    const std::vector<float> xs = lines(0), zs = lines(1);
    const std::size_t across = xs.size() - 1, deep = zs.size() - 1;
    const auto lineOf = [](const std::vector<float>& at, float value) {
        return std::size_t(std::lower_bound(at.begin(), at.end(), value - 5e-4f) - at.begin());
    };
    constexpr std::size_t kNone = ~std::size_t(0);
    std::vector<std::size_t> owner(across * deep, kNone);
    for (const Footprint& f : footprints)
        for (std::size_t z = lineOf(zs, f.low.y); z < lineOf(zs, f.high.y); ++z)
            for (std::size_t x = lineOf(xs, f.low.x); x < lineOf(xs, f.high.x); ++x)
                if (owner[z * across + x] == kNone) owner[z * across + x] = f.piece;

    Piece piece;
    piece.renderer = &r;
    piece.transformStamp = r.object().transformStamp();
    piece.placement = model;
    piece.color = r.color;
    piece.rim = rimOf(r);
    ground_ = piece;

    std::vector<std::uint32_t> vertexAt((across + 1) * (deep + 1), ~std::uint32_t(0));
    const auto corner = [&](std::size_t x, std::size_t z) {
        std::uint32_t& index = vertexAt[z * (across + 1) + x];
        if (index == ~std::uint32_t(0)) {
            index = std::uint32_t(vertices_.size());
            Vertex v;
            v.position = {xs[x], height, zs[z]};
            v.normal = {0, 1, 0};
            v.color = piece.color;
            v.rim = piece.rim;
            vertices_.push_back(v);
        }
        return index;
    };
    // Wound as the plane look's grid.
    const auto addCell = [&](std::size_t x, std::size_t z) {
        for (const auto& [cx, cz] :
             {std::pair{x, z}, {x, z + 1}, {x + 1, z + 1}, {x, z}, {x + 1, z + 1}, {x + 1, z}})
            indices_.push_back(corner(cx, cz));
    };

    // The cells no building stands on, filed by ground cell like the buildings.
    std::map<std::size_t, std::vector<std::size_t>> streetsOf; // by cell, the grid cells
    for (std::size_t z = 0; z < deep; ++z)
        for (std::size_t x = 0; x < across; ++x) {
            if (owner[z * across + x] != kNone) continue;
            const auto key = cellKey({(xs[x] + xs[x + 1]) * 0.5f, height, (zs[z] + zs[z + 1]) * 0.5f});
            auto [found, made] = cellOf.try_emplace(key, cells_.size());
            if (made) {
                Cell cell;
                cell.firstPiece = pieces_.size();
                cell.centre = cellCentre(key);
                cells_.push_back(cell);
            }
            streetsOf[found->second].push_back(z * across + x);
        }
    groundHeight_ = height;
    for (auto& [c, gridCells] : streetsOf) {
        Cell& cell = cells_[c];
        cell.firstStreet = streets_.size();
        glm::vec2 cellLow(1e30f), cellHigh(-1e30f);
        for (std::size_t g : gridCells) {
            const std::size_t x = g % across, z = g / across;
            streets_.push_back({{xs[x], zs[z]}, {xs[x + 1], zs[z + 1]}, std::uint32_t(indices_.size())});
            addCell(x, z);
            cellLow = glm::min(cellLow, glm::vec2(xs[x], zs[z]));
            cellHigh = glm::max(cellHigh, glm::vec2(xs[x + 1], zs[z + 1]));
        }
        cell.streetCount = streets_.size() - cell.firstStreet;
        cell.groundCentre = {(cellLow.x + cellHigh.x) * 0.5f, height, (cellLow.y + cellHigh.y) * 0.5f};
        cell.groundRadius = glm::length(cellHigh - cellLow) * 0.5f;
    }
    // Under each building, its cells side by side.
    for (const Footprint& f : footprints) {
        Piece& building = pieces_[f.piece];
        building.firstPatchIndex = std::uint32_t(indices_.size());
        for (std::size_t z = lineOf(zs, f.low.y); z < lineOf(zs, f.high.y); ++z)
            for (std::size_t x = lineOf(xs, f.low.x); x < lineOf(xs, f.high.x); ++x)
                if (owner[z * across + x] == f.piece) addCell(x, z);
        building.patchIndexCount = std::uint32_t(indices_.size()) - building.firstPatchIndex;
    }
}

bool CityMesh::matches(Piece& piece, const Renderer* r, MeshKind kind) {
    if (!r || !r->visible || !r->enabled() || !r->object().activeInHierarchy() || r->opacity < 0.999f ||
        r->color != piece.color || meshKindOf(r->mesh) != kind || rimOf(*r) != piece.rim)
        return false;
    const std::uint64_t stamp = r->object().transformStamp();
    if (stamp == piece.transformStamp) return true;
    // Moved, or written with the same values: back in the mesh once it stands where it was made.
    if (placementOf(r->object()) != piece.placement) return false;
    piece.transformStamp = stamp;
    return true;
}

void CityMesh::addRun(std::vector<Run>& runs, std::uint32_t firstIndex, std::uint32_t indexCount) {
    if (!runs.empty() && runs.back().firstIndex + runs.back().indexCount == firstIndex)
        runs.back().indexCount += indexCount;
    else
        runs.push_back({firstIndex, indexCount});
}

namespace {

// Whether the segment between two points meets a box square to the axes.
bool segmentMeetsBox(const glm::vec3& from, const glm::vec3& to, const glm::vec3& low,
                     const glm::vec3& high) {
    float enter = 0, leave = 1;
    const glm::vec3 d = to - from;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0) {
            if (from[k] < low[k] || from[k] > high[k]) return false;
            continue;
        }
        float a = (low[k] - from[k]) / d[k], b = (high[k] - from[k]) / d[k];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave) return false;
    }
    return true;
}

} // namespace

glm::vec2 CityMesh::shadowOf(const glm::vec3& point) const {
    const glm::vec3 onPlane = eye_ + (point - eye_) * ((eye_.y - shadowHeight_) / (eye_.y - point.y));
    return {onPlane.x, onPlane.z};
}

bool CityMesh::hidesBox(const glm::vec3& low, const glm::vec3& high) const {
    if (occluders_.empty() || !(low.y >= shadowHeight_) || !(high.y < eye_.y)) return false;
    // The shadows of a point the box hides lie in the box's shadow, so the rectangle of its
    // corners' shadows must lie in the box's.
    glm::vec2 shadowLow(1e30f), shadowHigh(-1e30f);
    for (int k = 0; k < 8; ++k) {
        const glm::vec2 at =
            shadowOf({k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
        shadowLow = glm::min(shadowLow, at), shadowHigh = glm::max(shadowHigh, at);
    }
    // An occluder whose shadow holds the box's is filed in the cell of the box's shadow's corner.
    const glm::ivec2 at = glm::ivec2(glm::floor((shadowLow - shadowGridLow_) / kShadowCell));
    if (at.x < 0 || at.y < 0 || at.x >= shadowGridSize_.x || at.y >= shadowGridSize_.y) return false;
    const std::size_t cell = std::size_t(at.y) * std::size_t(shadowGridSize_.x) + std::size_t(at.x);
    for (std::uint32_t f = shadowCellStart_[cell]; f < shadowCellStart_[cell + 1]; ++f) {
        const Occluder& o = occluders_[shadowFiled_[f]];
        if (shadowLow.x < o.shadowLow.x || shadowLow.y < o.shadowLow.y || shadowHigh.x > o.shadowHigh.x ||
            shadowHigh.y > o.shadowHigh.y)
            continue;
        // The points whose line of sight meets a box make a convex set, so a box whose corners
        // all lie behind the occluder lies behind it whole.
        bool behind = true;
        for (int k = 0; k < 8 && behind; ++k)
            behind = segmentMeetsBox(eye_,
                                     {k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z},
                                     o.low, o.high);
        if (behind) return true;
    }
    return false;
}

void CityMesh::fileOccluders() {
    shadowGridSize_ = glm::ivec2(0);
    shadowCellStart_.assign(1, 0);
    shadowFiled_.clear();
    if (occluders_.empty()) return;
    glm::vec2 low(1e30f), high(-1e30f);
    for (const Occluder& o : occluders_)
        low = glm::min(low, o.shadowLow), high = glm::max(high, o.shadowHigh);
    // Shadows reaching far (from a low eye) would make a grid too large to fill: those are not filed.
    const glm::vec2 cells = glm::min(glm::ceil((high - low) / kShadowCell), glm::vec2(kMostShadowCells));
    shadowGridLow_ = low;
    shadowGridSize_ = glm::max(glm::ivec2(cells), glm::ivec2(1));
    const auto cellsOf = [&](const Occluder& o, auto&& visit) {
        const glm::ivec2 from = glm::ivec2(glm::floor((o.shadowLow - low) / kShadowCell));
        const glm::ivec2 to = glm::ivec2(glm::floor((o.shadowHigh - low) / kShadowCell));
        if (glm::any(glm::greaterThanEqual(to, shadowGridSize_))) return;
        for (int z = from.y; z <= to.y; ++z)
            for (int x = from.x; x <= to.x; ++x)
                visit(std::size_t(z) * std::size_t(shadowGridSize_.x) + std::size_t(x));
    };
    const std::size_t count = std::size_t(shadowGridSize_.x) * std::size_t(shadowGridSize_.y);
    shadowCellStart_.assign(count + 1, 0);
    for (const Occluder& o : occluders_)
        cellsOf(o, [&](std::size_t c) { ++shadowCellStart_[c + 1]; });
    for (std::size_t c = 0; c < count; ++c)
        shadowCellStart_[c + 1] += shadowCellStart_[c];
    shadowFiled_.resize(shadowCellStart_[count]);
    std::vector<std::uint32_t> next(shadowCellStart_.begin(), shadowCellStart_.end() - 1);
    for (std::size_t i = 0; i < occluders_.size(); ++i)
        cellsOf(occluders_[i], [&](std::size_t c) { shadowFiled_[next[c]++] = std::uint32_t(i); });
}

void CityMesh::addOccluder(const glm::vec3& low, const glm::vec3& high) {
    if (!(high.y < eye_.y) || !(high.y > low.y) || !(low.y >= shadowHeight_)) return;
    // Its shadow on the lowest plane lies in the rectangle of its corners' shadows.
    Occluder o{low, high, glm::vec2(1e30f), glm::vec2(-1e30f)};
    for (int k = 0; k < 8; ++k) {
        const glm::vec2 at =
            shadowOf({k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
        o.shadowLow = glm::min(o.shadowLow, at), o.shadowHigh = glm::max(o.shadowHigh, at);
    }
    occluders_.push_back(o);
}

void CityMesh::prepare(const std::array<glm::vec4, 6>& planes, const glm::vec3& eye) {
    current_.clear();
    runs_.clear();
    groundIndices_.clear();
    occluders_.clear();
    drawn_ = 0;
    groundCurrent_ = ground_ && matches(*ground_, ground_->renderer.get(), MeshKind::Plane);
    if (groundCurrent_) current_.insert(ground_->renderer.get());
    // A building hides what stands inside and under it while the eye keeps four times the near
    // plane's distance from it, so that none of its faces in view is cut away (in any view less
    // than 150° across its diagonal).
    const float nearDistance = -(glm::dot(glm::vec3(planes[4]), eye) + planes[4].w);
    const float clearance = 4 * std::max(nearDistance, 0.0f);
    pieceCurrent_.assign(pieces_.size(), 0);
    hides_.assign(pieces_.size(), 0);
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        if (!matches(piece, piece.renderer.get(), MeshKind::Box)) continue;
        current_.insert(piece.renderer.get());
        pieceCurrent_[i] = 1;
        hides_[i] = glm::length(glm::clamp(eye, piece.low, piece.high) - eye) > clearance;
    }
    cellOrder_.clear();
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        const glm::vec3 d = cells_[c].centre - eye;
        cellOrder_.emplace_back(glm::dot(d, d), c);
    }
    std::sort(cellOrder_.begin(), cellOrder_.end());
    for (const auto& [distance, c] : cellOrder_) {
        const Cell& cell = cells_[c];
        for (std::size_t i = cell.firstPiece; i < cell.firstPiece + cell.pieceCount; ++i) {
            const Piece& piece = pieces_[i];
            if (!pieceCurrent_[i] || outsideViewVolume(planes, piece.centre, piece.radius)) continue;
            ++drawn_;
            addRun(runs_, piece.firstIndex, piece.indexCount);
            for (std::size_t w = piece.firstWall; w < piece.firstWall + piece.wallCount; ++w)
                if (!hides_[walls_[w].by]) addRun(runs_, walls_[w].firstIndex, walls_[w].indexCount);
        }
    }
    // What hides what stands behind it: each building in view, and each pair of them side by side
    // as the box that both of them fill (as long as the narrower one and as high as the lower).
    eye_ = eye;
    if (eye.y > shadowHeight_)
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const Piece& piece = pieces_[i];
            // A turned building's box on the axes holds more than the building.
            if (!hides_[i] || !square(piece.placement) ||
                outsideViewVolume(planes, piece.centre, piece.radius))
                continue;
            addOccluder(piece.low, piece.high);
            for (std::size_t w = piece.firstWall; w < piece.firstWall + piece.wallCount; ++w) {
                const Piece& other = pieces_[walls_[w].by];
                if (!hides_[walls_[w].by]) continue;
                const int across =
                    std::abs(other.centre.x - piece.centre.x) > std::abs(other.centre.z - piece.centre.z) ? 0
                                                                                                          : 2;
                glm::vec3 low = piece.low, high = piece.high;
                low[across] = std::min(low[across], other.low[across]);
                high[across] = std::max(high[across], other.high[across]);
                low.y = std::max(low.y, other.low.y);
                high.y = std::min(high.y, other.high.y);
                addOccluder(low, high);
            }
        }
    fileOccluders();
    if (!groundCurrent_) return;
    // A cell is looked at a little larger than it is, so that no pixel along its edge is in doubt.
    constexpr float kMargin = 0.05f;
    const auto draw = [&](std::uint32_t first, std::uint32_t count) {
        groundIndices_.insert(groundIndices_.end(), indices_.begin() + first,
                              indices_.begin() + first + count);
    };
    for (const auto& [distance, c] : cellOrder_) {
        const Cell& cell = cells_[c];
        if (cell.streetCount > 0 && !outsideViewVolume(planes, cell.groundCentre, cell.groundRadius))
            for (std::size_t s = cell.firstStreet; s < cell.firstStreet + cell.streetCount; ++s)
                if (!hidesBox({streets_[s].low.x - kMargin, groundHeight_, streets_[s].low.y - kMargin},
                              {streets_[s].high.x + kMargin, groundHeight_, streets_[s].high.y + kMargin}))
                    draw(streets_[s].firstIndex, 6);
        for (std::size_t i = cell.firstPiece; i < cell.firstPiece + cell.pieceCount; ++i) {
            const Piece& piece = pieces_[i];
            if (piece.patchIndexCount == 0 || hides_[i] ||
                outsideViewVolume(planes, piece.centre, piece.radius))
                continue;
            draw(piece.firstPatchIndex, piece.patchIndexCount);
        }
    }
}

} // namespace throng
