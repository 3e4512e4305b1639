/*
 * Runs the backend's HTTP requests on one worker thread and brings their answers back to the main
 * thread. Each request method packs its work into a job and queues it; workerLoop takes jobs one
 * at a time in order, lets each do its exchange and read the answer, and posts the resulting
 * closure to the world. mutex_ guards the queue, busy_, sent_ and stopping_. The session token
 * belongs to the worker, while availability, login state and listeners change only on the main
 * thread.
 */
#include "platform/backend/http_backend.h"

#include "platform/core/world.h"

#include <climits>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace throng {

using Json = nlohmann::json;

// What came back from one HTTP exchange.
struct HttpExchange {
    bool reached = false; // an HTTP answer of any status arrived
    // Stays 0 when no answer arrived, so ok() and the 401 checks also look at `reached`.
    int status = 0;
    Json body;          // the parsed body; null when it was not JSON
    std::string errors; // the error document as text; empty on a 2xx answer
    bool ok() const { return reached && status >= 200 && status < 300; }
};

namespace {

// Gives failures found on this side the same nesting throughout: {"error": {"code": ...,
// "message": ...}}. Building it as JSON takes care of quotes inside the message.
std::string errorDocument(std::string_view code, std::string_view message) {
    return Json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// Percent-encodes one path segment or query value.
std::string encodeComponent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            // The two hex digits are the high and low half of the byte: '/' is 0x2F and becomes
            // "%2F". Text outside ASCII is encoded byte by byte.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

std::optional<std::int32_t> asInt32(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Unsigned values are tested before any conversion to a signed type: a value near 2^64 would
    // wrap to a small negative number and pass the range check below.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(INT32_MAX)) return std::nullopt;
        return std::int32_t(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return std::int32_t(v);
}

// An answer that arrived but does not have the documented shape.
template <class A>
A badAnswer(std::string_view what) {
    A answer;
    answer.hasErrors = true;
    answer.errors = errorDocument("bad_answer", what);
    return answer;
}

template <class A>
A failedAnswer(const HttpExchange& exchange) {
    A answer;
    answer.hasErrors = true;
    answer.errors = exchange.errors;
    return answer;
}

// Writes `token` only when the whole answer has the right shape; on any failure the caller's
// string keeps its value. The display name is optional, so a missing or null one does not spoil
// the login.
LoginAnswer readLogin(const HttpExchange& exchange, std::string& token) {
    if (!exchange.ok()) return failedAnswer<LoginAnswer>(exchange);
    const Json& body = exchange.body;
    if (!body.is_object() || !body.contains("playerId") || !body["playerId"].is_string() ||
        !body.contains("token") || !body["token"].is_string() || !body.contains("newPlayer") ||
        !body["newPlayer"].is_boolean() || !body.contains("scriptData") || !body["scriptData"].is_object())
        return badAnswer<LoginAnswer>("the login answer lacks playerId, token, newPlayer or scriptData");
    LoginAnswer answer;
    answer.userId = body["playerId"].get<std::string>();
    if (auto name = body.find("displayName"); name != body.end() && name->is_string())
        answer.displayName = name->get<std::string>();
    answer.newPlayer = body["newPlayer"].get<bool>();
    // Statistics that are not whole numbers within int32 are left out without failing the login:
    // 12 is kept, 1.5 and 3000000000 are skipped.
    for (const auto& [key, value] : body["scriptData"].items())
        if (auto v = asInt32(value)) answer.scriptData[key] = *v;
    token = body["token"].get<std::string>();
    return answer;
}

LeaderboardAnswer readLeaderboard(const HttpExchange& exchange) {
    if (!exchange.ok()) return failedAnswer<LeaderboardAnswer>(exchange);
    const Json& body = exchange.body;
    if (!body.is_object() || !body.contains("entries") || !body["entries"].is_array())
        return badAnswer<LeaderboardAnswer>("the leaderboard answer has no entries list");
    LeaderboardAnswer answer;
    for (const Json& item : body["entries"]) {
        // One entry without a whole-number rank rejects the entire answer, including entries
        // already read, so the caller never gets a partial list.
        if (!item.is_object() || !item.contains("rank") || !item["rank"].is_number_integer())
            return badAnswer<LeaderboardAnswer>("a leaderboard entry has no rank");
        LeaderboardEntry entry;
        entry.rank = item["rank"].get<std::int64_t>();
        if (auto name = item.find("userName"); name != item.end() && name->is_string())
            entry.userName = name->get<std::string>();
        // Data fields reach the game in their text form, whatever their JSON type.
        for (const auto& [key, value] : item.items()) {
            if (key == "rank" || key == "userName" || key == "userId") continue;
            // Strings are taken without their JSON quotes and anything else is dumped: "abc" gives
            // abc, 42 gives 42 and true gives true.
            entry.fields[key] = value.is_string() ? value.get<std::string>() : value.dump();
        }
        answer.entries.push_back(std::move(entry));
    }
    return answer;
}

} // namespace

// --- The HTTP connection, used on the worker thread only (stop() excepted).
class HttpBackendClient::Transport {
public:
    Transport(const BackendAddress& address, const BackendSettings& settings) : client_(address.origin()) {
        const auto split = [](double seconds) {
            // Splits into whole seconds and leftover microseconds, as the library's timeouts
            // expect: 2.5 s is 2500000 microseconds, which gives the pair 2 and 500000.
            const auto micro = std::int64_t(seconds * 1e6);
            return std::pair<time_t, time_t>(time_t(micro / 1000000), time_t(micro % 1000000));
        };
        auto [cs, cu] = split(settings.connectSeconds);
        auto [as, au] = split(settings.answerSeconds);
        client_.set_connection_timeout(cs, cu);
        client_.set_read_timeout(as, au);
        client_.set_write_timeout(as, au);
        client_.set_tcp_nodelay(true);
        client_.set_keep_alive(true);
        if (address.https) client_.enable_server_certificate_verification(true);
    }

    // Does one blocking exchange and reports every outcome in the returned value. Methods other
    // than GET and PUT go out as POST, and a GET ignores `body`. The token header is left out
    // while no session is held, so the service decides what to do with such a request.
    HttpExchange send(const char* method, const std::string& path, const Json* body, bool withToken) {
        httplib::Headers headers;
        if (withToken && !token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result result = [&] {
            const std::string text = body ? body->dump() : std::string();
            const std::string_view m = method;
            if (m == "GET") return client_.Get(path, headers);
            if (m == "PUT") return client_.Put(path, headers, text, "application/json");
            return client_.Post(path, headers, text, "application/json");
        }();
        HttpExchange exchange;
        // An empty result means the exchange itself failed, for example on a refused connection or
        // a timeout. `reached` stays false, which the worker reports as the service being
        // unavailable.
        if (!result) {
            exchange.errors = errorDocument("unreachable", "the backend service did not answer (" +
                                                               httplib::to_string(result.error()) + ")");
            return exchange;
        }
        exchange.reached = true;
        exchange.status = result->status;
        // Parsing with exceptions turned off yields a discarded value for text that is not JSON.
        // It is replaced by null so that later type checks see an ordinary value.
        exchange.body = Json::parse(result->body, nullptr, false);
        if (exchange.body.is_discarded()) exchange.body = nullptr;
        if (!exchange.ok()) {
            // An error body that is a JSON object is passed on as the service wrote it. Anything
            // else is wrapped: an HTML page with status 502 becomes the message of an "http_502"
            // error.
            exchange.errors = exchange.body.is_object()
                                  ? exchange.body.dump()
                                  : errorDocument("http_" + std::to_string(exchange.status), result->body);
            // The service no longer knows the session: the next login starts a fresh one.
            if (exchange.status == 401) token.clear();
        }
        return exchange;
    }

    void stop() { client_.stop(); }

    // Set by a login job and read by send, both on the worker, so it needs no lock. Empty means no
    // session.
    std::string token;

private:
    httplib::Client client_;
};

HttpBackendClient::HttpBackendClient(World& world, BackendSettings settings)
    : world_(world), settings_(std::move(settings)) {
    std::string error;
    address_ = parseBackendAddress(settings_.address, error);
    if (address_)
        transport_ = std::make_unique<Transport>(*address_, settings_);
    else
        world_.log.error("backend: " + error + "; the game stays offline");
    // Started last, because the loop uses transport_ as soon as a job arrives. It also runs when
    // the address is bad, so that requests still get a failed answer through their callbacks.
    worker_ = std::thread([this] { workerLoop(); });
}

HttpBackendClient::~HttpBackendClient() {
    {
        // Jobs still queued are dropped and their callbacks are never called.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        // Cuts a request in flight short instead of waiting out its timeout.
        if (transport_) transport_->stop();
    }
    wake_.notify_all();
    // Joined outside the lock, since the worker must take mutex_ again before it can see stopping_
    // and leave.
    worker_.join();
}

void HttpBackendClient::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// The lock is held except while a job runs, so queuing a request does not wait for the network.
// Running jobs strictly in order also means that a request queued after a login goes out with that
// login's token.
void HttpBackendClient::workerLoop() {
    bool reachable = false; // what the main thread was last told
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock that empties the queue; otherwise settle could find no jobs and
        // return while this one is still running.
        busy_ = true;
        ++sent_;
        lock.unlock();

        Outcome outcome = job(transport_.get());
        // The change of availability comes first, so a listener sees it before the answer.
        if (outcome.reached != reachable) {
            reachable = outcome.reached;
            world_.post([this, now = reachable] { deliverAvailability(now); });
        }
        world_.post(std::move(outcome.deliver));

        lock.lock();
        busy_ = false;
        // The job's closure was posted before this point, so whoever waits in settle finds the
        // answers queued in the world, though not yet delivered.
        if (jobs_.empty()) idle_.notify_all();
    }
}

// Returns false when `limit` passes with work left. It does not run callbacks; the world still has
// to do that.
bool HttpBackendClient::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return stopping_ || (jobs_.empty() && !busy_); });
}

