#pragma once
// The backend client over HTTP/1.1 + JSON (docs/backend.md). One worker thread sends the
// requests in the order they were made; every answer, and every change of availability, is
// queued on the world and runs at the start of the next frame on the main thread. The session
// token stays on the worker and is never logged.
//
// Availability follows the transport: an answer of any status means reachable, a request that
// cannot connect or times out means not. A health probe runs every `probeSeconds` of unscaled
// game time, so the game hears when the service comes back.

#include "platform/backend/backend_address.h"
#include "platform/backend/backend_client.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <thread>

namespace throng {

class World;
struct HttpExchange;

struct BackendSettings {
    std::string address;       // http://127.0.0.1:PORT, or https:// for another machine
    std::string deviceId;      // see device_id.h
    double connectSeconds = 2; // to open a connection
    double answerSeconds = 5;  // to send a request and to read its answer, each
    double probeSeconds = 3;   // between health probes, unscaled game time
};

class HttpBackendClient final : public BackendClient {
public:
    // An address that cannot be used is logged once; the client then stays unavailable and
    // fails every request without sending it.
    HttpBackendClient(World& world, BackendSettings settings);
    ~HttpBackendClient() override;

    void frameStart(World& world) override;

    bool available() const override { return available_; }
    bool authenticated() const override { return authenticated_; }
    int addAvailabilityListener(AvailabilityListener listener) override;
    void removeAvailabilityListener(int id) override;

    void authenticateDevice(Callback<LoginAnswer> done) override;
    void logEvent(std::string key, EventAttributes attributes, Callback<BackendAnswer> done) override;
    void leaderboardData(std::string shortCode, int count, Callback<LeaderboardAnswer> done) override;
    void playerEntries(std::string playerId, std::vector<std::string> shortCodes,
                       Callback<PlayerEntriesAnswer> done) override;
    void changeDisplayName(std::string displayName, Callback<BackendAnswer> done) override;

    // Waits until every request made so far has been answered and its answer queued on the
    // world, or until `limit` passes; false on the limit. The headless runner calls it after
    // each frame, so answers arrive on the frame after their request, the same on every run.
    bool settle(std::chrono::milliseconds limit);

    // Requests sent so far, probes included (tests and traces).
    std::uint64_t requestsSent() const;

private:
    class Transport;
    // What a request's job hands back: whether the service answered, and what the main thread
    // does with the answer.
    struct Outcome {
        bool reached = false;
        std::function<void()> deliver;
    };
    // Runs on the worker; the transport is null when the address is not usable.
    using Job = std::function<Outcome(Transport*)>;

    void enqueue(Job job);
    void workerLoop();
    void deliverAvailability(bool reachable);
    HttpExchange exchange(Transport* transport, const char* method, const std::string& path,
                          const nlohmann::json* body, bool withToken);
    Outcome withSession(const HttpExchange& result, std::function<void()> deliver);
    Outcome simpleOutcome(const HttpExchange& result, const Callback<BackendAnswer>& done);

    World& world_;
    BackendSettings settings_;
    std::optional<BackendAddress> address_;

    // Main thread
    bool available_ = false;
    bool authenticated_ = false;
    bool probeInFlight_ = false;
    double lastProbe_ = -1e300;
    int nextListenerId_ = 1;
    std::vector<std::pair<int, AvailabilityListener>> listeners_;

    // Shared with the worker
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::uint64_t sent_ = 0;
    std::unique_ptr<Transport> transport_;
    std::thread worker_;
};

} // namespace throng
