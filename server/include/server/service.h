#pragma once
// The backend service: players, statistics, the leaderboard "best" and display names over
// HTTP + JSON (docs/backend.md). The game starts it in its own process on loopback; the
// throng-server program runs it on its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace throng::server {

// Wall-clock time as the service sees it; tests pass a clock they move themselves.
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Options {
    std::string database = "sqlite:throng-backend.db"; // "sqlite:PATH" or "postgresql://…"
    std::string host = "127.0.0.1";
    int port = 0;    // 0: any free port
    int threads = 8; // request threads = database connections
    std::chrono::seconds tokenLifetime{24 * 60 * 60};
    double rateLimit = 20; // requests per second per token; 0: off
    double rateBurst = 40; // requests a token may make at once
    std::size_t maxBodyBytes = 16 * 1024;
    std::chrono::seconds readTimeout{5}; // a silent client is cut off after this
    Clock clock;                         // empty: the system clock
    // Operational messages (start, database failures); never a token, device id or password.
    std::function<void(std::string_view)> log;
};

// Thrown by Service::start with a message that says what to fix.
class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Service {
public:
    // Opens and migrates the database, binds host:port and answers requests before it returns.
    static std::unique_ptr<Service> start(const Options& options);

    virtual ~Service() = default;
    virtual int port() const = 0; // the bound port
    virtual void stop() = 0;      // stops answering and closes the database; idempotent
};

// "postgresql://user:secret@host/db" → "postgresql://user:***@host/db", for messages.
std::string redactedDatabase(std::string_view database);

} // namespace throng::server
