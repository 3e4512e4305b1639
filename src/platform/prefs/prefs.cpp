#include "platform/prefs/prefs.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sqlite3.h>
#include <system_error>

namespace throng {

namespace fs = std::filesystem;

namespace {

// The value column has no declared type, so SQLite keeps each value's own storage class (INTEGER or
// TEXT): that is the value's type, and "12" written as a string stays a string.
constexpr const char* createTableSql =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)";
constexpr const char* upsertSql =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* deleteSql = "DELETE FROM prefs WHERE key = ?1";

// A second copy of the game holding the write lock delays a write, it does not lose it: its
// writes hold the lock for well under a millisecond, a checkpoint or an opening for a few.
constexpr int busyTimeoutMs = 2000;

bool isReadOnly(int code) {
    code &= 0xff;
    // A read-only folder shows as CANTOPEN: the -wal and -shm files cannot be made beside the file.
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

// A file: URI for SQLite, with the characters that mean something in a URI escaped.
std::string fileUri(const fs::path& file, const char* query) {
    std::string uri = "file:";
    for (const char c : file.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", (unsigned char)c);
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

bool isCorruption(int code) {
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // A default string_view has no data pointer, and SQLite would bind that as NULL.
    sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(), int(text.size()), SQLITE_STATIC);
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

bool taken(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// prefs.sqlite3.corrupt-20250101-120000, then -2, -3 ...: an earlier one is never replaced.
fs::path asideName(const fs::path& file) {
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    fs::path candidate = base;
    for (int n = 2; taken(candidate) || taken(candidate.string() + "-wal"); ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// The -wal and -shm files go with the database: left behind, they could be replayed into the fresh
// store, and beside the moved copy they keep it readable.
std::error_code moveAside(const fs::path& file, const fs::path& aside) {
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) return error;
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path companion = file.string() + suffix;
        if (!taken(companion)) continue;
        std::error_code ignored;
        fs::rename(companion, aside.string() + suffix, ignored);
        if (ignored) fs::remove(companion, ignored);
    }
    return {};
}

} // namespace

fs::path defaultDataDir() {
    if (std::string dir = environment("THRONG_DATA_DIR"); !dir.empty()) return dir;
    // A relative XDG_DATA_HOME is invalid and is to be ignored.
    if (fs::path xdg = environment("XDG_DATA_HOME"); xdg.is_absolute()) return xdg / "throng";
    if (std::string home = environment("HOME"); !home.empty()) return fs::path(home) / ".local/share/throng";
    return {};
}

void Prefs::DatabaseCloser::operator()(sqlite3* db) const {
    // The _v2 close waits for any statement still alive instead of failing.
    sqlite3_close_v2(db);
}

void Prefs::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Prefs::Prefs(Log& log) : log_(&log) {}

Prefs::Prefs(Log& log, const fs::path& dataDir) : log_(&log) {
    if (dataDir.empty()) {
        log.error("prefs: no data folder (set HOME, XDG_DATA_HOME or THRONG_DATA_DIR, or pass --data-dir); "
                  "keeping preferences in memory only");
        return;
    }
    std::error_code error;
    fs::create_directories(dataDir, error);
    if (error) {
        log.error("prefs: cannot create the data folder " + dataDir.string() + ": " + error.message() +
                  "; keeping preferences in memory only");
        return;
    }

    const fs::path file = dataDir / fileName;
    std::optional<OpenFailure> failure = openFile(file);
    if (failure && failure->readOnly) {
        closeFile();
        if (!openReadOnly(file)) {
            log.error("prefs: " + file.string() + " is read-only (" + failure->reason +
                      "); the stored progress is shown, but progress made from now on will not be kept");
            return;
        }
    }
    if (failure && failure->corrupt) {
        closeFile();
        const fs::path aside = asideName(file);
        if (std::error_code moveError = moveAside(file, aside)) {
            log.error("prefs: " + file.string() + " is not a preferences store (" + failure->reason +
                      ") and cannot be moved to " + aside.string() + ": " + moveError.message() +
                      "; keeping preferences in memory only");
            return;
        }
        log.error("prefs: " + file.string() + " is not a preferences store (" + failure->reason +
                  "); moved it to " + aside.string() + " and started a fresh store");
        failure = openFile(file);
    }
    if (failure) {
        closeFile();
        log.error("prefs: cannot open " + file.string() + ": " + failure->reason +
                  "; keeping preferences in memory only");
    }
}

Prefs::~Prefs() = default;
Prefs::Prefs(Prefs&&) noexcept = default;
Prefs& Prefs::operator=(Prefs&&) noexcept = default;

std::int32_t Prefs::getInt(std::string_view key, std::int32_t fallback) const {
    auto found = values_.find(key);
    if (found == values_.end()) return fallback;
    const auto* number = std::get_if<std::int32_t>(&found->second);
    return number ? *number : fallback;
}

std::string Prefs::getString(std::string_view key, std::string_view fallback) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::string(fallback);
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string(fallback);
}

bool Prefs::hasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

void Prefs::setInt(std::string_view key, std::int32_t value) {
    store(key, value);
}

void Prefs::setString(std::string_view key, std::string_view value) {
    store(key, std::string(value));
}

void Prefs::deleteKey(std::string_view key) {
    if (auto found = values_.find(key); found != values_.end()) values_.erase(found);
    // Also when absent from memory: a row skipped at load time should go too.
    if (!delete_) return;
    bindText(delete_.get(), 1, key);
    runWrite(delete_.get(), key);
}

std::vector<std::pair<std::string, Prefs::Value>> Prefs::all() const {
    return {values_.begin(), values_.end()};
}

void Prefs::store(std::string_view key, Value value) {
    auto found = values_.find(key);
    // Unchanged: spare the disk (games tend to save the same value every frame).
    if (found != values_.end() && found->second == value) return;
    if (upsert_) {
        bindText(upsert_.get(), 1, key);
        if (const auto* number = std::get_if<std::int32_t>(&value))
            sqlite3_bind_int(upsert_.get(), 2, *number);
        else
            bindText(upsert_.get(), 2, std::get<std::string>(value));
        runWrite(upsert_.get(), key);
    }
    if (found != values_.end())
        found->second = std::move(value);
    else
        values_.emplace(std::string(key), std::move(value));
}

void Prefs::runWrite(sqlite3_stmt* statement, std::string_view key) {
    if (sqlite3_step(statement) != SQLITE_DONE)
        log_->error("prefs: cannot save key '" + std::string(key) + "' to " + filePath_.string() + ": " +
                    sqlite3_errmsg(db_.get()) + "; the value is kept for this run only");
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

std::optional<Prefs::OpenFailure> Prefs::openFile(const fs::path& file) {
    values_.clear();
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(db); // a failed open still hands back a handle to close
    if (opened != SQLITE_OK) return lastError();
    sqlite3_busy_timeout(db, busyTimeoutMs);

    // Look before writing anything: a file that is not ours must be moved aside untouched.
    if (auto failure = checkTableShape()) return failure;
    if (sqlite3_db_readonly(db, "main") == 1) return OpenFailure{"the file cannot be written", false, true};
    for (const char* setup : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", createTableSql})
        if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) return lastError();

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, upsertSql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        return lastError();
    upsert_.reset(statement);
    if (sqlite3_prepare_v3(db, deleteSql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        return lastError();
    delete_.reset(statement);

    if (auto failure = loadRows(file)) return failure;
    filePath_ = file;
    return std::nullopt;
}

// Reads the rows and writes nothing. A folder that is read-only too leaves SQLite no room for its
// shared-memory file, so the file is then read as unchanging (what it holds now is all there is).
std::optional<Prefs::OpenFailure> Prefs::openReadOnly(const fs::path& file) {
    std::optional<OpenFailure> failure;
    for (const char* query : {"mode=ro", "immutable=1"}) {
        closeFile();
        sqlite3* db = nullptr;
        const int opened = sqlite3_open_v2(fileUri(file, query).c_str(), &db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db_.reset(db);
        if (opened != SQLITE_OK) {
            failure = lastError();
            continue;
        }
        sqlite3_busy_timeout(db, busyTimeoutMs);
        failure = checkTableShape();
        if (!failure) failure = loadRows(file);
        if (!failure) {
            filePath_ = file;
            readOnly_ = true;
            return std::nullopt;
        }
    }
    closeFile();
    return failure;
}

std::optional<Prefs::OpenFailure> Prefs::checkTableShape() const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "PRAGMA table_info(prefs)", -1, &raw, nullptr) != SQLITE_OK)
        return lastError();
    Statement columns(raw);
    std::string found;
    bool keyIsPrimary = false;
    int count = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        const std::string columnName = name ? name : "";
        if (columnName == "key") keyIsPrimary = sqlite3_column_int(raw, 5) == 1;
        found += (count++ ? ", " : "") + columnName;
    }
    if (step != SQLITE_DONE) return lastError();
    if (found == "key, value" && keyIsPrimary) return std::nullopt; // ours
    if (count > 0)
        return OpenFailure{
            "its prefs table has columns (" + found + "), expected (key as primary key, value)", true};
    // No prefs table: a new file, or another program's database, which must not gain one.
    if (sqlite3_prepare_v2(db_.get(), "SELECT name FROM sqlite_master WHERE type = 'table' LIMIT 3", -1, &raw,
                           nullptr) != SQLITE_OK)
        return lastError();
    Statement tables(raw);
    std::string names;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        names += (names.empty() ? "" : ", ") + std::string(name ? name : "");
    }
    if (step != SQLITE_DONE) return lastError();
    if (names.empty()) return std::nullopt;
    return OpenFailure{"it holds another program's tables (" + names + ") and no prefs table", true};
}

std::optional<Prefs::OpenFailure> Prefs::loadRows(const fs::path& file) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT key, value FROM prefs", -1, &raw, nullptr) != SQLITE_OK)
        return lastError();
    Statement rows(raw);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        std::string key(keyText ? keyText : "", std::size_t(sqlite3_column_bytes(raw, 0)));
        const int type = sqlite3_column_type(raw, 1);
        if (type == SQLITE_TEXT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
            values_.emplace(std::move(key),
                            std::string(text ? text : "", std::size_t(sqlite3_column_bytes(raw, 1))));
            continue;
        }
        const sqlite3_int64 number = sqlite3_column_int64(raw, 1);
        if (type == SQLITE_INTEGER && number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max()) {
            values_.emplace(std::move(key), std::int32_t(number));
            continue;
        }
        // Left in the file: the next write of this key replaces it.
        log_->error("prefs: skipping key '" + key + "' in " + file.string() +
                    ": its value is neither a 32-bit integer nor text");
    }
    if (step != SQLITE_DONE) return lastError();
    return std::nullopt;
}

Prefs::OpenFailure Prefs::lastError() const {
    const int code = sqlite3_errcode(db_.get());
    return {sqlite3_errmsg(db_.get()), isCorruption(code), isReadOnly(code)};
}

void Prefs::closeFile() {
    upsert_.reset();
    delete_.reset();
    db_.reset();
    filePath_.clear();
    readOnly_ = false;
}

} // namespace throng

namespace throng {

Prefs& preferencesOf(World& world) {
    if (Prefs* attached = world.findService<Prefs>()) return *attached;
    return world.addService(std::make_unique<Prefs>(world.log));
}

} // namespace throng
