/*
 * Builds one Detour tile from ground triangles, solid boxes and area boxes, and keeps finished
 * tiles in cache files. A build checks its input, then passes it through Recast's stages in a
 * fixed order, each reading what the last one produced, and has Detour pack the result. For the
 * cache, the bytes are written behind a header holding a key, a size and a checksum; reading tests
 * that header first and then walks the tile's own structure. Failures come back as text in a
 * string or result field, and a failed build or read hands back no bytes.
 */
#include "platform/nav/nav_build.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace throng {

namespace {

// Recast calls the ground it marks walkable RC_WALKABLE_AREA; our area numbers start at 0.
unsigned char recastArea(int area) {
    // Recast uses 0 for ground that cannot be walked, so passing our plain area 0 through
    // unchanged would erase it.
    return area == kWalkableArea ? RC_WALKABLE_AREA : (unsigned char)area;
}
int ourArea(unsigned char recast) {
    // Undoes recastArea once Recast is finished, so that the packed tile carries our numbers.
    return recast == RC_WALKABLE_AREA ? kWalkableArea : int(recast);
}

// Gathers Recast's error messages, so that a stage that returns false can say why in the build's
// own error.
class BuildContext : public rcContext {
public:
    BuildContext() : rcContext(true) {}
    std::string errors;

protected:
    void doLog(const rcLogCategory category, const char* message, const int length) override {
        // Warnings and progress messages are dropped; several errors are joined with "; ".
        if (category != RC_LOG_ERROR) return;
        if (!errors.empty()) errors += "; ";
        errors.append(message, std::size_t(length));
    }
};

// Recast's objects must go back through their matching rcFree function, not delete. Taking that
// function as a template argument keeps the deleter without state, and every early return in the
// build then releases what it holds.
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

// Returns an empty string when the input can be built, otherwise the first problem. Recast indexes
// the vertices without checking, so bad indices have to be stopped here.
std::string checkInput(const NavGeometry& g, const NavBuildSettings& s) {
    if (g.triangles.empty()) return "there is no walkable ground (no triangles)";
    if (g.triangles.size() % 3 != 0)
        return "the triangle list holds " + std::to_string(g.triangles.size()) +
               " indices, not a multiple of three";
    // With 4 vertices the valid indices are 0 to 3. Passing this loop also proves there is at
    // least one vertex, which the build relies on when it takes the address of the first.
    for (int i : g.triangles)
        if (i < 0 || std::size_t(i) >= g.vertices.size())
            return "a triangle names vertex " + std::to_string(i) + " of " +
                   std::to_string(g.vertices.size());
    // Written as negated comparisons so that NaN, which fails every comparison, is refused too.
    if (!(s.cellSize > 0) || !(s.cellHeight > 0)) return "cell size and cell height must be above zero";
    if (!(s.agentRadius >= 0) || !(s.agentHeight > 0))
        return "the agent needs a radius >= 0 and a height > 0";
    // The upper limit keeps one flag bit per area within Detour's 16-bit polygon flags: area 15
    // becomes 1 << 15, or 32768.
    for (const NavAreaBox& a : g.areas)
        if (a.area < 1 || a.area > kMaxNavArea)
            return "area " + std::to_string(a.area) + " is outside 1.." + std::to_string(kMaxNavArea) +
                   " (0 is the plain ground)";
    return {};
}

// Gives an area to the spans that lie under the box's rectangle and between the two heights. The
// corners go round the rectangle in order, as a convex outline needs; their y is left at 0 because
// the height range is passed separately.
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

// Runs the whole build on the calling thread. On success error is empty and bytes holds the tile;
// on failure bytes is empty and error names the stage.
NavMeshData buildNavMeshData(const NavGeometry& g, const NavBuildSettings& s,
                             const NavBuildProgress& progress) {
    // Calling an empty std::function would throw, so the callback is tested first. The fractions
    // are fixed marks for each stage, and the last one reported is 0.95.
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
    // Height and radius round up and climb rounds down, so the grid never allows more than the
    // agent can do. With the default settings a height of 2.0 m becomes 10 cells, a climb of 0.4 m
    // becomes 2, and a radius of 0.4 m over 0.3 m cells becomes 2 cells, or 0.6 m.
    cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(s.edgeMaxLength / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    // Recast wants areas in cells while the settings give a side length: 8 becomes 64 cells and 20
    // becomes 400.
    cfg.minRegionArea = int(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = int(s.regionMergeSize * s.regionMergeSize);
    // Six is also Detour's limit on corners per polygon; dtCreateNavMeshData refuses more.
    cfg.maxVertsPerPoly = 6;
    // A distance of 0 turns height sampling off. The default of 6 cells at 0.3 m samples every 1.8
    // m.
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : cfg.cs * s.detailSampleDistance;
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;

    // Recast reads the vertices as a flat run of floats, three to a vertex.
    const auto* verts = &g.vertices.front().x;
    const int vertCount = int(g.vertices.size());
    const int triCount = int(g.triangles.size() / 3);
    rcCalcBounds(verts, vertCount, cfg.bmin, cfg.bmax);
    // A floor at exactly bmin.y would come out a whole cell high; start the grid just under it
    // so walkable surfaces keep their real height.
    cfg.bmin[1] -= cfg.ch * 0.99f;
    // The grid must reach above the tallest building as well as the ground, with an agent's height
    // on top. Ground at 0 and a building 10 m high give a ceiling of 12 m for a 2 m agent.
    float highest = cfg.bmax[1];
    for (const AxisBox& b : g.holes)
        highest = std::max(highest, b.max().y);
    cfg.bmax[1] = highest + s.agentHeight;
    // Width counts cells along x and height counts cells along z. At 0.3 m a cell, the limit of
    // 8192 cells is about 2457 m a side.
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
    // Recast's marking only touches triangles gentle enough to walk on, so the others must already
    // hold the null area.
    std::vector<unsigned char> triAreas(std::size_t(triCount), RC_NULL_AREA);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, vertCount, g.triangles.data(), triCount,
                            triAreas.data());
    // Triangles too steep to walk on are rasterised as well: they become solid spans that block
    // the way.
    if (!rcRasterizeTriangles(&ctx, verts, vertCount, g.triangles.data(), triAreas.data(), triCount, *solid,
                              cfg.walkableClimb))
        return failed("cannot build the navigation mesh: rasterising failed: " + ctx.errors);

    report(0.2f, "Filtering");
    // The first filter makes some spans walkable, namely low obstacles an agent can step onto; the
    // next two take walkable spans away. Run last, it could bring back spans the others had ruled
    // out.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    CompactHeightfield chf(rcAllocCompactHeightfield());
    // Turns solid spans into the open space above them, with links between neighbouring cells that
    // an agent can step across.
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
        return failed("cannot build the navigation mesh: compacting the height field failed: " + ctx.errors);
    // The later stages read only the compact field, so the larger memory is given back early.
    solid.reset();

    report(0.3f, "Marking buildings");
    // Before erosion, so the mesh also keeps an agent's radius away from every building.
    for (const NavAreaBox& a : g.areas)
        markFootprint(ctx, a.box, a.box.min().y - s.agentMaxClimb, a.box.max().y, recastArea(a.area), *chf);
    // A hole reaches from the bottom of the grid to one cell above the roof, so both the ground
    // beneath and the roof itself are cut out. The area boxes above start one climb below their
    // base, so ground lying slightly under the box still takes its area; where two of them
    // overlap, the later one wins.
    for (const AxisBox& b : g.holes)
        markFootprint(ctx, b, cfg.bmin[1], b.max().y + cfg.ch, RC_NULL_AREA, *chf);

    report(0.4f, "Eroding");
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf))
        return failed("cannot build the navigation mesh: erosion failed: " + ctx.errors);

