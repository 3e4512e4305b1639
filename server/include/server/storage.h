#pragma once
// What the service keeps: players found by their device, sessions, statistics, the leaderboard
// "best" with a count of entries per score, and unique display names. One schema and one set of
// parameterised queries for SQLite and PostgreSQL.

#include "server/database.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace throng::server {

// The seven statistics in the order of the login answer's script data.
inline constexpr std::array<const char*, 7> kStatNames = {"score", "games",      "tome",        "tomeanother",
                                                          "kills", "totalscore", "selectedchar"};
using Stats = std::array<std::int32_t, 7>;

struct Player {
    std::int64_t id = 0;
    std::optional<std::string> displayName;
    Stats stats{};
    bool created = false; // this login made the player
};

struct BoardEntry {
    std::int64_t rank = 0;
    std::int64_t playerId = 0;
    std::string userName; // empty for a player without a display name
    std::int32_t score = 0;
    std::int32_t killed = 0;
};

enum class NameChange { changed, taken };

class Storage {
public:
    // Opens the database and brings its schema to the newest version; throws DatabaseError with a
    // readable message when it cannot (also for a schema newer than this service knows).
    Storage(const std::string& database, int connections);

    static int schemaVersion(); // the version this service writes

    // Finds the player of a device, or creates one with a fresh id, and opens a session, in one
    // transaction. Hashes come in hexadecimal; times are microseconds since 1970.
    Player login(const std::string& deviceHash, const std::string& tokenHash, std::int64_t expiresAt,
                 std::int64_t now);
    // The player of a session that has not expired.
    std::optional<std::int64_t> sessionPlayer(const std::string& tokenHash, std::int64_t now);
    // Counters keep their larger value; selectedchar takes the sent one.
    void saveStats(std::int64_t playerId, const Stats& stats);
    // Keeps the better of the stored and the sent (score, killed); true when the sent one won.
    bool submitBest(std::int64_t playerId, std::int32_t score, std::int32_t killed, std::int64_t now);
    std::vector<BoardEntry> topBest(int count);
    std::optional<BoardEntry> ownBest(std::int64_t playerId);
    NameChange setDisplayName(std::int64_t playerId, const std::string& name);
    bool healthy();

private:
    void migrate();
    std::unique_ptr<ConnectionPool> pool_;
};

} // namespace throng::server
