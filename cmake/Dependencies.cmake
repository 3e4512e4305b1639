# Every library comes from Debian 12's packages (scripts/setup installs them).
find_package(glm REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
if(THRONG_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Recast/Detour ship no CMake package in Debian.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
add_library(recast INTERFACE)
foreach(lib Recast Detour DetourCrowd DetourTileCache)
  find_library(RECAST_${lib}_LIBRARY ${lib} REQUIRED)
  target_link_libraries(recast INTERFACE ${RECAST_${lib}_LIBRARY})
endforeach()
target_include_directories(recast SYSTEM INTERFACE ${RECAST_INCLUDE_DIR})
add_library(throng::recast ALIAS recast)

# The desktop front end: window and audio (SDL2), OpenGL, the interface toolkit (Dear ImGui's draw
# lists; the front end feeds it no input and draws its output itself, on desktop GL and GLES
# alike), right-to-left text (FriBidi) and PNG writing (stb, whose implementations are
# precompiled into libstb).
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
find_package(OpenGL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# The backend: HTTP (cpp-httplib is a compiled library whose ABI depends on its pkg-config flags,
# so it is only ever linked through PkgConfig::HTTPLIB), PostgreSQL's client library and
# OpenSSL's hashing and random numbers.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
