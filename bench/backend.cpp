// Load figures of throng-server on loopback: device logins, events and leaderboard reads a
// second with the service pinned to one core, and the own-entry latency on boards of 10,000 and
// 1,000,000 entries. Prints figures; asserts nothing. scripts/bench-backend runs it for SQLite and
// for a scratch PostgreSQL cluster.
//   bench_backend --db sqlite:PATH | postgresql://… [--seconds S] [--clients N] [--core C]
//                 [--entries 10000,1000000]

#include "server/database.h"
#include "server/storage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Holds the command line's choices. The seconds apply to each figure, not to the whole run: run()
// takes three figures and then three more per board size, so the defaults measure for 9 x 5 = 45
// s, plus the time for seeding.
struct Settings {
    std::string database;
    double seconds = 5;
    int clients = 8;
    int core = 0;
    std::vector<long> entries = {10000, 1000000};
};

// throng-server as a child process on one core, with any free port.
class ServerProcess {
public:
    // Forks the server and returns only once it has printed its port, so a caller can connect
    // straight away. Throws when the pipe cannot be made or the server's stderr ends before that
    // message.
    ServerProcess(const std::string& database, int core) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            // The affinity survives execl and is inherited by new threads, so setting it here,
            // before the exec, confines the server's threads to this one core.
            sched_setaffinity(0, sizeof set, &set);
            prctl(PR_SET_PDEATHSIG, SIGTERM); // no server outlives a bench that failed
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            // Port 0 lets the system choose a free port, so the number actually taken has to be
            // read back from the server's stderr.
            execl(THRONG_SERVER_EXE, THRONG_SERVER_EXE, "--db", database.c_str(), "--listen", "127.0.0.1:0",
                  "--threads", "16", "--rate-limit", "0", nullptr);
            // Reached only when execl fails. _exit skips the parent's exit handlers and the stdio
            // buffers copied by fork; the exit also closes the pipe, which ends the parent's read
            // loop.
            _exit(127);
        }
        // The parent must give up its copy of the write end. While it stays open, read never
        // reports end of file, and a server that died early would leave the loop below waiting
        // forever.
        close(fds[1]);
        std::string output;
        char buffer[512];
        std::smatch match;
        static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        // The text is gathered over as many reads as it takes, and the same text goes into the
        // exception to show what the server said before it stopped.
        while (!std::regex_search(output, match, listening)) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("throng-server did not start: " + output);
            output.append(buffer, static_cast<std::size_t>(n));
        }
        // The match holds iterators into output, so the port has to be taken before output changes
        // again.
        port_ = std::stoi(match[1]);
        // The read end stays open for the server's lifetime, because a process that writes to a
        // pipe without a reader gets SIGPIPE.
        stderr_ = fds[0];
    }
    // Waits for the server after asking it to stop, so it has gone and been reaped before its pipe
    // is closed and run() returns.
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(stderr_);
    }
    int port() const { return port_; }

private:
    // A failed fork leaves -1 here, which kill would take as every process it may signal. The
    // constructor then reads end of file and throws, and the destructor does not run for an object
    // that was never completed.
    pid_t pid_ = -1;
    int stderr_ = -1;
    int port_ = 0;
};

// One connection is kept open across requests, so the latencies are not dominated by connecting,
// and TCP_NODELAY keeps small requests from being held back. A request unanswered for 10 s comes
// back as an empty result, which the callers count as an error.
httplib::Client client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_tcp_nodelay(true);
    c.set_keep_alive(true);
    c.set_read_timeout(std::chrono::seconds(10));
    return c;
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

// Gives 32 characters, 5 letters and 27 zero-padded digits, so every id has the same length: 7
// becomes "bench", 26 zeros and "7". The buffer has room for that and the terminator.
std::string deviceId(std::uint64_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "bench%027llu", static_cast<unsigned long long>(n));
    return text;
}

