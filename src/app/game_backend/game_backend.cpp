/*
 * Connects the game to a backend, either at a given address or one it runs itself on the loopback
 * interface over an SQLite file. open decides which, starts the local service if needed and
 * registers the HTTP client with the world; without a service it returns a backend with no client
 * registered. The local service can later be stopped and started again on the same port.
 */
#include "app/game_backend/game_backend.h"

#include "platform/backend/device_id.h"
#include "platform/core/world.h"
#include "server/service.h"

namespace throng {

std::unique_ptr<GameBackend> GameBackend::open(World& world, const std::string& address,
                                               const std::filesystem::path& dataDir) {
    std::unique_ptr<GameBackend> backend(new GameBackend());
    BackendSettings settings;
    settings.address = address;
    if (address.empty()) {
        if (dataDir.empty()) {
            world.log.info("backend: preferences in memory and no --backend address: playing offline");
            return backend;
        }
        backend->database_ = "sqlite:" + (dataDir / databaseFileName).string();
        std::string error;
        // Port 0 lets the system choose a free one; startService stores the real port, which the
        // address below needs.
        if (!backend->startService(0, error)) {
            world.log.error("backend: " + error + "; playing offline");
            backend->database_.clear();
            return backend;
        }
        settings.address = "http://127.0.0.1:" + std::to_string(backend->port_);
    }
    // Without a data directory the id is new on each open.
    settings.deviceId = dataDir.empty() ? newDeviceId() : loadOrCreateDeviceId(dataDir, world.log);
    auto client = std::make_unique<HttpBackendClient>(world, settings);
    // Taken before the move, which hands ownership to the world and leaves client empty.
    backend->client_ = client.get();
    world.addService<BackendClient>(std::move(client));
    return backend;
}

GameBackend::~GameBackend() = default;

bool GameBackend::startService(int port, std::string& error) {
    server::Options options;
    options.database = database_;
    options.host = "127.0.0.1";
    options.port = port;
    options.threads = 2; // one player
    try {
        service_ = server::Service::start(options);
    } catch (const server::StartError& e) {
        error = std::string("the game's own service cannot start: ") + e.what();
        return false;
    }
    // Set only after a successful start, so a failed restart keeps the old port.
    port_ = service_->port();
    return true;
}

bool GameBackend::stopLocalService(std::string& error) {
    if (!runsLocalService()) {
        error = "the game runs no service of its own (it was given --backend, or keeps no files)";
        return false;
    }
    // With the service already stopped this does nothing and still succeeds.
    if (service_) service_->stop();
    service_.reset();
    return true;
}

bool GameBackend::startLocalService(std::string& error) {
    if (!runsLocalService()) {
        error = "the game runs no service of its own (it was given --backend, or keeps no files)";
        return false;
    }
    if (service_) return true;
    // Reuses the first port, because the client keeps the address it was given in open.
    return startService(port_, error);
}

} // namespace throng
