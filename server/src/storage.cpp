/*
 * Keeps players, their login sessions and a leaderboard of best results in an SQL database reached
 * through a connection pool. Construction opens the pool and brings the schema up to date, so the
 * queries below can rely on its tables. Changes run inside pool_->write, whose callback throws
 * RetryTransaction when a concurrent change got in its way; lookups borrow a connection and run
 * one statement. The leaderboard spans three tables, one with a row per player and two with
 * counts, and submitBest must change them in the same transaction, because ownBest computes ranks
 * from all three.
 */
#include "server/storage.h"

#include "crypto.h"

namespace throng::server {
namespace {

// Schema versions, oldest first; a database at version N runs the scripts after the Nth.
// Names are compared byte for byte, so the unique index alone decides a clash.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE players (
    id BIGINT PRIMARY KEY,
    device_hash TEXT NOT NULL UNIQUE,
    display_name TEXT UNIQUE,
    created_at BIGINT NOT NULL,
    score INTEGER NOT NULL DEFAULT 0,
    games INTEGER NOT NULL DEFAULT 0,
    tome INTEGER NOT NULL DEFAULT 0,
    tomeanother INTEGER NOT NULL DEFAULT 0,
    kills INTEGER NOT NULL DEFAULT 0,
    totalscore INTEGER NOT NULL DEFAULT 0,
    selectedchar INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    player_id BIGINT NOT NULL REFERENCES players (id),
    expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_player ON sessions (player_id, expires_at);
CREATE TABLE board_best (
    player_id BIGINT PRIMARY KEY REFERENCES players (id),
    score INTEGER NOT NULL,
    killed INTEGER NOT NULL,
    achieved_at BIGINT NOT NULL
);
CREATE INDEX board_best_order ON board_best (score DESC, killed DESC, achieved_at, player_id);
CREATE TABLE board_best_scores (
    score INTEGER PRIMARY KEY,
    entries BIGINT NOT NULL
);
CREATE TABLE board_best_pairs (
    score INTEGER NOT NULL,
    killed INTEGER NOT NULL,
    entries BIGINT NOT NULL,
    PRIMARY KEY (score, killed)
);
)sql",
};
// The version equals the number of scripts, so appending one raises it. Editing an existing script
// has no effect on databases already past it, since migrate never runs it there again.
constexpr int kVersions = static_cast<int>(std::size(kMigrations));

constexpr const char* kVersionTable = "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
// Each migration adds a row instead of updating one, so the highest is the current version. MAX
// over an empty table still returns one row, which gives migrate a row 0 to read on a new
// database.
constexpr const char* kReadVersion = "SELECT MAX(version) FROM schema_version";
constexpr const char* kWriteVersion = "INSERT INTO schema_version (version) VALUES ($1)";

// The conflict clause covers both the id and the device hash. RETURNING yields a row only for a
// real insert, which is how login tells a new player from a known one.
constexpr const char* kCreatePlayer = "INSERT INTO players (id, device_hash, created_at) VALUES ($1, $2, $3) "
                                      "ON CONFLICT DO NOTHING RETURNING id";
// The column order is a contract with login: the statistics start at column 2, with score going to
// stats[0], and follow the order that kSaveStats expects for its parameters.
constexpr const char* kPlayerByDevice =
    "SELECT id, display_name, score, games, tome, tomeanother, kills, totalscore, selectedchar "
    "FROM players WHERE device_hash = $1";
// A session ends at the very moment of expires_at: with the value 100 it is found at 99, while at
// 100 kSessionPlayer no longer matches it and this statement deletes it.
constexpr const char* kDropExpiredSessions = "DELETE FROM sessions WHERE player_id = $1 AND expires_at <= $2";
constexpr const char* kCreateSession =
    "INSERT INTO sessions (token_hash, player_id, expires_at) VALUES ($1, $2, $3)";
constexpr const char* kSessionPlayer =
    "SELECT player_id FROM sessions WHERE token_hash = $1 AND expires_at > $2";

// Statistics only grow, so a late or repeated save cannot undo progress: with 40 kills stored, a
// save of 35 leaves 40. The selected character is a choice, not a total, and is simply
// overwritten.
constexpr const char* kSaveStats = "UPDATE players SET "
                                   "score = CASE WHEN $2 > score THEN $2 ELSE score END, "
                                   "games = CASE WHEN $3 > games THEN $3 ELSE games END, "
                                   "tome = CASE WHEN $4 > tome THEN $4 ELSE tome END, "
                                   "tomeanother = CASE WHEN $5 > tomeanother THEN $5 ELSE tomeanother END, "
                                   "kills = CASE WHEN $6 > kills THEN $6 ELSE kills END, "
                                   "totalscore = CASE WHEN $7 > totalscore THEN $7 ELSE totalscore END, "
                                   "selectedchar = $8 "
                                   "WHERE id = $1";

