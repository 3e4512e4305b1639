// Fuzzes the navigation cache reader's last line of defence: any bytes, as the tile data a cache
// file holds (its header, key and checksum are easy to get right, so they guard nothing). Data
// the check passes is handed to Detour as the game would, and queried: nearest points, a path, a
// walk along the surface and a ray, from a few places over the tile.

#include "platform/nav/nav_build.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!throng::checkNavTileData(data, size).empty()) return 0;
    auto* tile = static_cast<unsigned char*>(dtAlloc(int(size), DT_ALLOC_PERM));
    if (!tile) return 0;
    std::memcpy(tile, data, size);
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh || !dtStatusSucceed(mesh->init(tile, int(size), DT_TILE_FREE_DATA))) {
        dtFreeNavMesh(mesh);
        dtFree(tile);
        return 0;
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (query && dtStatusSucceed(query->init(mesh, 512))) {
        dtMeshHeader header;
        std::memcpy(&header, data, sizeof header);
        dtQueryFilter filter;
        const float extents[3] = {4, 4, 4};
        dtPolyRef refs[2] = {0, 0};
        float points[2][3];
        for (int i = 0; i < 2; ++i) {
            const float t = i ? 0.8f : 0.2f;
            const float at[3] = {header.bmin[0] + (header.bmax[0] - header.bmin[0]) * t,
                                 header.bmin[1] + (header.bmax[1] - header.bmin[1]) * 0.5f,
                                 header.bmin[2] + (header.bmax[2] - header.bmin[2]) * t};
            query->findNearestPoly(at, extents, &filter, &refs[i], points[i]);
        }
        if (refs[0] && refs[1]) {
            dtPolyRef path[64];
            int count = 0;
            query->findPath(refs[0], refs[1], points[0], points[1], &filter, path, &count, 64);
            float straight[64 * 3];
            int straightCount = 0;
            if (count > 0)
                query->findStraightPath(points[0], points[1], path, count, straight, nullptr, nullptr,
                                        &straightCount, 64);
            float reached[3];
            dtPolyRef visited[16];
            int visitedCount = 0;
            query->moveAlongSurface(refs[0], points[0], points[1], &filter, reached, visited, &visitedCount,
                                    16);
            float hitTime = 0, hitNormal[3];
            query->raycast(refs[0], points[0], points[1], &filter, &hitTime, hitNormal, path, &count, 64);
            float height = 0;
            query->getPolyHeight(refs[1], points[1], &height);
        }
    }
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
    return 0;
}
