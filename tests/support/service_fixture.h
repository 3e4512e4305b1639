#pragma once
// A real service on 127.0.0.1 (any free port) over a fresh database, SQLite or PostgreSQL, with
// a clock the test moves itself, and a small HTTP client to talk to it.

#include "server/service.h"

#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace throng::server::testing {

using nlohmann::json;

struct Reply {
    int status = 0; // 0: no answer at all
    json body;      // null when the body is not JSON
    std::string text;
    httplib::Headers headers;
};

// A fresh, empty database of one kind; PostgreSQL gets a schema of its own, dropped afterwards.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& kind); // "sqlite" or "postgresql"
    ~ScratchDatabase();
    const std::string& url() const { return url_; }
    // The PostgreSQL cluster to test against, from $THRONG_TEST_POSTGRES_URL; empty when unset.
    static std::string postgresCluster();

private:
    std::string url_;
    std::string sqliteFile_;
    std::string schema_;
};

// Talks to one service; each call opens its own connection, so threads may share nothing.
class Caller {
public:
    explicit Caller(int port) : port_(port) {}
    Reply get(const std::string& path, const std::string& token = "") const;
    Reply post(const std::string& path, const json& body, const std::string& token = "") const;
    Reply put(const std::string& path, const json& body, const std::string& token = "") const;
    Reply send(const std::string& method, const std::string& path, const std::string& body,
               const std::string& token) const;

    // Logs a device in and checks that it worked.
    json login(const std::string& deviceId) const;
    int saveVals(const std::string& token, const json& attributes) const;
    int submitScore(const std::string& token, int score, int killed) const;
    int rename(const std::string& token, const std::string& name) const;
    json board(const std::string& token) const;                            // the entries of "best"
    json own(const std::string& token, const std::string& playerId) const; // the list of "best"

private:
    int port_;
};

// A device id of the form the game makes (32 hexadecimal digits), distinct per seed.
std::string deviceId(int seed);

class ServiceTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the service (again) over the same database with changed options.
    void restart(Options options);
    Options defaults() const;
    void advanceClock(std::chrono::microseconds step) { clock_ += step.count(); }

    const Caller& caller() const { return *caller_; }
    Service& service() { return *service_; }

    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<Caller> caller_;
    std::shared_ptr<std::atomic<std::int64_t>> clockMicros_ =
        std::make_shared<std::atomic<std::int64_t>>(1'767'225'600'000'000); // 2026-01-01
    std::atomic<std::int64_t>& clock_ = *clockMicros_;
};

// Runs each suite once per database kind.
#define THRONG_SERVER_SUITE(Suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::Values("sqlite", "postgresql"),                    \
                             [](const auto& test) { return test.param; })

} // namespace throng::server::testing
