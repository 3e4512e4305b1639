#include "app/desktop/settings.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace throng {

DesktopSettings DesktopSettings::load(const std::filesystem::path& file, std::string* problem) {
    DesktopSettings settings;
    std::ifstream in(file);
    if (!in) return settings;
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false, true);
    if (json.is_discarded() || !json.is_object()) {
        if (problem) *problem = file.string() + ": not a JSON object; using the default settings";
        return settings;
    }
    if (auto it = json.find("mute"); it != json.end() && it->is_boolean()) settings.mute = it->get<bool>();
    if (auto it = json.find("backend"); it != json.end() && it->is_string())
        settings.backend = it->get<std::string>();
    return settings;
}

bool DesktopSettings::save(const std::filesystem::path& file, std::string& error) const {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        nlohmann::json json{{"mute", mute}};
        if (!backend.empty()) json["backend"] = backend;
        out << json.dump(2) << "\n";
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) error = "cannot replace " + file.string() + ": " + ec.message();
    return !ec;
}

} // namespace throng