constexpr const char* kBestOf = "SELECT score, killed FROM board_best WHERE player_id = $1";
constexpr const char* kInsertBest =
    "INSERT INTO board_best (player_id, score, killed, achieved_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT DO NOTHING";
// Compare-and-set: changes the entry only if nobody changed it since it was read.
constexpr const char* kReplaceBest = "UPDATE board_best SET score = $2, killed = $3, achieved_at = $4 "
                                     "WHERE player_id = $1 AND score = $5 AND killed = $6";
// The first entry with a score creates its row at 1, later ones add to the stored count.
// Uncounting leaves a row behind even at 0, which adds nothing to the sums in kOwnBest.
constexpr const char* kCountScore =
    "INSERT INTO board_best_scores (score, entries) VALUES ($1, 1) "
    "ON CONFLICT (score) DO UPDATE SET entries = board_best_scores.entries + 1";
constexpr const char* kUncountScore = "UPDATE board_best_scores SET entries = entries - 1 WHERE score = $1";
constexpr const char* kCountPair =
    "INSERT INTO board_best_pairs (score, killed, entries) VALUES ($1, $2, 1) "
    "ON CONFLICT (score, killed) DO UPDATE SET entries = board_best_pairs.entries + 1";
constexpr const char* kUncountPair =
    "UPDATE board_best_pairs SET entries = entries - 1 WHERE score = $1 AND killed = $2";

// The player id as last key makes the order total, so equal results made at the same time still
// get a fixed place. kOwnBest must break ties the same way, or a player's own rank would differ
// from the list.
constexpr const char* kTopBest = "SELECT b.player_id, COALESCE(p.display_name, ''), b.score, b.killed "
                                 "FROM board_best b JOIN players p ON p.id = b.player_id "
                                 "ORDER BY b.score DESC, b.killed DESC, b.achieved_at, b.player_id LIMIT $1";
// The rank from the per-score and per-pair counts, so it costs the same at any board size: the
// entries with a higher score, those with the same score and more kills, and the ties that
// came earlier.
constexpr const char* kOwnBest =
    "SELECT b.score, b.killed, COALESCE(p.display_name, ''), 1 "
    "+ CAST(COALESCE((SELECT SUM(s.entries) FROM board_best_scores s "
    "                 WHERE s.score > b.score), 0) AS BIGINT) "
    "+ CAST(COALESCE((SELECT SUM(k.entries) FROM board_best_pairs k "
    "                 WHERE k.score = b.score AND k.killed > b.killed), 0) AS BIGINT) "
    "+ (SELECT COUNT(*) FROM board_best t WHERE t.score = b.score AND t.killed = b.killed "
    "   AND (t.achieved_at, t.player_id) < (b.achieved_at, b.player_id)) "
    "FROM board_best b JOIN players p ON p.id = b.player_id WHERE b.player_id = $1";

constexpr const char* kSetName = "UPDATE players SET display_name = $2 WHERE id = $1";

// Loses nothing for the columns it is used on, since saveStats and submitBest take 32-bit values.
std::int32_t narrow(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

} // namespace

Storage::Storage(const std::string& database, int connections)
    : pool_(ConnectionPool::open(database, connections)) {
    migrate();
}

int Storage::schemaVersion() {
    return kVersions;
}

void Storage::migrate() {
    auto db = pool_->acquire();
    transaction(*db, true, [&] {
        // The lock comes before the version is read; otherwise two servers starting together could
        // both see the same version and run the same script.
        db->lockSchema();
        db->execute(kVersionTable);
        int version = static_cast<int>(db->run(kReadVersion).integer(0, 0));
        if (version > kVersions)
            throw DatabaseError("the database has schema version " + std::to_string(version) +
                                ", newer than this throng-server knows (" + std::to_string(kVersions) +
                                "); run a newer throng-server");
        // The version doubles as the index of the next script: a database at 0 runs kMigrations[0]
        // and records 1. One that is already current skips the loop.
        for (int v = version; v < kVersions; ++v) {
            db->execute(kMigrations[v]);
            db->run(kWriteVersion, {std::int64_t{v + 1}});
        }
    });
}

Player Storage::login(const std::string& deviceHash, const std::string& tokenHash, std::int64_t expiresAt,
                      std::int64_t now) {
    // The player is built and its id drawn inside the callback, so a retry starts from a clean
    // state with a new id.
    return pool_->write([&](Connection& db) {
        Player player;
        // No row here means a conflict on either key. The lookup by device settles which: it finds
        // the player if the device is known, and nothing if only the id clashed.
        player.created = !db.run(kCreatePlayer, {randomPlayerId(), deviceHash, now}).empty();
        SqlResult found = db.run(kPlayerByDevice, {deviceHash});
        // An id that another device already holds: draw again.
        if (found.empty()) throw RetryTransaction();
        player.id = found.integer(0, 0);
        player.displayName = found.text(0, 1);
        for (std::size_t i = 0; i < player.stats.size(); ++i)
            player.stats[i] = narrow(found.integer(0, i + 2));
        // Only this player's expired sessions go; those still running stay valid beside the new
        // one.
        db.run(kDropExpiredSessions, {player.id, now});
        db.run(kCreateSession, {tokenHash, player.id, expiresAt});
        return player;
    });
}

