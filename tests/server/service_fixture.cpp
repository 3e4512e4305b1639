/*
 * Gives the server suites a throwaway database, a service running on it and an HTTP client that
 * talks to that service. SetUp creates the database and restart() starts a service on its URL,
 * then points a new Caller at the port the service got. Requests go out on a fresh connection and
 * come back as a Reply, which the shorter helpers reduce to a status or a piece of JSON. The
 * database outlives a restart, so a test can check what was kept, and TearDown stops the service
 * before it removes the database.
 */
#include "support/service_fixture.h"

#include "server/database.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace throng::server::testing {
namespace {

// Process id and random number together keep parallel test processes, and several databases in one
// process, apart. The result has only digits and an underscore, so it fits a file name and an
// unquoted schema name.
std::string uniqueSuffix() {
    std::random_device random;
    return std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000000u);
}

// Makes connections opened with this URL work inside the given schema. The %3D is an escaped
// equals sign, needed because the setting sits inside the value of the options parameter.
std::string withSearchPath(const std::string& url, const std::string& schema) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

httplib::Client connect(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
}

Reply replyOf(const httplib::Result& result) {
    Reply reply;
    // Without an answer, the Reply goes back as it was constructed.
    if (!result) return reply;
    reply.status = result->status;
    reply.text = result->body;
    reply.headers = result->headers;
    // The last argument turns parse exceptions off; a body that is not JSON becomes null, while
    // text keeps it as received.
    reply.body = json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

httplib::Headers headersFor(const std::string& token) {
    // An empty token sends no Authorization header, which is how tests make anonymous calls.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

} // namespace

std::string ScratchDatabase::postgresCluster() {
    const char* url = std::getenv("THRONG_TEST_POSTGRES_URL");
    return url ? url : "";
}

ScratchDatabase::ScratchDatabase(const std::string& kind) {
    if (kind == "sqlite") {
        // Only the file name is chosen here; nothing is created on disk yet.
        sqliteFile_ =
            (std::filesystem::temp_directory_path() / ("throng-server-test-" + uniqueSuffix() + ".db"))
                .string();
        url_ = "sqlite:" + sqliteFile_;
        return;
    }
    schema_ = "test_" + uniqueSuffix();
    // The schema does not exist yet, so this connection uses the plain cluster URL; only url_
    // carries the search path.
    auto pool = ConnectionPool::open(postgresCluster(), 1);
    pool->acquire()->execute(("CREATE SCHEMA " + schema_).c_str());
    url_ = withSearchPath(postgresCluster(), schema_);
}

ScratchDatabase::~ScratchDatabase() {
    if (!sqliteFile_.empty()) {
        // SQLite may leave a write-ahead log and a shared-memory file beside the database.
        // Removing one that does not exist merely returns an error, which is ignored.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((sqliteFile_ + suffix).c_str());
        return;
    }
    // An exception that leaves a destructor ends the whole test program, so a database error is
    // turned into a failure of the current test.
    try {
        auto pool = ConnectionPool::open(postgresCluster(), 1);
        pool->acquire()->execute(("DROP SCHEMA " + schema_ + " CASCADE").c_str());
    } catch (const DatabaseError& error) {
        ADD_FAILURE() << "could not drop the test schema " << schema_ << ": " << error.what();
    }
}

Reply Caller::get(const std::string& path, const std::string& token) const {
    auto client = connect(port_);
    return replyOf(client.Get(path, headersFor(token)));
}

Reply Caller::post(const std::string& path, const json& body, const std::string& token) const {
    return send("POST", path, body.dump(), token);
}

Reply Caller::put(const std::string& path, const json& body, const std::string& token) const {
    return send("PUT", path, body.dump(), token);
}

// Takes the body as raw text, so a test can also send something that is not valid JSON. Any method
// other than PUT goes out as POST.
Reply Caller::send(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& token) const {
    auto client = connect(port_);
    if (method == "PUT") return replyOf(client.Put(path, headersFor(token), body, "application/json"));
    return replyOf(client.Post(path, headersFor(token), body, "application/json"));
}

json Caller::login(const std::string& id) const {
    Reply reply = post("/v1/login", {{"deviceId", id}});
    // The ASSERT macros work only in functions returning void, so a failed login is recorded and
    // the caller goes on with whatever body came back.
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.body;
}

int Caller::saveVals(const std::string& token, const json& attributes) const {
    return post("/v1/events", {{"key", "SAVE_VALS"}, {"attributes", attributes}}, token).status;
}

int Caller::submitScore(const std::string& token, int score, int killed) const {
    return post("/v1/events",
                {{"key", "SUMBIT_SCORE"}, {"attributes", {{"SCORE", score}, {"KILLED", killed}}}}, token)
        .status;
}

int Caller::rename(const std::string& token, const std::string& name) const {
    return put("/v1/me/displayName", {{"displayName", name}}, token).status;
}

json Caller::board(const std::string& token) const {
    Reply reply = get("/v1/leaderboards/best?count=100", token);
    EXPECT_EQ(reply.status, 200) << reply.text;
    // An error body need not be an object, and indexing an array by name would throw; such a reply
    // yields null instead.
    return reply.body.is_object() ? reply.body["entries"] : json();
}

json Caller::own(const std::string& token, const std::string& playerId) const {
    Reply reply = get("/v1/players/" + playerId + "/entries?codes=best", token);
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.body.is_object() ? reply.body["best"] : json();
}

std::string deviceId(int seed) {
    char text[40];
    // Builds 32 hex digits that depend only on the seed, so a test can log the same device in
    // again. Seed 70 gives 6e670046 as the second word, 0008755a (70 * 7919) as the third and
    // deadbea9 as the last.
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", 0x7468726fu, 0x6e670000u + seed, seed * 7919u,
                  0xdeadbeefu ^ seed);
    return text;
}

Options ServiceTest::defaults() const {
    Options options;
    options.database = database_->url();
    options.port = 0;
    options.threads = 8;
    options.rateLimit = 0; // suites that test the limit turn it on
    // The lambda holds its own copy of the pointer and loads the value on each call, so a test can
    // move the time of a running service.
    auto micros = clockMicros_;
    options.clock = [micros] {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(micros->load()));
    };
    return options;
}

void ServiceTest::SetUp() {
    // The skip returns before anything is created. TearDown still runs then, and resets pointers
    // that are empty.
    if (GetParam() == "postgresql" && ScratchDatabase::postgresCluster().empty())
        GTEST_SKIP() << "no PostgreSQL cluster: set THRONG_TEST_POSTGRES_URL (scripts/test starts "
                        "one and sets it) to run the PostgreSQL cases";
    database_ = std::make_unique<ScratchDatabase>(GetParam());
    restart(defaults());
}

void ServiceTest::restart(Options options) {
    // The old service has to go first so that two never share the database. The new one may get
    // another port, hence the new Caller.
    service_.reset();
    service_ = Service::start(options);
    caller_ = std::make_unique<Caller>(service_->port());
}

void ServiceTest::TearDown() {
    service_.reset();
    database_.reset();
}

} // namespace throng::server::testing
