// Writes the fuzz targets' seed inputs into one folder per target, each small enough to mutate
// quickly: the navigation tile of a small city and of the main scene's city, a preferences store
// holding the game's keys (on small pages), and small scenes and scripts cut from the shipped ones.
//     fuzz_make_seeds SEEDS_FOLDER MAX_BYTES SCENE_OR_SCRIPT_FILE...
// A scene becomes one seed per template and per object (with the templates it copies, down into
// children where an object alone is too large); a script becomes runs of consecutive steps. The
// shipped files that fit within MAX_BYTES are seeds as they stand.

#include "platform/core/log.h"
#include "platform/nav/city.h"
#include "platform/nav/nav_build.h"
#include "platform/prefs/prefs.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::size_t maxBytes = 4096;

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Writes a seed if it fits; false if it is too large.
bool writeSeed(const fs::path& folder, const std::string& name, const json& value) {
    const std::string text = value.dump();
    if (text.size() > maxBytes) return false;
    write(folder / name, text);
    return true;
}

// The template names a value copies ("@Name" strings anywhere in it).
void collectReferences(const json& value, std::set<std::string>& names) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() > 1 && text[0] == '@') names.insert(text.substr(1, text.find('/') - 1));
    } else if (value.is_structured()) {
        for (const json& item : value)
            collectReferences(item, names);
    }
}

// A scene holding `objects` and every template they copy, directly or through other templates.
json sceneWith(const std::map<std::string, json>& templates, const json& objects) {
    std::set<std::string> wanted;
    collectReferences(objects, wanted);
    std::set<std::string> done;
    while (wanted.size() > done.size())
        for (const std::string& name : std::set<std::string>(wanted))
            if (done.insert(name).second)
                if (auto found = templates.find(name); found != templates.end())
                    collectReferences(found->second, wanted);
    json list = json::array();
    for (const std::string& name : done)
        if (auto found = templates.find(name); found != templates.end()) list.push_back(found->second);
    return {{"templates", list}, {"objects", objects}};
}

void cutScene(const json& scene, const fs::path& folder, const std::string& stem) {
    std::map<std::string, json> templates;
    if (scene.contains("templates"))
        for (const json& entry : scene["templates"])
            if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
                templates[entry["name"].get<std::string>()] = entry;
    int count = 0;
    for (const auto& [name, entry] : templates)
        writeSeed(folder, stem + "-t" + std::to_string(count++),
                  sceneWith(templates, json::array({{{"template", "@" + name}, {"name", "Copy"}}})));
    // An object too large alone gives way to its children, each as a root object.
    std::function<void(const json&)> cut = [&](const json& object) {
        if (writeSeed(folder, stem + "-o" + std::to_string(count),
                      sceneWith(templates, json::array({object})))) {
            ++count;
            return;
        }
        if (object.contains("children"))
            for (const json& child : object["children"])
                cut(child);
    };
    if (scene.contains("objects"))
        for (const json& object : scene["objects"])
            cut(object);
}

void cutScript(const json& script, const fs::path& folder, const std::string& stem) {
    int count = 0;
    json run = json::array();
    for (const json& step : script) {
        json longer = run;
        longer.push_back(step);
        if (longer.dump().size() > maxBytes / 2 && !run.empty()) {
            writeSeed(folder, stem + "-" + std::to_string(count++), run);
            longer = json::array({step});
        }
        run = std::move(longer);
    }
    if (!run.empty()) writeSeed(folder, stem + "-" + std::to_string(count), run);
}

int writeNavSeeds(const fs::path& folder) {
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
        write(folder / name,
              std::string_view(reinterpret_cast<const char*>(built.bytes.data()), built.bytes.size()));
    }
    return 0;
}

// The store as the game writes it, then rewritten on 512-byte pages (SQLite's smallest), which
// keeps the seed a few pages of 512 bytes rather than of 4 KB.
int writePrefsSeed(const fs::path& folder) {
    const fs::path scratch = folder / "scratch";
    {
        throng::Log log;
        throng::Prefs prefs(log, scratch);
        for (const char* key : {"best", "games", "tome", "tomeanother", "kills", "totalscore", "selectedchar",
                                "avalin", "lastscore", "lastkilled"})
            prefs.setInt(key, 7);
        prefs.setString("name", "Player");
    }
    sqlite3* db = nullptr;
    const std::string file = (scratch / throng::Prefs::fileName).string();
    const bool ok =
        sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(
            db, "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM; PRAGMA journal_mode = WAL",
            nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "fuzz_make_seeds: cannot rewrite %s: %s\n", file.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    if (!ok) return 1;
    fs::copy_file(file, folder / "game-keys", fs::copy_options::overwrite_existing);
    fs::remove_all(scratch);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view limit = argc > 2 ? argv[2] : "";
    if (argc < 3 || std::from_chars(limit.data(), limit.data() + limit.size(), maxBytes).ec != std::errc()) {
        std::fprintf(stderr, "usage: fuzz_make_seeds SEEDS_FOLDER MAX_BYTES SCENE_OR_SCRIPT_FILE...\n");
        return 2;
    }
    const fs::path seeds = argv[1];
    for (const char* target : {"nav_cache", "prefs_loader", "scene_loader", "script_parser"})
        fs::create_directories(seeds / target);
    if (writeNavSeeds(seeds / "nav_cache") != 0 || writePrefsSeed(seeds / "prefs_loader") != 0) return 1;

    for (int i = 3; i < argc; ++i) {
        const fs::path file = argv[i];
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const json value = json::parse(text.str(), nullptr, false, true);
        if (value.is_discarded()) {
            std::fprintf(stderr, "fuzz_make_seeds: %s is not JSON\n", file.c_str());
            return 1;
        }
        const bool script = value.is_array();
        const fs::path folder = seeds / (script ? "script_parser" : "scene_loader");
        const std::string stem = file.stem().string();
        if (text.str().size() <= maxBytes) write(folder / stem, text.str());
        if (script)
            cutScript(value, folder, stem);
        else
            cutScene(value, folder, stem);
    }
    return 0;
}