// Counts jobs the worker has taken up, health probes included, even those that fail for want of a
// usable address.
std::uint64_t HttpBackendClient::requestsSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// --- Main thread

void HttpBackendClient::deliverAvailability(bool reachable) {
    if (reachable == available_) return;
    available_ = reachable;
    // A copy: a listener may add or remove listeners.
    for (const auto& [id, listener] : std::vector(listeners_))
        listener(reachable);
}

int HttpBackendClient::addAvailabilityListener(AvailabilityListener listener) {
    // A new listener is not told the current state, only later changes. Ids count upward and are
    // not reused, so an old id cannot remove a newer listener.
    listeners_.emplace_back(nextListenerId_, std::move(listener));
    return nextListenerId_++;
}

void HttpBackendClient::removeAvailabilityListener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Queues a health probe when the interval is over and none is under way. The interval runs from
// the start of the last probe: with probeSeconds 10 and a probe begun at 30 s, the next starts on
// the first frame at or after 40 s, or later if the answer is still due.
void HttpBackendClient::frameStart(World& world) {
    if (!transport_ || probeInFlight_) return;
    const double now = world.time.unscaledTime();
    if (now - lastProbe_ < settings_.probeSeconds) return;
    lastProbe_ = now;
    probeInFlight_ = true;
    enqueue([this](Transport* transport) {
        // For a probe only a 2xx answer counts as reached, whereas the other requests count an
        // answer of any status.
        const HttpExchange health = exchange(transport, "GET", "/v1/health", nullptr, false);
        // A service whose database fails answers the probe but cannot serve the game.
        return Outcome{health.ok(), [this] { probeInFlight_ = false; }};
    });
}

