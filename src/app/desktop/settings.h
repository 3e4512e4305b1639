#pragma once
// The desktop front end's own settings (not the game's preferences): kept as JSON in
// desktop.json in the data folder.

#include <filesystem>
#include <string>

namespace throng {

struct DesktopSettings {
    bool mute = false;
    std::string backend; // the backend service's address; empty: the game runs its own

    // Missing or unreadable files give the defaults; `problem` says why when the file was there
    // but could not be read.
    static DesktopSettings load(const std::filesystem::path& file, std::string* problem = nullptr);
    // False with a reason when the file cannot be written.
    bool save(const std::filesystem::path& file, std::string& error) const;
};

} // namespace throng