    report(0.5f, "Finding regions");
    // Regions grow from the distance field, so it has to be built first. The border size is 0
    // because this single tile has no neighbours to overlap.
    if (!rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
        return failed("cannot build the navigation mesh: regions failed: " + ctx.errors);

    report(0.65f, "Tracing contours");
    ContourSet contours(rcAllocContourSet());
    if (!contours || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours))
        return failed("cannot build the navigation mesh: contours failed: " + ctx.errors);
    // Recast treats an empty contour set as success, but no tile can be made from it. It happens
    // when the filters and erosion take everything: a strip 3 cells wide vanishes when 2 cells are
    // eroded from each side.
    if (contours->nconts == 0) return failed("cannot build the navigation mesh: no walkable ground is left");

    report(0.75f, "Making polygons");
    PolyMesh mesh(rcAllocPolyMesh());
    if (!mesh || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *mesh))
        return failed("cannot build the navigation mesh: polygons failed: " + ctx.errors);

    report(0.85f, "Adding detail");
    PolyMeshDetail detail(rcAllocPolyMeshDetail());
    // Heights are sampled from the compact field, so that must stay alive until this call is done.
    if (!detail ||
        !rcBuildPolyMeshDetail(&ctx, *mesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail))
        return failed("cannot build the navigation mesh: detail mesh failed: " + ctx.errors);
    chf.reset();
    contours.reset();

    report(0.95f, "Packing");
    // Queries filter by flags: one flag bit per area.
    for (int i = 0; i < mesh->npolys; ++i) {
        // The number is translated before it is used as a shift, since Recast's walkable value is
        // too large for one. Plain ground becomes area 0 with flag 1, and area 3 gets flag 8.
        const int area = ourArea(mesh->areas[i]);
        mesh->areas[i] = (unsigned char)area;
        mesh->flags[i] = (unsigned short)(1u << area);
    }
    // Zeroing leaves the off-mesh connections empty and the tile at position 0, 0. The pointers
    // set below are borrowed from mesh and detail, which must outlive dtCreateNavMeshData.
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
    // These three are in metres, straight from the settings, not the rounded cell counts Recast
    // was given.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    // The polygon vertices are whole cells counted from these bounds, so both must come from the
    // same mesh.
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
    // Detour allocated the block, so the bytes are copied out and the block goes back through
    // dtFree.
    out.bytes.assign(data, data + size);
    out.polygonCount = mesh->npolys;
    dtFree(data);
    return out;
}

