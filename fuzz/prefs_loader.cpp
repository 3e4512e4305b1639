// Fuzzes the preferences store's loading: any bytes, as the store's file. Each input is written to
// a fresh file in a folder of this process's own (in memory under /dev/shm when it exists); the
// store opens it, reads what it can, writes one value and closes. The folder goes again after each
// input, with any file the store moved aside, so no run (fork-mode jobs included) leaves one behind.
//
// Each execution opens SQLite once or twice, so set-up is kept cheap: SQLite takes the file's lock
// once per connection and keeps its WAL index in the heap (the "unix-excl" file layer) instead of
// a shared-memory file, connections make no lookaside buffers, and the address sanitizer keeps a
// smaller quarantine of freed memory, which spares the page faults of ever fresh memory.

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=8";
}

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return base / ("throng-fuzz-prefs-" + std::to_string(getpid()));
    }();
    return dir;
}

bool configureSqlite() {
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_vfs_register(sqlite3_vfs_find("unix-excl"), 1) == SQLITE_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = configureSqlite();
    (void)configured;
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
    }
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
