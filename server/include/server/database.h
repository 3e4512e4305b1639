#pragma once
// One SQL connection, SQLite or PostgreSQL, behind the few calls the storage needs. Queries are
// written once, with $1, $2… placeholders, and every value is bound as a parameter.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace throng::server {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

struct SqlResult {
    std::vector<std::vector<std::optional<std::string>>> rows; // cells in text form; null absent
    std::int64_t affected = 0;                                 // rows changed by the statement

    bool empty() const { return rows.empty(); }
    std::int64_t integer(std::size_t row, std::size_t column) const;
    std::optional<std::string> text(std::size_t row, std::size_t column) const {
        return rows.at(row).at(column);
    }
};

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A unique index refused the row.
class UniqueViolation : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};
// The database gave up on the transaction because of another one (busy, deadlock,
// serialisation); running it again may succeed.
class TransientError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class Connection {
public:
    virtual ~Connection() = default;
    // A transaction that writes takes the database's write lock at its start.
    virtual void begin(bool writes) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Makes concurrent schema migrations of several services wait for each other, inside the
    // current transaction.
    virtual void lockSchema() = 0;
    // Runs a script of statements without parameters (schema changes).
    virtual void execute(const char* script) = 0;
    // The statement is prepared once per connection and reused.
    virtual SqlResult run(const char* sql, const std::vector<SqlValue>& params = {}) = 0;
    virtual bool healthy() = 0;
};

// Connections handed out one per request thread.
class ConnectionPool {
public:
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        ~Lease();
        Connection* operator->() const { return connection_.get(); }
        Connection& operator*() const { return *connection_; }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    // "sqlite:PATH" or "postgresql://…" / "postgres://…"; throws DatabaseError when it cannot open.
    static std::unique_ptr<ConnectionPool> open(const std::string& database, int connections);

    virtual ~ConnectionPool() = default;
    Lease acquire();

    // Runs body(connection) as one write transaction and returns what it returns; a body that
    // throws changes nothing. See runWrite for how each database does it.
    template <class Body>
    auto write(Body&& body) -> decltype(body(std::declval<Connection&>()));

protected:
    virtual std::unique_ptr<Connection> connect() = 0;
    // Runs job in a write transaction of its own (with retries of transient failures), or, for
    // SQLite, inside a savepoint of a transaction shared with the other writes waiting at that
    // moment, so one disk flush commits them all. Returns once the job's work is durable;
    // rethrows what the job threw.
    virtual void runWrite(const std::function<void(Connection&)>& job);

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    void giveBack(std::unique_ptr<Connection> connection);
};

// Runs body inside one transaction, committing when it returns and rolling back when it throws;
// a transaction that failed with a TransientError runs again (a few times).
template <class Body>
auto transaction(Connection& connection, bool writes, Body&& body) -> decltype(body()) {
    for (int attempt = 1;; ++attempt) {
        connection.begin(writes);
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                connection.commit();
                return;
            } else {
                auto result = body();
                connection.commit();
                return result;
            }
        } catch (const TransientError&) {
            connection.rollback();
            if (attempt == 20) throw;
        } catch (...) {
            connection.rollback();
            throw;
        }
    }
}

// Thrown from inside a transaction to run it again from the start (a compare-and-set lost).
class RetryTransaction : public TransientError {
public:
    RetryTransaction() : TransientError("a concurrent change won; running the transaction again") {}
};

template <class Body>
auto ConnectionPool::write(Body&& body) -> decltype(body(std::declval<Connection&>())) {
    using Result = decltype(body(std::declval<Connection&>()));
    if constexpr (std::is_void_v<Result>) {
        runWrite([&](Connection& connection) { body(connection); });
    } else {
        std::optional<Result> result;
        runWrite([&](Connection& connection) { result = body(connection); });
        return std::move(*result);
    }
}

} // namespace throng::server
