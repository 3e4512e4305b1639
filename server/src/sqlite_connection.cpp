// SQLite connections: WAL journal with synchronous FULL, so a commit that answered is on disk.
// Reads run on the pool's connections beside the writer. Writes go to one writer thread that
// commits whatever writes are waiting together, each in a savepoint of its own: one disk flush
// then makes a whole batch durable, and a write that fails leaves the others of its batch alone.

#include "sqlite_connection.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <thread>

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
    explicit SqliteConnection(const std::string& path) {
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
        // Reads map the file instead of copying pages into each connection's own cache, so a
        // large board stays in the one page cache that every connection shares.
        execute("PRAGMA mmap_size=1073741824");
        // The pool's checkpoint thread copies the journal into the file, so no commit waits
        // for that.
        execute("PRAGMA wal_autocheckpoint=0");
    }

    ~SqliteConnection() override {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    void begin(bool writes) override { execute(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }

    void commit() override { execute("COMMIT"); }

    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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

    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_; // keyed by the query's address
};

class SqlitePool final : public ConnectionPool {
public:
    explicit SqlitePool(std::string path)
        : path_(std::move(path)), writer_(std::make_unique<SqliteConnection>(path_)),
          checkpointer_(std::make_unique<SqliteConnection>(path_)) {
        thread_ = std::thread([this] { writeBatches(); });
        checkpoints_ = std::thread([this] { checkpoint(); });
    }

    ~SqlitePool() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_one();
        stopped_.notify_one();
        thread_.join();
        checkpoints_.join();
    }

protected:
    std::unique_ptr<Connection> connect() override { return std::make_unique<SqliteConnection>(path_); }

    void runWrite(const std::function<void(Connection&)>& work) override {
        Job job{&work, nullptr, false};
        std::unique_lock lock(mutex_);
        queue_.push_back(&job);
        queued_.notify_one();
        finished_.wait(lock, [&] { return job.done; });
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    struct Job {
        const std::function<void(Connection&)>* work;
        std::exception_ptr error;
        bool done = false;
    };
    static constexpr std::size_t kMaxBatch = 256;

    void writeBatches() {
        std::vector<Job*> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return; // stopping, and nothing left to write
                std::size_t n = std::min(queue_.size(), kMaxBatch);
                batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            writeBatch(batch);
            {
                std::lock_guard lock(mutex_);
                for (Job* job : batch)
                    job->done = true;
            }
            finished_.notify_all();
        }
    }

    // Several times a second, without blocking the writer or the readers.
    void checkpoint() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            stopped_.wait_for(lock, std::chrono::milliseconds(200));
            lock.unlock();
            try {
                checkpointer_->execute("PRAGMA wal_checkpoint(PASSIVE)");
            } catch (const DatabaseError&) {
                // Busy with another process's checkpoint: the next round catches up.
            }
            lock.lock();
        }
        lock.unlock();
        try {
            checkpointer_->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const DatabaseError&) {
        }
    }

    void writeBatch(const std::vector<Job*>& batch) {
        try {
            writer_->begin(true);
            for (Job* job : batch)
                writeOne(*job);
            writer_->commit();
        } catch (...) {
            // The batch as a whole failed (begin, commit or a broken savepoint): none of it is
            // stored, and every job hears why.
            writer_->rollback();
            for (Job* job : batch)
                if (!job->error) job->error = std::current_exception();
        }
    }

    void writeOne(Job& job) {
        for (int attempt = 1;; ++attempt) {
            writer_->execute("SAVEPOINT job");
            try {
                (*job.work)(*writer_);
                writer_->execute("RELEASE job");
                return;
            } catch (const TransientError&) {
                writer_->execute("ROLLBACK TO job");
                writer_->execute("RELEASE job");
                if (attempt == 20) {
                    job.error = std::current_exception();
                    return;
                }
            } catch (...) {
                job.error = std::current_exception();
                writer_->execute("ROLLBACK TO job");
                writer_->execute("RELEASE job");
                return;
            }
        }
    }

    std::string path_;
    std::unique_ptr<SqliteConnection> writer_;       // used by the writer thread only
    std::unique_ptr<SqliteConnection> checkpointer_; // used by the checkpoint thread only
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::condition_variable stopped_; // wakes the checkpoint thread for the last round
    std::deque<Job*> queue_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread checkpoints_;
};

} // namespace

std::unique_ptr<ConnectionPool> openSqlitePool(const std::string& path) {
    return std::make_unique<SqlitePool>(path);
}

} // namespace throng::server
