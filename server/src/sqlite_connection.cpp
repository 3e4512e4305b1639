// SQLite connections: WAL journal with synchronous FULL, so a commit that answered is on disk.
// Writers of one file in this process queue on a mutex instead of SQLite's sleeping busy wait;
// readers run beside the writer.

#include "sqlite_connection.h"

#include <charconv>
#include <map>
#include <mutex>
#include <sqlite3.h>

namespace throng::server {
namespace {

[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    std::string message = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    int primary = code & 0xff;
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw UniqueViolation(message);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw TransientError(message);
    throw DatabaseError(message);
}

// "$12" → "?12": SQLite's numbered parameters.
std::string sqliteParameters(const char* sql) {
    std::string out(sql);
    for (char& c : out)
        if (c == '$') c = '?';
    return out;
}

class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::string& path, std::shared_ptr<std::mutex> writeLock)
        : writeLock_(std::move(writeLock)) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = "cannot open SQLite database \"" + path +
                                  "\": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(message);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000); // other processes on the same file
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=FULL");
        execute("PRAGMA foreign_keys=ON");
    }

    ~SqliteConnection() override {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        if (writing_) writeLock_->unlock();
        sqlite3_close(db_);
    }

    void begin(bool writes) override {
        if (writes) {
            writeLock_->lock();
            writing_ = true;
        }
        try {
            execute(writes ? "BEGIN IMMEDIATE" : "BEGIN");
        } catch (...) {
            releaseWriteLock();
            throw;
        }
    }

    void commit() override {
        execute("COMMIT");
        releaseWriteLock();
    }

    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        releaseWriteLock();
    }

    void lockSchema() override {} // BEGIN IMMEDIATE already excludes every other writer

    SqlResult run(const char* sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* statement = prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i) {
            int index = static_cast<int>(i) + 1;
            int rc = std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>)
                        return sqlite3_bind_null(statement, index);
                    else if constexpr (std::is_same_v<T, std::int64_t>)
                        return sqlite3_bind_int64(statement, index, value);
                    else
                        return sqlite3_bind_text(statement, index, value.data(),
                                                 static_cast<int>(value.size()), SQLITE_TRANSIENT);
                },
                params[i]);
            if (rc != SQLITE_OK) fail(db_, rc, "binding a parameter");
        }
        SqlResult result;
        int columns = sqlite3_column_count(statement);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            auto& row = result.rows.emplace_back();
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    row.emplace_back(std::string(text, sqlite3_column_bytes(statement, c)));
                }
            }
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE) fail(db_, rc, "running a statement");
        result.affected = sqlite3_changes(db_);
        return result;
    }

    bool healthy() override {
        try {
            return run("SELECT 1", {}).integer(0, 0) == 1;
        } catch (const DatabaseError&) {
            return false;
        }
    }

    void execute(const char* sql) override {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            fail(nullptr, rc, std::string(sql) + ": " + message);
        }
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        std::string text = sqliteParameters(sql);
        int rc = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                                    SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) fail(db_, rc, "preparing a statement");
        statements_.emplace(sql, statement);
        return statement;
    }

    void releaseWriteLock() {
        if (writing_) {
            writing_ = false;
            writeLock_->unlock();
        }
    }

    sqlite3* db_ = nullptr;
    std::shared_ptr<std::mutex> writeLock_;
    bool writing_ = false;
    std::map<const char*, sqlite3_stmt*> statements_; // keyed by the query's address
};

class SqlitePool final : public ConnectionPool {
public:
    explicit SqlitePool(std::string path) : path_(std::move(path)) {}

protected:
    std::unique_ptr<Connection> connect() override {
        return std::make_unique<SqliteConnection>(path_, writeLock_);
    }

private:
    std::string path_;
    std::shared_ptr<std::mutex> writeLock_ = std::make_shared<std::mutex>();
};

} // namespace

std::unique_ptr<ConnectionPool> openSqlitePool(const std::string& path) {
    return std::make_unique<SqlitePool>(path);
}

} // namespace throng::server
