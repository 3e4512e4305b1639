#pragma once
// The game-backend client as behaviours see it: an availability flag and event, an
// authenticated flag, and requests whose answers arrive through their callbacks on the main
// thread, at the start of a frame. A world without a client has no backend: behaviours read that
// as "not reachable".

#include "platform/core/service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace throng {

class World;

// What every answer carries: whether the request failed, and the error document as JSON text
// ("{}" when there is none). A request that never reached the service fails the same way, with
// a document that says why.
struct BackendAnswer {
    bool hasErrors = false;
    std::string errors = "{}";
};

struct LoginAnswer : BackendAnswer {
    std::optional<std::string> userId;      // absent in most failed answers
    std::optional<std::string> displayName; // absent for a player who never chose one
    bool newPlayer = false;
    std::map<std::string, std::int32_t> scriptData; // the statistics the service keeps
};

struct LeaderboardEntry {
    std::int64_t rank = 0;
    std::string userName;
    std::map<std::string, std::string> fields; // named data fields in their text form
};

struct LeaderboardAnswer : BackendAnswer {
    std::vector<LeaderboardEntry> entries; // in the service's order
};

// One player's entries, as the service's JSON text: {"best": [{"rank": 3, ...}], ...}.
struct PlayerEntriesAnswer : BackendAnswer {
    std::string json;
};

// Named int32 attributes, in the order they are sent.
using EventAttributes = std::vector<std::pair<std::string, std::int32_t>>;

class BackendClient : public Service {
public:
    template <class A>
    using Callback = std::function<void(const A&)>;
    using AvailabilityListener = std::function<void(bool available)>;

    // Whether the service answered the latest request or probe.
    virtual bool available() const = 0;
    // Whether a login has succeeded and its session is held.
    virtual bool authenticated() const = 0;

    // Listeners hear each change of availability; the id removes them again.
    virtual int addAvailabilityListener(AvailabilityListener listener) = 0;
    virtual void removeAvailabilityListener(int id) = 0;

    // Logs this device in: finds or makes the player that belongs to it.
    virtual void authenticateDevice(Callback<LoginAnswer> done) = 0;
    virtual void logEvent(std::string key, EventAttributes attributes, Callback<BackendAnswer> done) = 0;
    // Up to `count` entries of a leaderboard from the top.
    virtual void leaderboardData(std::string shortCode, int count, Callback<LeaderboardAnswer> done) = 0;
    virtual void playerEntries(std::string playerId, std::vector<std::string> shortCodes,
                               Callback<PlayerEntriesAnswer> done) = 0;
    virtual void changeDisplayName(std::string displayName, Callback<BackendAnswer> done) = 0;
};

// The world's client, or nullptr when the world has none.
BackendClient* backendOf(const World& world);

} // namespace throng
