// Fuzzes the preferences store's loading: any bytes, as the store's file. Each input is written to
// a fresh file in a folder of this process's own (in memory under /dev/shm when it exists); the
// store opens it, reads what it can, writes one value and closes. Files it moved aside are removed
// before the next input.

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return base / ("throng-fuzz-prefs-" + std::to_string(getpid()));
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    std::filesystem::create_directories(folder(), ignored);
    std::ofstream(folder() / throng::Prefs::fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    throng::Log log;
    {
        throng::Prefs prefs(log, folder());
        for (const auto& [key, value] : prefs.all())
            (void)prefs.getInt(key, 0), (void)prefs.getString(key, "");
        prefs.setInt("games", prefs.getInt("games", 0) + 1);
        prefs.deleteKey("best");
    }
    return 0;
}