void HttpBackendClient::authenticateDevice(Callback<LoginAnswer> done) {
    enqueue([this, done = std::move(done)](Transport* transport) {
        const Json body{{"deviceId", settings_.deviceId}};
        const HttpExchange result = exchange(transport, "POST", "/v1/login", &body, false);
        std::string token;
        LoginAnswer answer = readLogin(result, token);
        // A refused login ends the old session too: the flag must not claim a player.
        if (transport && result.reached) transport->token = answer.hasErrors ? std::string() : token;
        const bool reached = result.reached;
        // When no answer arrived, both the token and authenticated_ stay as they were, so a short
        // loss of connection does not log the player out. The flag changes before the callback,
        // which therefore sees the new state.
        return Outcome{reached, [this, done, answer = std::move(answer), reached] {
                           if (reached) authenticated_ = !answer.hasErrors;
                           if (done) done(answer);
                       }};
    });
}

void HttpBackendClient::logEvent(std::string key, EventAttributes attributes, Callback<BackendAnswer> done) {
    enqueue([this, key = std::move(key), attributes = std::move(attributes),
             done = std::move(done)](Transport* transport) {
        // Starts as an object so that an event without attributes sends {} instead of null. If a
        // name occurs twice, the later value wins.
        Json values = Json::object();
        for (const auto& [name, value] : attributes)
            values[name] = value;
        const Json body{{"key", key}, {"attributes", values}};
        return simpleOutcome(exchange(transport, "POST", "/v1/events", &body, true), done);
    });
}

