#include "platform/nav/nav_build.h"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace throng {

namespace {

// Recast calls the ground it marks walkable RC_WALKABLE_AREA; our area numbers start at 0.
unsigned char recastArea(int area) {
    return area == kWalkableArea ? RC_WALKABLE_AREA : (unsigned char)area;
}
int ourArea(unsigned char recast) {
    return recast == RC_WALKABLE_AREA ? kWalkableArea : int(recast);
}

class BuildContext : public rcContext {
public:
    BuildContext() : rcContext(true) {}
    std::string errors;

protected:
    void doLog(const rcLogCategory category, const char* message, const int length) override {
        if (category != RC_LOG_ERROR) return;
        if (!errors.empty()) errors += "; ";
        errors.append(message, std::size_t(length));
    }
};

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, Freer<rcHeightfield, rcFreeHeightField>>;
using CompactHeightfield =
    std::unique_ptr<rcCompactHeightfield, Freer<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContourSet = std::unique_ptr<rcContourSet, Freer<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, Freer<rcPolyMesh, rcFreePolyMesh>>;
using PolyMeshDetail = std::unique_ptr<rcPolyMeshDetail, Freer<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

std::string checkInput(const NavGeometry& g, const NavBuildSettings& s) {
    if (g.triangles.empty()) return "there is no walkable ground (no triangles)";
    if (g.triangles.size() % 3 != 0)
        return "the triangle list holds " + std::to_string(g.triangles.size()) +
               " indices, not a multiple of three";
    for (int i : g.triangles)
        if (i < 0 || std::size_t(i) >= g.vertices.size())
            return "a triangle names vertex " + std::to_string(i) + " of " +
                   std::to_string(g.vertices.size());
    if (!(s.cellSize > 0) || !(s.cellHeight > 0)) return "cell size and cell height must be above zero";
    if (!(s.agentRadius >= 0) || !(s.agentHeight > 0))
        return "the agent needs a radius >= 0 and a height > 0";
    for (const NavAreaBox& a : g.areas)
        if (a.area < 1 || a.area > kMaxNavArea)
            return "area " + std::to_string(a.area) + " is outside 1.." + std::to_string(kMaxNavArea) +
                   " (0 is the plain ground)";
    return {};
}

void markFootprint(rcContext& ctx, const AxisBox& box, float floorBelow, float top, unsigned char area,
                   rcCompactHeightfield& chf) {
    const glm::vec3 lo = box.min(), hi = box.max();
    const float footprint[] = {lo.x, 0, lo.z, hi.x, 0, lo.z, hi.x, 0, hi.z, lo.x, 0, hi.z};
    rcMarkConvexPolyArea(&ctx, footprint, 4, floorBelow, top, area, chf);
}

NavMeshData failed(std::string why) {
    NavMeshData d;
    d.error = std::move(why);
    return d;
}

} // namespace

