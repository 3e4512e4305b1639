// The HTTP side of the service: routes, token checks, limits and error documents
// (docs/backend.md describes every route).

#include "server/service.h"

#include "crypto.h"
#include "rate_limiter.h"
#include "server/storage.h"
#include "validation.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>

namespace throng::server {
namespace {

using nlohmann::json;

// The error text in leaderboard() repeats this limit and has to change with it.
constexpr int kMaxBoardCount = 100;
// leaderboard() also writes this name literally as the shortCode of its answer, so the two must
// stay equal.
constexpr const char* kBoard = "best";

// The SAVE_VALS attribute of each statistic, in the order of Stats.
constexpr std::array<const char*, 7> kSaveValsAttributes = {
    "SCORE", "GAMES", "TOME", "TOMEANOTHER", "KILLS", "TOTALSCORE", "SELECTEDCHAR"};

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Writes the error document. The body it sets is also what tells the error handler in configure()
// to leave the answer alone.
void fail(httplib::Response& res, int status, std::string_view code, std::string_view message) {
    answer(res, status, {{"error", {{"code", code}, {"message", message}}}});
}

// Names are valid UTF-8 without control characters, but rows written by older versions or by
// hand are escaped all the same.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Accepts the text only as a whole: an empty text, "5x", "+5", a leading space or a number beyond
// 64 bits gives nullopt.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The JSON parser stores non-negative integers as unsigned and negative ones as signed, hence the
// two branches. 2147483648 is out of range and 5.0 is a floating-point value, so both give
// nullopt.
std::optional<std::int32_t> int32Of(const json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int32_t>(v);
    } else if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

// The library listens with a backlog of 5, which drops connections when many clients arrive
// at once; Linux takes a second listen() on the bound socket as a new backlog.
class Server final : public httplib::Server {
public:
    void widenBacklog() { ::listen(svr_sock_, 1024); }
};

// Owns the storage, the limiter, the HTTP server and the thread that runs its accept loop.
// Handlers run on the server's worker threads at the same time and share storage_ and limiter_. A
// route that needs a player calls authenticate first, then its handler checks the input, calls the
// storage and writes one answer. Helpers that return an empty optional have already answered, so
// their callers just return.
class ServiceImpl final : public Service {
public:
    explicit ServiceImpl(const Options& options)
        : options_(options), storage_(openStorage(options)), limiter_(options.rateLimit, options.rateBurst) {
        configure();
        routes();
        // Port 0 lets the system choose a free port, and port_ then holds the one it chose. Both
        // ways of binding end in -1 on failure.
        int port = options_.port == 0
                       ? server_.bind_to_any_port(options_.host)
                       : (server_.bind_to_port(options_.host, options_.port) ? options_.port : -1);
        if (port <= 0)
            throw StartError("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                             ": the port is taken or the address is not one of this machine's");
        port_ = port;
        // This needs the bound socket, so it comes after the bind, and it runs before the accept
        // loop takes its first client.
        server_.widenBacklog();
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            // Set also when the loop ends without having run, so that the wait below cannot go on
            // forever.
            listenEnded_ = true;
        });
        // stop() only reaches a server whose accept loop runs.
        while (!server_.is_running() && !listenEnded_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~ServiceImpl() override { stop(); }

    int port() const override { return port_; }

    void stop() override {
        // The exchange lets one call do the work. The destructor calls stop() as well, and after
        // an explicit stop it returns here.
        if (stopped_.exchange(true)) return;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    // Static because it runs in the initialiser list, before the rest of the object exists. A
    // database failure becomes a StartError that names the database with its password masked.
    static std::unique_ptr<Storage> openStorage(const Options& options) {
        try {
            return std::make_unique<Storage>(options.database, std::max(1, options.threads));
        } catch (const DatabaseError& error) {
            throw StartError(std::string(error.what()) + " (database " + redactedDatabase(options.database) +
                             ")");
        }
    }

    void configure() {
        // The same number sizes the connection pool in openStorage, so there are as many
        // connections as worker threads.
        int threads = std::max(1, options_.threads);
        // The server takes ownership of the returned pool and deletes it.
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_tcp_nodelay(true);
        // Restarts may bind a port that still has closing connections, but never one that
        // another live server holds (the library's default would share it).
        server_.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_.set_keep_alive_max_count(100000);
        server_.set_read_timeout(options_.readTimeout);
        server_.set_write_timeout(options_.readTimeout);
        server_.set_payload_max_length(options_.maxBodyBytes);
        // The library calls this for error statuses, both its own and those set by the handlers.
        // It gives the library's bare errors the same JSON form as the others.
        server_.set_error_handler(
            httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
                // A body means that fail() has already described the error; replacing it would
                // lose the specific code, such as "name_taken" with 409.
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                if (res.status == 404)
                    fail(res, 404, "not_found", "no route " + req.method + " " + req.path);
                else if (res.status == 413)
                    fail(res, 413, "too_large", "request bodies are limited to 16 KiB");
                else
                    fail(res, res.status, "invalid_request",
                         "the request could not be read (HTTP " + std::to_string(res.status) + ")");
                return httplib::Server::HandlerResponse::Handled;
            }));
        server_.set_exception_handler(
            [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
                // Stays as it is when the thrown object is not a std::exception. Rethrowing is the
                // way to get at the message inside an exception_ptr. The details go to the log,
                // and the client gets a general text.
                std::string what = "unknown failure";
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                log(req.method + " " + req.path + " failed: " + what);
                fail(res, 500, "internal", "the service failed; nothing of the request was stored");
            });
    }