// An unknown token and an expired one give the same empty answer.
std::optional<std::int64_t> Storage::sessionPlayer(const std::string& tokenHash, std::int64_t now) {
    auto db = pool_->acquire();
    SqlResult found = db->run(kSessionPlayer, {tokenHash, now});
    if (found.empty()) return std::nullopt;
    return found.integer(0, 0);
}

void Storage::saveStats(std::int64_t playerId, const Stats& stats) {
    std::vector<SqlValue> params{playerId};
    // The values follow the player id in array order, so stats[0] becomes $2, the score.
    for (std::int32_t value : stats)
        params.emplace_back(std::int64_t{value});
    pool_->write([&](Connection& db) { db.run(kSaveStats, params); });
}

bool Storage::submitBest(std::int64_t playerId, std::int32_t score, std::int32_t killed, std::int64_t now) {
    return pool_->write([&](Connection& db) {
        SqlResult old = db.run(kBestOf, {playerId});
        std::int64_t s = score, k = killed;
        if (old.empty()) {
            // No affected row means another submission created the entry after the read above; the
            // retry then compares against it.
            if (db.run(kInsertBest, {playerId, s, k, now}).affected == 0) throw RetryTransaction();
            db.run(kCountScore, {s});
            db.run(kCountPair, {s, k});
            return true;
        }
        std::int64_t oldScore = old.integer(0, 0), oldKilled = old.integer(0, 1);
        // More points win, and kills decide between equal scores. Against a stored 50 with 7
        // kills, 49 with 99 is refused and 50 with 8 accepted. An exact repeat is refused too,
        // which keeps the earlier time and with it the better place among ties.
        if (s < oldScore || (s == oldScore && k <= oldKilled)) return false;
        if (db.run(kReplaceBest, {playerId, s, k, now, oldScore, oldKilled}).affected == 0)
            throw RetryTransaction();
        // Counts change in ascending key order (the old pair is always below the new one), so
        // concurrent submissions never wait on each other in a cycle.
        if (oldScore != s) {
            // When only the kills improved, the entry stays under the same score and this count is
            // already right.
            db.run(kUncountScore, {oldScore});
            db.run(kCountScore, {s});
        }
        // Going from 50 with 7 kills to 60 with 2 takes one from score 50 and from the pair (50,
        // 7), and adds one to score 60 and to the pair (60, 2).
        db.run(kUncountPair, {oldScore, oldKilled});
        db.run(kCountPair, {s, k});
        return true;
    });
}

std::vector<BoardEntry> Storage::topBest(int count) {
    auto db = pool_->acquire();
    SqlResult rows = db->run(kTopBest, {std::int64_t{count}});
    std::vector<BoardEntry> entries;
    entries.reserve(rows.rows.size());
    // The rank is the row's position plus one, which holds because the query starts at the top of
    // the board.
    for (std::size_t r = 0; r < rows.rows.size(); ++r)
        entries.push_back({static_cast<std::int64_t>(r) + 1, rows.integer(r, 0), rows.text(r, 1).value_or(""),
                           narrow(rows.integer(r, 2)), narrow(rows.integer(r, 3))});
    return entries;
}

// Empty if the player has no entry. The rank is 1 plus everyone ahead: behind one entry of 60
// points, one of 50 with 9 kills and an earlier 50 with 7, a result of 50 with 7 ranks 1 + 1 + 1 +
// 1 = 4.
std::optional<BoardEntry> Storage::ownBest(std::int64_t playerId) {
    auto db = pool_->acquire();
    SqlResult row = db->run(kOwnBest, {playerId});
    if (row.empty()) return std::nullopt;
    return BoardEntry{row.integer(0, 3), playerId, row.text(0, 2).value_or(""), narrow(row.integer(0, 0)),
                      narrow(row.integer(0, 1))};
}

NameChange Storage::setDisplayName(std::int64_t playerId, const std::string& name) {
    // There is no lookup beforehand, as another player could take the name between the check and
    // the update. Just the uniqueness clash becomes an answer; other database errors reach the
    // caller.
    try {
        pool_->write([&](Connection& db) { db.run(kSetName, {playerId, name}); });
        return NameChange::changed;
    } catch (const UniqueViolation&) {
        return NameChange::taken;
    }
}

bool Storage::healthy() {
    return pool_->acquire()->healthy();
}

} // namespace throng::server
