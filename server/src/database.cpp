/*
 * Chooses a database backend from the connection string and lends its connections to callers.
 * ConnectionPool::open fills the idle list, acquire takes a connection from it or opens another,
 * and the Lease gives the connection back when it is destroyed. acquire and giveBack share idle_
 * under mutex_. runWrite wraps a job in one transaction on a leased connection.
 */
#include "server/database.h"

#include "postgres_connection.h"
#include "sqlite_connection.h"

#include <charconv>

namespace throng::server {

// A NULL cell reads as 0. The whole cell must parse, so "12a", an empty text or a value beyond 64
// bits throws, as does a row or column out of range.
std::int64_t SqlResult::integer(std::size_t row, std::size_t column) const {
    const auto& cell = rows.at(row).at(column);
    if (!cell) return 0;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
    if (error != std::errc() || end != cell->data() + cell->size())
        throw DatabaseError("expected an integer, the database gave \"" + *cell + "\"");
    return value;
}

std::unique_ptr<ConnectionPool> ConnectionPool::open(const std::string& database, int connections) {
    std::unique_ptr<ConnectionPool> pool;
    if (database.starts_with("sqlite:"))
        pool = openSqlitePool(database.substr(7));
    else if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
        pool = openPostgresPool(database);
    else
        throw DatabaseError("unknown database \"" + database + "\": give sqlite:PATH or a postgresql:// URL");
    // Open every connection now, so a wrong path or address shows at start.
    std::vector<std::unique_ptr<Connection>> opened;
    for (int i = 0; i < connections; ++i)
        opened.push_back(pool->connect());
    for (auto& connection : opened)
        pool->giveBack(std::move(connection));
    return pool;
}

ConnectionPool::Lease ConnectionPool::acquire() {
    {
        // The lock ends with this block, so a slow connect() below does not hold up other threads.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, connect()); // more threads than connections opened at start
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

void ConnectionPool::runWrite(const std::function<void(Connection&)>& job) {
    auto lease = acquire();
    transaction(*lease, true, [&] { job(*lease); });
}

ConnectionPool::Lease::~Lease() {
    if (connection_) pool_->giveBack(std::move(connection_));
}

} // namespace throng::server