    void routes() {
        // Needs no token, so a monitor can ask without logging in. It answers 503 when the
        // database query fails.
        server_.Get("/v1/health", [this](const httplib::Request&, httplib::Response& res) {
            if (storage_->healthy())
                answer(res, 200, {{"status", "ok"}});
            else
                fail(res, 503, "unavailable", "the database does not answer");
        });
        server_.Post("/v1/login",
                     [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
        // authenticate has written the 401 or 429 itself when it returns no player, so there is no
        // else branch.
        server_.Post("/v1/events", [this](const httplib::Request& req, httplib::Response& res) {
            if (auto player = authenticate(req, res)) event(*player, req, res);
        });
        server_.Get("/v1/leaderboards/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
            if (authenticate(req, res)) leaderboard(req, res);
        });
        // The largest 64-bit id has 19 digits. Longer numbers miss the route, and 19-digit ones
        // above the range get their 404 in ownEntries.
        server_.Get("/v1/players/([0-9]{1,19})/entries",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        if (authenticate(req, res)) ownEntries(req, res);
                    });
        server_.Put("/v1/me/displayName", [this](const httplib::Request& req, httplib::Response& res) {
            if (auto player = authenticate(req, res)) displayName(*player, req, res);
        });
    }

    // A clock in the options replaces the system clock for sessions, limits and score times alike.
    std::chrono::system_clock::time_point now() const {
        return options_.clock ? options_.clock() : std::chrono::system_clock::now();
    }
    // Microseconds since the epoch, the unit of the times this class hands to the storage.
    static std::int64_t micros(std::chrono::system_clock::time_point time) {
        return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    }

    void log(const std::string& line) const {
        if (options_.log) options_.log(line);
    }

    static std::optional<json> objectBody(const httplib::Request& req, httplib::Response& res) {
        // The last argument turns parser exceptions off: broken JSON comes back as a discarded
        // value and gets a 400, instead of reaching the exception handler as a 500.
        json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            fail(res, 400, "invalid_request", "the body must be a JSON object");
            return std::nullopt;
        }
        return body;
    }

    // The player of the request's session; answers 401 or 429 itself when there is none.
    std::optional<std::int64_t> authenticate(const httplib::Request& req, httplib::Response& res) {
        const std::string& header = req.get_header_value("Authorization");
        constexpr std::string_view scheme = "Bearer ";
        // The scheme is matched exactly, with its capital B and one space. "Bearer " with nothing
        // after it is refused before any hashing.
        if (!header.starts_with(scheme) || header.size() == scheme.size()) {
            fail(res, 401, "unauthorized", "send \"Authorization: Bearer <token>\" from a login");
            return std::nullopt;
        }
        // login() stores the session under this same hash, so the two must be computed alike. The
        // token itself goes neither to the storage nor to the limiter.
        std::string tokenHash = sha256Hex(std::string_view(header).substr(scheme.size()));
        // One reading of the clock serves both the expiry check and the limiter.
        auto time = now();
        auto player = storage_->sessionPlayer(tokenHash, micros(time));
        if (!player) {
            fail(res, 401, "unauthorized", "the token is unknown or expired; log in again");
            return std::nullopt;
        }
        // Comes after the session lookup, so unknown tokens add no buckets to the limiter. Zero
        // means admitted; any other value is the number of seconds for Retry-After.
        if (int wait = limiter_.admit(tokenHash, time)) {
            res.set_header("Retry-After", std::to_string(wait));
            fail(res, 429, "rate_limited", "too many requests; try again in a moment");
            return std::nullopt;
        }
        return player;
    }