NavMeshData buildNavMeshData(const NavGeometry& g, const NavBuildSettings& s,
                             const NavBuildProgress& progress) {
    auto report = [&](float p, std::string_view stage) {
        if (progress) progress(p, stage);
    };
    if (std::string bad = checkInput(g, s); !bad.empty())
        return failed("cannot build the navigation mesh: " + bad);

    BuildContext ctx;
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(s.edgeMaxLength / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    cfg.minRegionArea = int(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = int(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : cfg.cs * s.detailSampleDistance;
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;

    const auto* verts = &g.vertices.front().x;
    const int vertCount = int(g.vertices.size());
    const int triCount = int(g.triangles.size() / 3);
    rcCalcBounds(verts, vertCount, cfg.bmin, cfg.bmax);
    // A floor at exactly bmin.y would come out a whole cell high; start the grid just under it
    // so walkable surfaces keep their real height.
    cfg.bmin[1] -= cfg.ch * 0.99f;
    float highest = cfg.bmax[1];
    for (const AxisBox& b : g.holes)
        highest = std::max(highest, b.max().y);
    cfg.bmax[1] = highest + s.agentHeight;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Detour keeps vertex coordinates in 16 bits, and one tile this big is slow to build anyway.
    if (cfg.width > 8192 || cfg.height > 8192)
        return failed("cannot build the navigation mesh: the ground spans " + std::to_string(cfg.width) +
                      " x " + std::to_string(cfg.height) +
                      " cells; use a larger cell size (at most 8192 cells a side)");

    report(0.05f, "Rasterising ground");
    Heightfield solid(rcAllocHeightfield());
    if (!solid ||
        !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return failed("cannot build the navigation mesh: out of memory for the height field");
    std::vector<unsigned char> triAreas(std::size_t(triCount), RC_NULL_AREA);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, vertCount, g.triangles.data(), triCount,
                            triAreas.data());
    if (!rcRasterizeTriangles(&ctx, verts, vertCount, g.triangles.data(), triAreas.data(), triCount, *solid,
                              cfg.walkableClimb))
        return failed("cannot build the navigation mesh: rasterising failed: " + ctx.errors);

    report(0.2f, "Filtering");
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    CompactHeightfield chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
        return failed("cannot build the navigation mesh: compacting the height field failed: " + ctx.errors);
    solid.reset();

    report(0.3f, "Marking buildings");
    // Before erosion, so the mesh also keeps an agent's radius away from every building.
    for (const NavAreaBox& a : g.areas)
        markFootprint(ctx, a.box, a.box.min().y - s.agentMaxClimb, a.box.max().y, recastArea(a.area), *chf);
    for (const AxisBox& b : g.holes)
        markFootprint(ctx, b, cfg.bmin[1], b.max().y + cfg.ch, RC_NULL_AREA, *chf);

    report(0.4f, "Eroding");
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf))
        return failed("cannot build the navigation mesh: erosion failed: " + ctx.errors);

    report(0.5f, "Finding regions");
    if (!rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
        return failed("cannot build the navigation mesh: regions failed: " + ctx.errors);

    report(0.65f, "Tracing contours");
    ContourSet contours(rcAllocContourSet());
    if (!contours || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours))
        return failed("cannot build the navigation mesh: contours failed: " + ctx.errors);
    if (contours->nconts == 0) return failed("cannot build the navigation mesh: no walkable ground is left");

    report(0.75f, "Making polygons");
    PolyMesh mesh(rcAllocPolyMesh());
    if (!mesh || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *mesh))
        return failed("cannot build the navigation mesh: polygons failed: " + ctx.errors);

    report(0.85f, "Adding detail");
    PolyMeshDetail detail(rcAllocPolyMeshDetail());
    if (!detail ||
        !rcBuildPolyMeshDetail(&ctx, *mesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail))
        return failed("cannot build the navigation mesh: detail mesh failed: " + ctx.errors);
    chf.reset();
    contours.reset();

    report(0.95f, "Packing");
    // Queries filter by flags: one flag bit per area.
    for (int i = 0; i < mesh->npolys; ++i) {
        const int area = ourArea(mesh->areas[i]);
        mesh->areas[i] = (unsigned char)area;
        mesh->flags[i] = (unsigned short)(1u << area);
    }
    dtNavMeshCreateParams params{};
    params.verts = mesh->verts;
    params.vertCount = mesh->nverts;
    params.polys = mesh->polys;
    params.polyAreas = mesh->areas;
    params.polyFlags = mesh->flags;
    params.polyCount = mesh->npolys;
    params.nvp = mesh->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    rcVcopy(params.bmin, mesh->bmin);
    rcVcopy(params.bmax, mesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return failed("cannot build the navigation mesh: Detour refused the polygons (" +
                      std::to_string(mesh->npolys) + " polygons, " + std::to_string(mesh->nverts) +
                      " vertices)");
    NavMeshData out;
    out.bytes.assign(data, data + size);
    out.polygonCount = mesh->npolys;
    dtFree(data);
    return out;
}

// --- Cache files ----------------------------------------------------------------------------

namespace {

constexpr char kMagic[8] = {'T', 'H', 'R', 'N', 'A', 'V', '0', '1'};

struct CacheHeader {
    char magic[8];
    std::uint64_t key;
    std::uint64_t size;
    std::uint64_t checksum;
};

std::uint64_t checksumOf(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

} // namespace

std::filesystem::path navCacheFile(const std::filesystem::path& folder, std::uint64_t key) {
    char name[40];
    std::snprintf(name, sizeof name, "navmesh-%016llx.bin", (unsigned long long)key);
    return folder / name;
}

bool writeNavCache(const std::filesystem::path& file, std::uint64_t key,
                   const std::vector<unsigned char>& bytes, std::string& error) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    CacheHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.key = key;
    header.size = bytes.size();
    header.checksum = checksumOf(bytes.data(), bytes.size());
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot move " + temporary.string() + " to " + file.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<std::vector<unsigned char>> readNavCache(const std::filesystem::path& file, std::uint64_t key,
                                                       std::string& whyNot) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        whyNot = "no cache file " + file.string();
        return std::nullopt;
    }
    CacheHeader header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (!in || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
        whyNot = file.string() + " is not a navigation mesh cache file";
        return std::nullopt;
    }
    if (header.key != key) {
        whyNot = file.string() + " was built from other geometry or settings";
        return std::nullopt;
    }
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(file, ec);
    if (ec || header.size > (1ull << 31) || fileSize != sizeof header + header.size) {
        whyNot = file.string() + " is truncated or has extra bytes";
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(header.size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in || checksumOf(bytes.data(), bytes.size()) != header.checksum) {
        whyNot = file.string() + " is damaged (checksum mismatch)";
        return std::nullopt;
    }
    return bytes;
}

} // namespace throng