// Throws instead of returning an empty token. Clients call it while preparing, where measure()
// catches the exception and counts that client as an error.
std::string login(httplib::Client& c, const std::string& device, std::string* playerId = nullptr) {
    auto result = c.Post("/v1/login", json({{"deviceId", device}}).dump(), "application/json");
    if (!result || result->status != 200) throw std::runtime_error("a login failed");
    json body = json::parse(result->body);
    if (playerId) *playerId = body["playerId"];
    return body["token"];
}

// One request of a client; true when it answered 2xx.
using Request = std::function<bool(httplib::Client&, std::uint64_t i)>;
using Prepare = std::function<Request(httplib::Client&, int client)>;

// Runs `clients` threads, each with its own connection. Each calls prepare once, untimed, for its
// login and its Request, then repeats that Request until the time is up. The printed rate includes
// failed requests, with the errors shown beside it.
void measure(const std::string& label, const Settings& settings, int port, int clients,
             const Prepare& prepare) {
    // Sized before the threads start, and thread k appends only to element k, so recording a
    // latency needs no lock.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // A plain variable shared by the threads: it is written before go is set and read only after
    // go is seen, and that order is what makes the reads valid. Setting go earlier would be a data
    // race.
    Clock::time_point end;
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            auto c = client(port);
            Request request;
            try {
                request = prepare(c, k);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "bench_backend: a client could not start: %s\n", error.what());
                errors++;
            }
            // Counted even when prepare threw, otherwise the main thread would wait for this
            // client forever. Its request is then empty and the loop below does not run.
            ready++;
            while (!go)
                std::this_thread::yield();
            // The deadline is checked between requests, so one begun just before it still finishes
            // and is recorded.
            for (std::uint64_t i = 0; request && Clock::now() < end; ++i) {
                auto start = Clock::now();
                bool ok = request(c, i);
                latencies[k].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!ok) errors++;
            }
        });
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = Clock::now();
    end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
    go = true;
    for (auto& t : threads)
        t.join();
    // Taken after the joins, so it covers the requests that ran past the deadline, and the rate
    // divides by the time really used.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // Picks a sample by rank, rounding down: with 200 samples the p95 is index 0.95 x 199 = 189.
    // With no samples it gives 0.
    auto at = [&](double q) {
        return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))];
    };
    std::printf("  %-34s %9.0f /s   p50 %6.2f ms   p95 %6.2f ms   %zu requests, %ld errors\n", label.c_str(),
                all.size() / elapsed, at(0.5), at(0.95), all.size(), errors.load());
    std::fflush(stdout);
}

// Fills the board up to `entries` seeded players, straight through SQL, and recounts it.
void seedBoard(const std::string& database, long entries) {
    using throng::server::ConnectionPool;
    auto pool = ConnectionPool::open(database, 1);
    auto db = pool->acquire();
    // Seeded players have the ids 1..entries; the bench's own logins have random, far larger ids.
    long have = db->run("SELECT COUNT(*) FROM players WHERE device_hash LIKE 'seeded-%'").integer(0, 0);
    // The board only grows, so sizes should be listed in ascending order for the labels to fit. An
    // earlier run's rows are kept, and only the missing ids are added.
    if (have >= entries) return;
    auto start = Clock::now();
    // In steps, so no single transaction grows the journal by a whole million rows.
    for (long from = have + 1; from <= entries; from += 100000) {
        // With 10,000 present and 1,000,000 wanted, the first step covers 10,001 to 110,000 and
        // the tenth, cut short by min, 910,001 to 1,000,000.
        std::int64_t first = from, last = std::min(entries, from + 99999);
        // Players and their board rows commit together, so the count that a later run starts from
        // never includes a player without a score. Player 1, for example, gets score 7919 % 300 =
        // 119 and 21 kills.
        throng::server::transaction(*db, true, [&] {
            db->run("WITH RECURSIVE n(i) AS (SELECT CAST($1 AS BIGINT) UNION ALL "
                    "SELECT i + 1 FROM n WHERE i < CAST($2 AS BIGINT)) "
                    "INSERT INTO players (id, device_hash, created_at, display_name) "
                    "SELECT i, 'seeded-' || CAST(i AS TEXT), 0, 'seeded ' || CAST(i AS TEXT) FROM n",
                    {first, last});
            // Scores like crowd sizes (0..299), kills 0..49 spread independently of them, times in
            // seed order: about 15,000 distinct (score, kills) pairs.
            db->run("INSERT INTO board_best (player_id, score, killed, achieved_at) "
                    "SELECT id, (id * 7919) % 300, (id * 2654435761) % 4093 % 50, id FROM players "
                    "WHERE id BETWEEN $1 AND $2",
                    {first, last});
        });
    }
    // The rows above bypass the two tally tables, so both are rebuilt from board_best, in one
    // transaction so that the running server does not see them empty or half filled.
    throng::server::transaction(*db, true, [&] {
        db->run("DELETE FROM board_best_scores");
        db->run("INSERT INTO board_best_scores (score, entries) "
                "SELECT score, COUNT(*) FROM board_best GROUP BY score");
        db->run("DELETE FROM board_best_pairs");
        db->run("INSERT INTO board_best_pairs (score, killed, entries) "
                "SELECT score, killed, COUNT(*) FROM board_best GROUP BY score, killed");
    });
    // What autovacuum does in time: statistics, and the visibility map for index-only scans.
    if (database.starts_with("postgres")) db->execute("VACUUM ANALYZE");
    std::printf("  (seeded the board to %ld entries in %.1f s)\n", entries,
                std::chrono::duration<double>(Clock::now() - start).count());
}