// --- Cache files ----------------------------------------------------------------------------

namespace {

// There is no terminating zero, so this is compared with memcmp over its full length.
constexpr char kMagic[8] = {'T', 'H', 'R', 'N', 'A', 'V', '0', '1'};

// Copied to and from the file as raw memory: 32 bytes without padding, in the machine's byte
// order. The size and checksum cover only the tile bytes after it, so any change of layout needs a
// new magic.
struct CacheHeader {
    char magic[8];
    std::uint64_t key;
    std::uint64_t size;
    std::uint64_t checksum;
};

// FNV-1a, one byte at a time, so the order of the bytes counts. It reveals accidental damage but
// says nothing about whether the content makes sense; checkNavTileData does that.
std::uint64_t checksumOf(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

} // namespace

// The key is padded to 16 hex digits, so each key has its own name of fixed length: 255 gives
// navmesh-00000000000000ff.bin.
std::filesystem::path navCacheFile(const std::filesystem::path& folder, std::uint64_t key) {
    char name[40];
    std::snprintf(name, sizeof name, "navmesh-%016llx.bin", (unsigned long long)key);
    return folder / name;
}

bool writeNavCache(const std::filesystem::path& file, std::uint64_t key,
                   const std::vector<unsigned char>& bytes, std::string& error) {
    std::error_code ec;
    // The return value is no use as a test, since it is also false when the folder already exists;
    // only ec tells of a failure.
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
    // Appending to the full name keeps the temporary file in the same folder, so the rename does
    // not have to cross file systems.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        // The enclosing block closes the stream before the rename, so that buffered bytes have
        // left it and no open handle stands in the way. Truncating discards leftovers from an
        // earlier attempt.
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
        // The message is put together first because this call overwrites ec.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

namespace {

// Copies the record out because the bytes may not be aligned for T. T must be trivially copyable,
// and the caller must already know that offset + sizeof(T) lies within the data.
template <class T>
T recordAt(const unsigned char* data, std::size_t offset) {
    T record;
    std::memcpy(&record, data + offset, sizeof record);
    return record;
}

bool finite(const float* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Far beyond any city, yet small enough that squared distances stay finite in float.
constexpr float kMaxCoordinate = 1e6f;

// Allows 1 m beyond the box on each axis, since rounded or sampled heights can fall slightly
// outside: bounds of 0 to 10 accept -1 to 11. The negated test also refuses NaN.
bool within(const float* point, const float* low, const float* high) {
    constexpr float slack = 1.0f;
    for (int i = 0; i < 3; ++i)
        if (!(point[i] >= low[i] - slack && point[i] <= high[i] + slack)) return false;
    return true;
}

} // namespace

// The order of the checks matters: the header's counts are limited first, then the layout they
// imply is compared with the size, and only then are records read, so each read stays inside the
// data. Returns the first problem found.
std::string checkNavTileData(const unsigned char* data, std::size_t size) {
    if (size < sizeof(dtMeshHeader)) return "shorter than a tile header";
    const auto h = recordAt<dtMeshHeader>(data, 0);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION)
        return "not Detour tile data of version 7";
    // A negative count would turn into a huge size below. The cap of 16777216 also keeps the sum
    // of two counts within an int.
    for (const int count : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                            h.detailTriCount, h.bvNodeCount, h.offMeshConCount, h.offMeshBase})
        if (count < 0 || count > (1 << 24)) return "a count in the header is out of range";
    if (h.polyCount == 0) return "no polygons";
    // Every ground polygon has its detail mesh; off-mesh links come after the ground polygons.
    if (h.offMeshBase + h.offMeshConCount > h.polyCount || h.detailMeshCount != h.offMeshBase)
        return "the header's polygon counts disagree";
    // Flat ground may have equal lowest and highest y, but x and z need a real extent.
    if (!finite(h.bmin, 3) || !finite(h.bmax, 3) || !(h.bmin[0] < h.bmax[0]) || !(h.bmin[2] < h.bmax[2]) ||
        !(h.bmin[1] <= h.bmax[1]) || !std::isfinite(h.bvQuantFactor) || !(h.bvQuantFactor > 0))
        return "the tile's bounds are not a box";
    for (int i = 0; i < 3; ++i)
        if (!(std::abs(h.bmin[i]) <= kMaxCoordinate && std::abs(h.bmax[i]) <= kMaxCoordinate))
            return "the tile's bounds reach past " + std::to_string(int(kMaxCoordinate)) + " m";

    // The layout Detour reads the data in; every part is padded to four bytes.
    const auto part = [](std::size_t bytes) { return (bytes + 3) & ~std::size_t(3); };
    // Each offset is the one before plus that part's padded size; part(10) gives 12 and part(12)
    // stays 12.
    const std::size_t vertsAt = part(sizeof(dtMeshHeader));
    const std::size_t polysAt = vertsAt + part(sizeof(float) * 3 * std::size_t(h.vertCount));
    // Detour rebuilds the links when the tile is added, so they only take up room in the layout
    // and their contents are not examined.
    const std::size_t linksAt = polysAt + part(sizeof(dtPoly) * std::size_t(h.polyCount));
    const std::size_t detailMeshesAt = linksAt + part(sizeof(dtLink) * std::size_t(h.maxLinkCount));
    const std::size_t detailVertsAt =
        detailMeshesAt + part(sizeof(dtPolyDetail) * std::size_t(h.detailMeshCount));
    const std::size_t detailTrisAt = detailVertsAt + part(sizeof(float) * 3 * std::size_t(h.detailVertCount));
    // A detail triangle is four bytes: three corners and one byte of edge flags.
    const std::size_t bvNodesAt = detailTrisAt + part(4 * std::size_t(h.detailTriCount));
    const std::size_t offMeshAt = bvNodesAt + part(sizeof(dtBVNode) * std::size_t(h.bvNodeCount));
    const std::size_t end = offMeshAt + part(sizeof(dtOffMeshConnection) * std::size_t(h.offMeshConCount));
    // Once the sizes match exactly, every index below its count can be read without a further
    // bounds test.
    if (end != size)
        return "the header's counts make " + std::to_string(end) + " bytes, the data holds " +
               std::to_string(size);

    for (int i = 0; i < h.vertCount; ++i) {
        const auto v = recordAt<std::array<float, 3>>(data, vertsAt + std::size_t(i) * 12);
        if (!within(v.data(), h.bmin, h.bmax))
            return "vertex " + std::to_string(i) + " lies outside the tile";
    }
    for (int i = 0; i < h.detailVertCount; ++i) {
        const auto v = recordAt<std::array<float, 3>>(data, detailVertsAt + std::size_t(i) * 12);
        if (!within(v.data(), h.bmin, h.bmax))
            return "detail vertex " + std::to_string(i) + " lies outside the tile";
    }
    for (int i = 0; i < h.polyCount; ++i) {
        const auto p = recordAt<dtPoly>(data, polysAt + std::size_t(i) * sizeof(dtPoly));
        const std::string which = "polygon " + std::to_string(i);
        const bool offMesh = p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // Ground polygons come first: with offMeshBase 10 and two connections, polygons 10 and 11
        // must be off-mesh and all the earlier ones ground.
        if (offMesh != (i >= h.offMeshBase) || p.getType() > DT_POLYTYPE_OFFMESH_CONNECTION)
            return which + " has the wrong type";
        // An off-mesh connection has just its two ends; a ground polygon has 3 to 6 corners.
        if (offMesh ? p.vertCount != 2 : (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON))
            return which + " has " + std::to_string(p.vertCount) + " corners";
        for (int j = 0; j < p.vertCount; ++j) {
            if (p.verts[j] >= h.vertCount) return which + " names vertex " + std::to_string(p.verts[j]);
            // A neighbour is stored as its index plus one, with 0 for none, so 5 means polygon 4
            // and a value equal to polyCount is still valid. With DT_EXT_LINK set the value
            // describes a tile border instead of a polygon.
            if (!(p.neis[j] & DT_EXT_LINK) && p.neis[j] > h.polyCount)
                return which + " names neighbour " + std::to_string(p.neis[j] - 1);
        }
        if (offMesh) continue;
        const auto d = recordAt<dtPolyDetail>(data, detailMeshesAt + std::size_t(i) * sizeof(dtPolyDetail));
        // Widening to size_t before adding stops a base near the 32-bit limit from wrapping round
        // to a small sum.
        if (std::size_t(d.vertBase) + d.vertCount > std::size_t(h.detailVertCount) ||
            std::size_t(d.triBase) + d.triCount > std::size_t(h.detailTriCount))
            return which + "'s detail mesh reaches past the detail data";
        // Detour's nearest-point searches walk the detail triangles' edges, the outer ones alone for
        // a point beside the polygon, and expect to find one.
        if (d.triCount == 0) return which + " has no detail triangles";
        // The mask 0x15 is binary 010101, which picks the low bit of each of the three edges'
        // pairs.
        bool outerEdge = false;
        for (unsigned t = 0; t < d.triCount; ++t) {
            const unsigned char* corners = data + detailTrisAt + (std::size_t(d.triBase) + t) * 4;
            // Corners count the polygon's own vertices first and then its detail vertices: 4
            // corners and 2 detail vertices allow 0 to 5.
            for (int c = 0; c < 3; ++c)
                if (corners[c] >= p.vertCount + d.vertCount)
                    return which + "'s detail triangle " + std::to_string(t) + " names corner " +
                           std::to_string(corners[c]);
            if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
                return which + "'s detail triangle " + std::to_string(t) + " repeats a corner";
            // Two bits of edge flags per edge; the low one marks an edge on the polygon's outline.
            outerEdge = outerEdge || (corners[3] & 0x15) != 0;
        }
        if (!outerEdge) return which + "'s detail triangles have no edge on its outline";
    }
    for (int i = 0; i < h.bvNodeCount; ++i) {
        // A negative value is the number of nodes to jump forward, and landing exactly on the end
        // is allowed: node 5 of 20 may hold -15 but not -16.
        const auto node = recordAt<dtBVNode>(data, bvNodesAt + std::size_t(i) * sizeof(dtBVNode));
        // A leaf names a polygon; an inner node says how many nodes to skip past its subtree.
        if (node.i >= 0 ? node.i >= h.polyCount : node.i < -(h.bvNodeCount - i))
            return "bounding-volume node " + std::to_string(i) + " points outside the tree";
    }
    // Each link must name a polygon from the off-mesh range, and the six floats are its two end
    // points.
    for (int i = 0; i < h.offMeshConCount; ++i) {
        const auto link =
            recordAt<dtOffMeshConnection>(data, offMeshAt + std::size_t(i) * sizeof(dtOffMeshConnection));
        if (link.poly < h.offMeshBase || link.poly >= h.polyCount || !finite(link.pos, 6) ||
            !std::isfinite(link.rad))
            return "off-mesh link " + std::to_string(i) + " is broken";
    }
    return {};
}

// Loads the whole file and leaves every judgement of its content to parseNavCache.
std::optional<std::vector<unsigned char>> readNavCache(const std::filesystem::path& file, std::uint64_t key,
                                                       std::string& whyNot) {
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(file, ec);
    if (ec) {
        whyNot = "no cache file " + file.string();
        return std::nullopt;
    }
    // Tested before the buffer is allocated, so an enormous file is turned away without reserving
    // memory for it.
    if (fileSize > sizeof(CacheHeader) + (1ull << 31)) {
        whyNot = file.string() + " is truncated or has extra bytes";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    // An empty file reads successfully here and is then refused by parseNavCache as too short for
    // a header.
    std::string bytes(fileSize, '\0');
    if (!in || !in.read(bytes.data(), std::streamsize(bytes.size()))) {
        whyNot = "cannot read the cache file " + file.string();
        return std::nullopt;
    }
    return parseNavCache(bytes, key, file.string(), whyNot);
}

// The tests run from cheap to costly, and each has its own reason: magic, key, size, checksum,
// then the tile's structure. whyNot is written only on failure.
std::optional<std::vector<unsigned char>> parseNavCache(std::string_view fileBytes, std::uint64_t key,
                                                        const std::string& name, std::string& whyNot) {
    CacheHeader header{};
    // With fewer than 32 bytes nothing is copied, and the length test below refuses the data
    // before looking at the magic.
    if (fileBytes.size() >= sizeof header) std::memcpy(&header, fileBytes.data(), sizeof header);
    if (fileBytes.size() < sizeof header || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
        whyNot = name + " is not a navigation mesh cache file";
        return std::nullopt;
    }
    if (header.key != key) {
        whyNot = name + " was built from other geometry or settings";
        return std::nullopt;
    }
    // The size must match exactly: a header that claims 100 bytes needs 132 in all.
    if (header.size > (1ull << 31) || fileBytes.size() != sizeof header + header.size) {
        whyNot = name + " is truncated or has extra bytes";
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(fileBytes.begin() + sizeof header, fileBytes.end());
    if (checksumOf(bytes.data(), bytes.size()) != header.checksum) {
        whyNot = name + " is damaged (checksum mismatch)";
        return std::nullopt;
    }
    // A matching checksum proves only that the bytes are those that were summed, so the indices
    // inside are still checked before the mesh is handed out.
    if (std::string problem = checkNavTileData(bytes.data(), bytes.size()); !problem.empty()) {
        whyNot = name + " holds a mesh that does not hold together (" + problem + ")";
        return std::nullopt;
    }
    return bytes;
}

} // namespace throng
