// PostgreSQL connections through libpq: statements prepared once per connection, values sent as
// text parameters, results read in text form. Several services may share one database.

#include "postgres_connection.h"

#include <cstring>
#include <libpq-fe.h>
#include <map>

namespace throng::server {
namespace {

// Owns one PGresult and clears it when the scope ends, also when check() throws. Copying is
// deleted because two owners would clear the same result twice.
class PgResult {
public:
    explicit PgResult(PGresult* result) : result_(result) {}
    ~PgResult() { PQclear(result_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return result_; }

private:
    PGresult* result_;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The text is copied before PQfinish, which frees the connection along with its error
            // message. The destructor does not run for a constructor that throws, so the
            // connection has to be closed here.
            std::string message = std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(conn_);
            PQfinish(conn_);
            throw DatabaseError(trimmed(message));
        }
        PgResult quiet(PQexec(conn_, "SET client_min_messages = warning"));
    }

    ~PostgresConnection() override { PQfinish(conn_); }

    // The flag for writes is ignored: reads and writes start with the same BEGIN. A lost
    // connection is replaced first, while no transaction depends on it.
    void begin(bool) override {
        if (PQstatus(conn_) != CONNECTION_OK) reconnect();
        command("BEGIN");
    }
    void commit() override { command("COMMIT"); }
    void rollback() override {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) command("ROLLBACK");
    }
    // The lock lasts until the transaction ends, so this belongs after begin(). Services sharing a
    // database must use the same number, or they would not wait for each other.
    void lockSchema() override { command("SELECT pg_advisory_xact_lock(7461626)"); }

    SqlResult run(const char* sql, const std::vector<SqlValue>& params) override {
        if (PQstatus(conn_) != CONNECTION_OK) reconnect();
        const std::string& name = prepared(sql, static_cast<int>(params.size()));
        // Both vectors get their final size here because values points into texts. Growing texts
        // later could move its strings and leave those pointers dangling.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (auto* number = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (auto* text = std::get_if<std::string>(&params[i])) {
                values[i] = text->c_str();
            } else {
                // libpq takes a null pointer as SQL NULL; an empty string stays an empty text.
                values[i] = nullptr;
            }
        }
        PgResult result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(),
                                       nullptr, nullptr, 0));
        check(result.get(), "running a statement");
        SqlResult out;
        int rows = PQntuples(result.get());
        int columns = PQnfields(result.get());
        out.rows.resize(rows);
        for (int r = 0; r < rows; ++r) {
            out.rows[r].reserve(columns);
            for (int c = 0; c < columns; ++c) {
                // NULL becomes a cell without a value, which keeps it apart from an empty text.
                // PQgetvalue alone returns an empty string for both.
                if (PQgetisnull(result.get(), r, c))
                    out.rows[r].emplace_back();
                else
                    out.rows[r].emplace_back(
                        std::string(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c)));
            }
        }
        // libpq gives the count as text, "3" for an UPDATE of three rows, and an empty string for
        // commands without a count, on which stoll would throw.
        const char* affected = PQcmdTuples(result.get());
        out.affected = affected && *affected ? std::stoll(affected) : 0;
        return out;
    }

    // PQstatus tells only the last known state, so a real query follows to find a connection that
    // died unnoticed. A failed reconnect answers false instead of throwing.
    bool healthy() override {
        if (PQstatus(conn_) != CONNECTION_OK) {
            try {
                reconnect();
            } catch (const DatabaseError&) {
                return false;
            }
        }
        PgResult result(PQexec(conn_, "SELECT 1"));
        return PQresultStatus(result.get()) == PGRES_TUPLES_OK;
    }

private:
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    void reconnect() {
        PQreset(conn_);
        statements_.clear(); // a new session knows no prepared statements
        if (PQstatus(conn_) != CONNECTION_OK)
            throw DatabaseError(
                trimmed(std::string("lost the PostgreSQL connection: ") + PQerrorMessage(conn_)));
    }

    // Turns a failed result into the exception type callers act on: 23505 is a unique violation,
    // and the three states below are failures that a repeated transaction may get past. A failure
    // found by libpq itself may carry no state and ends as a plain DatabaseError.
    void check(PGresult* result, std::string_view what) {
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        std::string message = trimmed(std::string(what) + ": " + PQresultErrorMessage(result));
        if (state && std::strcmp(state, "23505") == 0) throw UniqueViolation(message);
        // serialization_failure, deadlock_detected, lock_not_available
        if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0 ||
                      std::strcmp(state, "55P03") == 0))
            throw TransientError(message);
        throw DatabaseError(message);
    }

    // PQexec accepts several statements separated by semicolons, which a prepared statement cannot
    // hold.
    void execute(const char* script) override { command(script); }

    void command(const char* sql) {
        PgResult result(PQexec(conn_, sql));
        check(result.get(), sql);
    }

    // Prepares a query on first use and returns its name on this connection. The lookup compares
    // addresses, not text, so callers must pass queries that stay unchanged at one address, such
    // as string literals. Names run s1, s2 and so on; they stay unique because entries are removed
    // only all together, in reconnect(). A failed prepare is not remembered.
    const std::string& prepared(const char* sql, int parameters) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        std::string name = "s" + std::to_string(statements_.size() + 1);
        PgResult result(PQprepare(conn_, name.c_str(), sql, parameters, nullptr));
        check(result.get(), "preparing a statement");
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    PGconn* conn_;
    std::map<const char*, std::string> statements_; // keyed by the query's address
};

class PostgresPool final : public ConnectionPool {
public:
    // The string is kept because acquire() may ask for further connections long after the start.
    explicit PostgresPool(std::string conninfo) : conninfo_(std::move(conninfo)) {}

protected:
    std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(conninfo_); }

private:
    std::string conninfo_;
};

} // namespace

std::unique_ptr<ConnectionPool> openPostgresPool(const std::string& conninfo) {
    return std::make_unique<PostgresPool>(conninfo);
}

} // namespace throng::server