// What one disk flush costs where the database lives: every answered write waits for one.
void probeFlush(const std::string& database) {
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // Drops the 7 characters of "sqlite:" and makes the path absolute first, since a bare file
    // name has no parent folder. Any other database is probed in the temporary directory.
    if (database.starts_with("sqlite:")) folder = std::filesystem::absolute(database.substr(7)).parent_path();
    std::string path = (folder / "bench-backend-flush.probe").string();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    std::vector<double> times;
    char block[4096] = {};
    for (int i = 0; i < 50; ++i) {
        auto start = Clock::now();
        // Rewrites the same block at offset 0, so after the first round the file no longer grows
        // and the figure is mostly the flush itself.
        if (pwrite(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) || fdatasync(fd) != 0)
            break;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    close(fd);
    std::remove(path.c_str());
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("  disk flush in %s: p50 %.2f ms, p95 %.2f ms (write 4 KiB + fdatasync)\n", folder.c_str(),
                times[times.size() / 2], times[times.size() * 95 / 100]);
}

void run(const Settings& settings) {
    // Opening the storage once makes the schema, so seeding can start before any request.
    { throng::server::Storage storage(settings.database, 1); }
    // Started after the schema exists and declared before the measurements, so the server is
    // stopped when run() ends, by an exception too.
    ServerProcess server(settings.database, settings.core);
    int port = server.port();
    std::printf("throng-server on core %d, %d clients, %.0f s a figure: %s\n", settings.core,
                settings.clients, settings.seconds, settings.database.c_str());
    probeFlush(settings.database);

    // Shared by all clients and figures, so no two logins of one run use the same device id.
    std::atomic<std::uint64_t> devices{0};
    measure("device logins (new devices)", settings, port, settings.clients, [&](httplib::Client&, int) {
        return [&](httplib::Client& c, std::uint64_t) {
            auto r =
                c.Post("/v1/login", json({{"deviceId", deviceId(++devices)}}).dump(), "application/json");
            return r && r->status == 200;
        };
    });
    measure("events (SAVE_VALS + SUMBIT_SCORE)", settings, port, settings.clients,
            [&](httplib::Client& c, int) {
                std::string token = login(c, deviceId(++devices));
                // The token is copied, because prepare's local is gone by the time the requests
                // run.
                return [token](httplib::Client& cl, std::uint64_t i) {
                    int v = static_cast<int>(i);
                    // Even requests save values and odd ones submit a score: request 603 sends
                    // SCORE 603 % 300 = 3 and KILLED 603.
                    json body = i % 2 == 0 ? json{{"key", "SAVE_VALS"},
                                                  {"attributes",
                                                   {{"SCORE", v % 300},
                                                    {"GAMES", v},
                                                    {"TOME", v},
                                                    {"TOMEANOTHER", v},
                                                    {"KILLS", v},
                                                    {"SELECTEDCHAR", v % 4},
                                                    {"TOTALSCORE", v}}}}
                                           : json{{"key", "SUMBIT_SCORE"},
                                                  {"attributes", {{"SCORE", v % 300}, {"KILLED", v}}}};
                    auto r = cl.Post("/v1/events", bearer(token), body.dump(), "application/json");
                    return r && r->status == 200;
                };
            });
    measure("leaderboard reads (top 100)", settings, port, settings.clients, [&](httplib::Client& c, int) {
        std::string token = login(c, deviceId(++devices));
        return [token](httplib::Client& cl, std::uint64_t) {
            auto r = cl.Get("/v1/leaderboards/best?count=100", bearer(token));
            return r && r->status == 200;
        };
    });

    for (long entries : settings.entries) {
        seedBoard(settings.database, entries);
        auto ownEntry = [&, entries](httplib::Client& c, int k) {
            std::string token = login(c, deviceId(++devices));
            // Each client has its own generator with a fixed seed, so runs ask for the same
            // sequence of ids. It sits behind a shared pointer because the lambda's own copies are
            // const and could not be advanced.
            auto random = std::make_shared<std::mt19937_64>(k + 1);
            return [token, random, entries](httplib::Client& cl, std::uint64_t) {
                // Falls in 1..entries, the ids that seedBoard gives its players.
                auto id = std::to_string(1 + (*random)() % static_cast<std::uint64_t>(entries));
                auto r = cl.Get("/v1/players/" + id + "/entries?codes=best", bearer(token));
                // A 200 without a rank would mean the entry was not found, so it counts as an
                // error rather than as a fast answer.
                return r && r->status == 200 && r->body.find("\"rank\"") != std::string::npos;
            };
        };
        // A single client shows the latency without queueing behind others; the next figure
        // repeats it under the full load.
        measure("own entry, one client, " + std::to_string(entries) + " entries", settings, port, 1,
                ownEntry);
        measure("own entry, " + std::to_string(settings.clients) + " clients, " + std::to_string(entries) +
                    " entries",
                settings, port, settings.clients, ownEntry);
        measure("leaderboard reads, " + std::to_string(entries) + " entries", settings, port,
                settings.clients, [&](httplib::Client& c, int) {
                    std::string token = login(c, deviceId(++devices));
                    return [token](httplib::Client& cl, std::uint64_t) {
                        auto r = cl.Get("/v1/leaderboards/best?count=100", bearer(token));
                        return r && r->status == 200;
                    };
                });
    }
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--db")
            settings.database = value;
        else if (flag == "--seconds")
            settings.seconds = std::stod(value);
        else if (flag == "--clients")
            settings.clients = std::stoi(value);
        else if (flag == "--core")
            settings.core = std::stoi(value);
        else if (flag == "--entries") {
            settings.entries.clear();
            for (std::size_t at = 0; at < value.size();) {
                // For "10000,1000000" the comma is at 5, so 10000 is read and at moves to 6; then
                // none is found, substr stops at the end of the text, and at becomes 13, which
                // ends the loop.
                auto comma = value.find(',', at);
                settings.entries.push_back(std::stol(value.substr(at, comma - at)));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else {
            std::cerr << "bench_backend: unknown flag " << flag << "\n";
            return 2;
        }
    }
    if (settings.database.empty()) {
        std::cerr << "usage: bench_backend --db sqlite:PATH | postgresql://… [--seconds S] "
                     "[--clients N] [--core C] [--entries 10000,1000000]\n";
        return 2;
    }
    // The load runs on every core but the server's.
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
        if (c != settings.core) CPU_SET(c, &set);
    // Set before run() so that the client threads inherit it. The server process inherits it as
    // well, then replaces it with its own core.
    sched_setaffinity(0, sizeof set, &set);
    try {
        run(settings);
    } catch (const std::exception& error) {
        std::cerr << "bench_backend: " << error.what() << "\n";
        return 1;
    }
}
