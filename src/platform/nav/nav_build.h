#pragma once
// Turning geometry into Detour's tile data with Recast (one tile), and the on-disk cache of that
// data. The Navigation service uses these; benchmarks and tools may call them directly.

#include "platform/nav/nav_geometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

// Called as the build goes: progress in [0, 1] and what it is doing, for a loading screen.
using NavBuildProgress = std::function<void(float progress, std::string_view stage)>;

struct NavMeshData {
    std::vector<unsigned char> bytes; // what dtNavMesh::init takes; empty when the build failed
    std::string error;                // why it failed
    int polygonCount = 0;
};

NavMeshData buildNavMeshData(const NavGeometry& geometry, const NavBuildSettings& settings,
                             const NavBuildProgress& progress = {});

// The cache keeps one file per key in a folder.
std::filesystem::path navCacheFile(const std::filesystem::path& folder, std::uint64_t key);
// Writes through a temporary file, so a crash leaves the old file or none. False and a reason on
// failure.
bool writeNavCache(const std::filesystem::path& file, std::uint64_t key,
                   const std::vector<unsigned char>& bytes, std::string& error);
// The bytes, or nothing with a reason: missing, truncated, made for another key, damaged, or
// holding a mesh that fails checkNavTileData.
std::optional<std::vector<unsigned char>> readNavCache(const std::filesystem::path& file, std::uint64_t key,
                                                       std::string& whyNot);
// The same from the bytes of a cache file; `name` stands for the file in reasons.
std::optional<std::vector<unsigned char>> parseNavCache(std::string_view fileBytes, std::uint64_t key,
                                                        const std::string& name, std::string& whyNot);

// Checks Detour tile data against its own counts before Detour is given it: the sizes the header
// claims, and every index a polygon, detail triangle, bounding-volume node or off-mesh link holds.
// Detour trusts them all, so a file that passes the checksum yet lies in its counts would crash
// it. Empty when the data holds together; otherwise what does not.
std::string checkNavTileData(const unsigned char* data, std::size_t size);

} // namespace throng