    // Checks the device id, then hands its hash to the storage together with the hash of a new
    // token. The answer is the one place where the token appears in the clear, so a client that
    // loses it has to log in again.
    void login(const httplib::Request& req, httplib::Response& res) {
        auto body = objectBody(req, res);
        if (!body) return;
        auto id = body->find("deviceId");
        if (id == body->end() || !id->is_string())
            return fail(res, 400, "invalid_request", "give \"deviceId\" as a string");
        if (auto problem = deviceIdProblem(id->get_ref<const std::string&>()))
            return fail(res, 400, "invalid_request", *problem);
        std::string token = randomToken();
        // Read once, so that the expiry is exactly tokenLifetime after the login time.
        auto time = now();
        Player player = storage_->login(sha256Hex(id->get_ref<const std::string&>()), sha256Hex(token),
                                        micros(time + options_.tokenLifetime), micros(time));
        json scriptData = json::object();
        for (std::size_t i = 0; i < kStatNames.size(); ++i)
            scriptData[kStatNames[i]] = player.stats[i];
        // The id is sent as a string because ids go up to 2^63 - 1, and JSON readers that use
        // doubles are exact only to 2^53. A player without a name gets a null displayName, so the
        // field is present either way.
        answer(res, 200,
               {{"playerId", std::to_string(player.id)},
                {"token", token},
                {"expiresIn", options_.tokenLifetime.count()},
                {"displayName", player.displayName ? json(*player.displayName) : json(nullptr)},
                {"newPlayer", player.created},
                {"scriptData", scriptData}});
    }

    // Stores one game event. The attributes it needs are checked before the storage is called, so
    // a rejected event changes nothing. Extra attributes are ignored.
    void event(std::int64_t player, const httplib::Request& req, httplib::Response& res) {
        auto body = objectBody(req, res);
        if (!body) return;
        auto key = body->find("key");
        auto attributes = body->find("attributes");
        if (key == body->end() || !key->is_string())
            return fail(res, 400, "invalid_request", "give the event's \"key\" as a string");
        if (attributes == body->end() || !attributes->is_object())
            return fail(res, 400, "invalid_request", "give \"attributes\" as an object");
        // Writes the 400 itself when the attribute is missing or not a 32-bit integer. The caller
        // must then return at once, or a second answer would overwrite the error.
        auto attribute = [&](const char* name) -> std::optional<std::int32_t> {
            auto found = attributes->find(name);
            auto value = found == attributes->end() ? std::nullopt : int32Of(*found);
            if (!value)
                fail(res, 400, "invalid_request",
                     std::string("attribute \"") + name + "\" must be a 32-bit integer");
            return value;
        };
        const std::string& name = key->get_ref<const std::string&>();
        if (name == "SAVE_VALS") {
            Stats stats{};
            // The array is filled completely before saveStats: if the seventh attribute is bad,
            // the six read before it are dropped.
            for (std::size_t i = 0; i < stats.size(); ++i) {
                auto value = attribute(kSaveValsAttributes[i]);
                if (!value) return;
                stats[i] = *value;
            }
            storage_->saveStats(player, stats);
        } else if (name == "SUMBIT_SCORE") {
            auto score = attribute("SCORE");
            if (!score) return;
            // Looked up only after SCORE has passed, so an event lacking both gets one error,
            // about SCORE.
            auto killed = attribute("KILLED");
            if (!killed) return;
            storage_->submitBest(player, *score, *killed, micros(now()));
        } else {
            return fail(res, 400, "invalid_request",
                        "unknown event \"" + name + "\"; known: SAVE_VALS, SUMBIT_SCORE");
        }
        answer(res, 200, json::object());
    }

