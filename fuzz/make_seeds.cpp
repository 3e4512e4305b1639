// Writes the seed inputs that are made rather than shipped: the navigation tile of a small city
// and of the main scene's city, and a preferences store holding the game's keys.
//     fuzz_make_seeds NAV_FOLDER PREFS_FOLDER

#include "platform/core/log.h"
#include "platform/nav/city.h"
#include "platform/nav/nav_build.h"
#include "platform/prefs/prefs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds NAV_FOLDER PREFS_FOLDER\n");
        return 2;
    }
    const fs::path nav = argv[1], prefsFolder = argv[2];
    fs::create_directories(nav);
    fs::create_directories(prefsFolder);

    throng::CityParams small;
    small.groundSize = {50, 50};
    for (const auto& [name, params] :
         {std::pair{"small-city", small}, std::pair{"main-city", throng::CityParams{}}}) {
        const throng::NavMeshData built =
            throng::buildNavMeshData(throng::generateCity(params).navGeometry(), {});
        if (!built.error.empty()) {
            std::fprintf(stderr, "fuzz_make_seeds: %s\n", built.error.c_str());
            return 1;
        }
        std::ofstream(nav / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), std::streamsize(built.bytes.size()));
    }

    const fs::path scratch = prefsFolder / "scratch";
    {
        throng::Log log;
        throng::Prefs prefs(log, scratch);
        for (const char* key : {"best", "games", "tome", "tomeanother", "kills", "totalscore", "selectedchar",
                                "avalin", "lastscore", "lastkilled"})
            prefs.setInt(key, 7);
        prefs.setString("name", "Player");
    }
    fs::copy_file(scratch / throng::Prefs::fileName, prefsFolder / "game-keys",
                  fs::copy_options::overwrite_existing);
    fs::remove_all(scratch);
    return 0;
}
