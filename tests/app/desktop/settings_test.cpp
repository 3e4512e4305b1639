// The front end's own settings file, apart from the game's preferences.

#include "app/desktop/settings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace throng {
namespace {

TEST(DesktopSettings, MuteAndTheBackendAreKeptAndABrokenFileGivesDefaults) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("throng_settings_" + std::to_string(::getpid()));
    const auto file = dir / "desktop.json";
    std::string problem;
    // Nothing has created the directory yet, so this load meets a missing file: that gives the
    // defaults and leaves the problem text empty, unlike the malformed file further down. The save
    // below has to succeed without the test making the directory first.
    EXPECT_FALSE(DesktopSettings::load(file, &problem).mute);
    EXPECT_EQ(problem, "");
    std::string error;
    EXPECT_EQ(DesktopSettings::load(file).backend, "") << "no address: the game runs its own service";
    ASSERT_TRUE((DesktopSettings{true, "https://play.example.org"}.save(file, error))) << error;
    EXPECT_TRUE(DesktopSettings::load(file).mute);
    EXPECT_EQ(DesktopSettings::load(file).backend, "https://play.example.org");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the next load reads it.
    std::ofstream(file) << "{mute: yes";
    EXPECT_FALSE(DesktopSettings::load(file, &problem).mute);
    EXPECT_EQ(problem, file.string() + ": not a JSON object; using the default settings");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace throng
