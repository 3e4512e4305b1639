#pragma once
// The preferences store: int32 and string values by key. Reads come from an in-memory copy; every
// write goes straight to a SQLite file (WAL, autocommit), so a process killed at any moment keeps
// what it had written; a write that finds another copy of the game writing waits for it. Without a
// file (asked for, or when the file cannot be opened) it works the same but forgets everything when
// it ends. A file that can be read but not written (it or its folder is read-only) still gives its
// values; what is written then lasts only for the run.

#include "platform/core/service.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace throng {

class Log;
class World;

// The per-user data folder: $THRONG_DATA_DIR, else $XDG_DATA_HOME/throng, else
// $HOME/.local/share/throng; empty when none of them is set. A folder the user names (the
// --data-dir flag) wins over all of these and goes straight to Prefs.
std::filesystem::path defaultDataDir();

class Prefs : public Service {
public:
    // One value per key; writing the other type replaces it.
    using Value = std::variant<std::int32_t, std::string>;

    static constexpr const char* fileName = "prefs.sqlite3";

    // Memory only: nothing is read or written on disk.
    explicit Prefs(Log& log);
    // Opens or creates dataDir/prefs.sqlite3, making missing folders. Never throws for a bad file:
    // a corrupt one, or another program's database, is moved aside unchanged and replaced by a
    // fresh store; a read-only one is read and never written; a file that cannot be opened at all
    // leaves the store memory-only. Each is logged as an error, in one line.
    Prefs(Log& log, const std::filesystem::path& dataDir);
    ~Prefs();
    Prefs(Prefs&&) noexcept;
    Prefs& operator=(Prefs&&) noexcept;

    // A missing key, or one holding the other type, reads as the fallback.
    std::int32_t getInt(std::string_view key, std::int32_t fallback) const;
    std::string getString(std::string_view key, std::string_view fallback) const;
    bool hasKey(std::string_view key) const;

    void setInt(std::string_view key, std::int32_t value);
    void setString(std::string_view key, std::string_view value);
    void deleteKey(std::string_view key);

    // Every key with its value, sorted by key (the headless trace records them).
    std::vector<std::pair<std::string, Value>> all() const;

    // True when writes are kept in the file; false when memory-only (by choice or because the file
    // could not be opened) and when the file is read-only.
    bool persistent() const { return db_ != nullptr && !readOnly_; }
    // The values came from a file that this run cannot write.
    bool readOnly() const { return readOnly_; }
    // The open file; empty when memory-only.
    const std::filesystem::path& filePath() const { return filePath_; }

private:
    struct OpenFailure {
        std::string reason;
        bool corrupt = false;  // not a store we can use: move it aside rather than give up
        bool readOnly = false; // readable, but nothing may be written
    };
    struct DatabaseCloser {
        void operator()(sqlite3* db) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    std::optional<OpenFailure> openFile(const std::filesystem::path& file);
    std::optional<OpenFailure> openReadOnly(const std::filesystem::path& file);
    std::optional<OpenFailure> checkTableShape() const;
    std::optional<OpenFailure> loadRows(const std::filesystem::path& file);
    OpenFailure lastError() const;
    void closeFile();
    void store(std::string_view key, Value value);
    void runWrite(sqlite3_stmt* statement, std::string_view key);

    Log* log_ = nullptr;
    std::map<std::string, Value, std::less<>> values_;
    std::filesystem::path filePath_;
    std::unique_ptr<sqlite3, DatabaseCloser> db_;
    Statement upsert_;
    Statement delete_;
    bool readOnly_ = false;
};

// The world's store. A world that was given none (a test, a benchmark) gets a memory-only one
// on first use, so behaviours never have to check.
Prefs& preferencesOf(World& world);

} // namespace throng
