#pragma once
// The world's backend client, for both front ends: the service at the configured address, or,
// without one, the service run inside this process on 127.0.0.1 with its SQLite file beside the
// preferences, so the leaderboard works on one machine out of the box.

#include "platform/backend/http_backend.h"

#include <filesystem>
#include <memory>
#include <string>

namespace throng {

namespace server {
class Service;
}

class GameBackend {
public:
    static constexpr const char* databaseFileName = "backend.sqlite3";

    // Adds the client to the world. `dataDir` holds the preferences (empty: they are kept in
    // memory, and the game then has no service of its own; it plays offline unless given an
    // address). Problems are logged on the world and leave the game offline, never stopped.
    static std::unique_ptr<GameBackend> open(World& world, const std::string& address,
                                             const std::filesystem::path& dataDir);
    // Outlives the world's client: the process ends the game first, then the service.
    ~GameBackend();

    HttpBackendClient* client() const { return client_; }
    bool runsLocalService() const { return !database_.empty(); }

    // The service inside this process going away and coming back on the same port and file,
    // as a crashed or restarted service would (scripted runs use it). False with a reason.
    bool stopLocalService(std::string& error);
    bool startLocalService(std::string& error);

private:
    GameBackend() = default;
    bool startService(int port, std::string& error);

    std::string database_; // "sqlite:PATH" of the service inside this process; empty when none
    int port_ = 0;
    std::unique_ptr<server::Service> service_;
    HttpBackendClient* client_ = nullptr;
};

} // namespace throng