void HttpBackendClient::leaderboardData(std::string shortCode, int count, Callback<LeaderboardAnswer> done) {
    enqueue([this, shortCode = std::move(shortCode), count, done = std::move(done)](Transport* transport) {
        const std::string path =
            "/v1/leaderboards/" + encodeComponent(shortCode) + "?count=" + std::to_string(count);
        const HttpExchange result = exchange(transport, "GET", path, nullptr, true);
        // The answer is read here on the worker, and the closure carries only the finished result
        // to the main thread.
        return withSession(result, [done, answer = readLeaderboard(result)] {
            if (done) done(answer);
        });
    });
}

void HttpBackendClient::playerEntries(std::string playerId, std::vector<std::string> shortCodes,
                                      Callback<PlayerEntriesAnswer> done) {
    enqueue([this, playerId = std::move(playerId), shortCodes = std::move(shortCodes),
             done = std::move(done)](Transport* transport) {
        // Each code is encoded on its own and the commas stay plain as separators: "a" and "b c"
        // give "a,b%20c".
        std::string codes;
        for (const std::string& code : shortCodes)
            codes += (codes.empty() ? "" : ",") + encodeComponent(code);
        const std::string path = "/v1/players/" + encodeComponent(playerId) + "/entries?codes=" + codes;
        const HttpExchange result = exchange(transport, "GET", path, nullptr, true);
        PlayerEntriesAnswer answer;
        // A 2xx answer whose body is not JSON leaves `json` empty with hasErrors false.
        if (result.ok())
            answer.json = result.body.is_null() ? std::string() : result.body.dump();
        else
            answer = failedAnswer<PlayerEntriesAnswer>(result);
        return withSession(result, [done, answer = std::move(answer)] {
            if (done) done(answer);
        });
    });
}

void HttpBackendClient::changeDisplayName(std::string displayName, Callback<BackendAnswer> done) {
    enqueue([this, displayName = std::move(displayName), done = std::move(done)](Transport* transport) {
        const Json body{{"displayName", displayName}};
        return simpleOutcome(exchange(transport, "PUT", "/v1/me/displayName", &body, true), done);
    });
}

// --- Worker helpers

HttpExchange HttpBackendClient::exchange(Transport* transport, const char* method, const std::string& path,
                                         const Json* body, bool withToken) {
    // Without a usable address the request fails like one that found no service, so callers need
    // no separate path for it.
    if (!transport) {
        HttpExchange none;
        none.errors = errorDocument("no_address", "the backend address is not usable: " + settings_.address);
        return none;
    }
    return transport->send(method, path, body, withToken);
}

HttpBackendClient::Outcome HttpBackendClient::withSession(const HttpExchange& result,
                                                          std::function<void()> deliver) {
    // A 401 means the service dropped the session (the transport has forgotten the token).
    const bool lostSession = result.reached && result.status == 401;
    // The flag drops before `deliver` runs, so a callback that checks authenticated() after a 401
    // already sees the session gone and can log in again.
    return Outcome{result.reached, [this, lostSession, deliver = std::move(deliver)] {
                       if (lostSession) authenticated_ = false;
                       deliver();
                   }};
}

// For requests whose answer has no content to read: a 2xx gives the default answer without errors
// and its body is ignored.
HttpBackendClient::Outcome HttpBackendClient::simpleOutcome(const HttpExchange& result,
                                                            const Callback<BackendAnswer>& done) {
    BackendAnswer answer;
    if (!result.ok()) answer = failedAnswer<BackendAnswer>(result);
    return withSession(result, [done, answer = std::move(answer)] {
        if (done) done(answer);
    });
}

} // namespace throng