    void leaderboard(const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] != kBoard)
            return fail(res, 404, "not_found", "unknown leaderboard \"" + req.matches[1].str() + "\"");
        // Without a count parameter the full 100 entries are asked for. 0, 101 and "5x" get a 400
        // instead of being clamped.
        std::int64_t count = kMaxBoardCount;
        if (req.has_param("count")) {
            auto asked = parseInteger(req.get_param_value("count"));
            if (!asked || *asked < 1 || *asked > kMaxBoardCount)
                return fail(res, 400, "invalid_request", "\"count\" is a number from 1 to 100");
            count = *asked;
        }
        // Written straight out: building a JSON tree of 100 entries costs more than the query.
        std::string body = R"({"entries":[)";
        bool first = true;
        for (const BoardEntry& entry : storage_->topBest(static_cast<int>(count))) {
            // The comma belongs to the start of an entry, so the first goes without and none is
            // left over at the end. An empty board gives "entries":[].
            body += first ? R"({"KILLED":)" : R"(,{"KILLED":)";
            first = false;
            body += std::to_string(entry.killed);
            body += R"(,"SCORE":)";
            body += std::to_string(entry.score);
            body += R"(,"rank":)";
            body += std::to_string(entry.rank);
            // Quoted like the playerId of a login, so clients can compare the two as strings.
            body += R"(,"userId":")";
            body += std::to_string(entry.playerId);
            body += R"(","userName":)";
            // The one field here that is free text and needs escaping; the others are digits.
            appendJsonString(body, entry.userName);
            body += '}';
        }
        body += R"(],"shortCode":"best"})";
        res.status = 200;
        res.set_content(std::move(body), "application/json");
    }

    // Answers an object with one list per short code, for the player named in the path rather than
    // the one logged in.
    void ownEntries(const httplib::Request& req, httplib::Response& res) {
        auto player = parseInteger(req.matches[1].str());
        if (!player) return fail(res, 404, "not_found", "no such player");
        if (!req.has_param("codes"))
            return fail(res, 400, "invalid_request", "give the short codes, as in ?codes=best");
        json out = json::object();
        // This string must outlive the loop, since codes is a view into it.
        const std::string codeList = req.get_param_value("codes");
        std::string_view codes = codeList;
        // Takes one code per round. "best,best" runs twice but fills a single key, while "best,"
        // leaves an empty second code and gets a 404.
        while (true) {
            auto comma = codes.find(',');
            // Without a comma, find returns npos and substr takes the whole rest, which is the
            // last code.
            std::string code(codes.substr(0, comma));
            if (code != kBoard) return fail(res, 404, "not_found", "unknown leaderboard \"" + code + "\"");
            json list = json::array();
            // A player without an entry gets an empty list, "best":[], not an error.
            if (auto entry = storage_->ownBest(*player))
                list.push_back({{"rank", entry->rank}, {"SCORE", entry->score}, {"KILLED", entry->killed}});
            out[code] = list;
            if (comma == std::string_view::npos) break;
            codes.remove_prefix(comma + 1);
        }
        answer(res, 200, out);
    }

    void displayName(std::int64_t player, const httplib::Request& req, httplib::Response& res) {
        auto body = objectBody(req, res);
        if (!body) return;
        auto name = body->find("displayName");
        if (name == body->end() || !name->is_string())
            return fail(res, 400, "invalid_request", "give \"displayName\" as a string");
        // A reference into body, which has to stay alive until the answer below is written.
        const std::string& text = name->get_ref<const std::string&>();
        if (auto problem = displayNameProblem(text)) return fail(res, 400, "invalid_name", *problem);
        // A name that breaks the rules got a 400 above; a valid one that another player holds gets
        // a 409, so clients can tell the two apart.
        if (storage_->setDisplayName(player, text) == NameChange::taken)
            return fail(res, 409, "name_taken", "DISPLAY_NAME Is Not Unique");
        answer(res, 200, {{"displayName", text}});
    }

    Options options_;
    std::unique_ptr<Storage> storage_;
    RateLimiter limiter_;
    Server server_;
    // Started in the constructor's body, when all members are initialised, including the flags
    // declared below that the thread and stop() use.
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> listenEnded_{false};
};

} // namespace

// Returns with the accept loop already started. A database that cannot be opened or a port that
// cannot be bound throws StartError instead.
std::unique_ptr<Service> Service::start(const Options& options) {
    return std::make_unique<ServiceImpl>(options);
}

// Masks passwords for use in messages. A text with neither form of password, such as an SQLite
// path, comes back unchanged.
std::string redactedDatabase(std::string_view database) {
    std::string text(database);
    auto scheme = text.find("://");
    if (scheme != std::string::npos) {
        // The search starts behind the "://", whose own colon would otherwise be found first.
        auto at = text.find('@', scheme + 3);
        auto colon = text.find(':', scheme + 3);
        // In user:pw@host the colon stands before the @, and pw is replaced by ***. In
        // user@host:5432 it comes after the @ and belongs to the port, so nothing changes. A
        // missing colon is npos, which also fails the comparison.
        if (at != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    }
    // password=… as a URL parameter or in a key=value connection string
    for (auto at = text.find("password="); at != std::string::npos; at = text.find("password=", at + 1)) {
        // 9 is the length of "password=". The value ends at the next & or space, or with the text:
        // "password=pw dbname=d" becomes "password=*** dbname=d".
        auto value = at + 9;
        auto end = text.find_first_of("& ", value);
        text.replace(value, (end == std::string::npos ? text.size() : end) - value, "***");
    }
    return text;
}

} // namespace throng::server
