// The backend client's transport: addresses, the device id file, delivery on the main thread,
// timeouts, availability and the session token. A small HTTP server on 127.0.0.1 inside the test
// plays the service for these cases; the game's behaviours are tested against the real one.

#include "platform/backend/backend_address.h"
#include "platform/backend/device_id.h"
#include "platform/backend/http_backend.h"
#include "platform/core/world.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace throng {
namespace {

using testing_support::TempDir;
using namespace std::chrono_literals;

// Tests the transport in layers: address parsing, then the device id file, then the client against
// LoopbackServer. The client works on requests away from the main thread and queues the answers,
// and world.step() runs their callbacks. frame() steps first and settles afterwards, so an answer
// settled in one frame is delivered by the next, which is why many tests run two. A client test
// sets its handlers, calls start() to get a port, and only then calls open() with the address.
constexpr double kFrame = 1.0 / 60.0;

// --- Addresses

TEST(BackendAddress, AcceptsLoopbackHttpAndAnyHttpsOnly) {
    struct Case {
        const char* text;
        bool accepted;
        bool https;
        const char* host;
        int port;
    };
    // The host, port and https columns only matter in accepted rows, since the loop leaves a
    // refused row early. The accepted rows also show that a missing https port becomes 443, that
    // one trailing slash is allowed, and that the brackets around an IPv6 host are removed.
    const Case cases[] = {
        {"http://127.0.0.1:8410", true, false, "127.0.0.1", 8410},
        {"http://127.3.2.1:9/", true, false, "127.3.2.1", 9},
        {"http://localhost:8410", true, false, "localhost", 8410},
        {"http://[::1]:8410", true, false, "::1", 8410},
        {"https://play.example.org", true, true, "play.example.org", 443},
        {"https://10.0.0.5:8443", true, true, "10.0.0.5", 8443},
        {"http://10.0.0.5:8410", false, false, "", 0},    // leaves the machine in the clear
        {"http://play.example.org", false, false, "", 0}, // the same, by name
        {"http://128.0.0.1:80", false, false, "", 0},     // just outside 127/8
        {"ftp://127.0.0.1:21", false, false, "", 0},      // not HTTP
        {"127.0.0.1:8410", false, false, "", 0},          // no scheme
        {"http://127.0.0.1:0", false, false, "", 0},      // no port 0
        {"http://127.0.0.1:70000", false, false, "", 0},  // past 65535
        {"http://127.0.0.1:80/v1", false, false, "", 0},  // a path
        {"https://:443", false, false, "", 0},            // no host
    };
    for (const Case& c : cases) {
        // Adds the address to each failure message, since the checks share the same lines for all
        // rows.
        SCOPED_TRACE(c.text);
        std::string error;
        const auto address = parseBackendAddress(c.text, error);
        ASSERT_EQ(address.has_value(), c.accepted) << error;
        if (!address) {
            EXPECT_NE(error.find("https://"), std::string::npos)
                << "the message shows how to write it: " << error;
            continue;
        }
        EXPECT_EQ(address->https, c.https);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

// --- Device id

TEST(DeviceId, IsMadeOnceKeptPrivateAndReplacedWhenBroken) {
    TempDir dir;
    Log log;
    // The data folder does not exist yet, so the call has to create it as well as the file.
    const std::string first = loadOrCreateDeviceId(dir.path() / "data", log);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(loadOrCreateDeviceId(dir.path() / "data", log), first) << "the same device keeps its id";
    EXPECT_NE(newDeviceId(), newDeviceId());

    const std::filesystem::path file = dir.path() / "data" / deviceIdFileName;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries and leaves only the
    // permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user may read the id";
    // Making the first id is normal and logs nothing; only the broken file below earns a message.
    EXPECT_TRUE(log.lines().empty());

    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next load reads it.
    std::ofstream(file, std::ios::trunc) << "not an id\n";
    const std::string replaced = loadOrCreateDeviceId(dir.path() / "data", log);
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_NE(replaced, "not an id");
    EXPECT_TRUE(log.contains(file.string() + " holds no device id"));
    // The replacement must have been written back, or this call would make yet another id.
    EXPECT_EQ(loadOrCreateDeviceId(dir.path() / "data", log), replaced);
}

// --- The client against a small server

// An HTTP server on 127.0.0.1 in its own thread; handlers are set before start().
class LoopbackServer {
public:
    httplib::Server http;

    // Port 0 takes any free port. A test passes a number only to come back on the port of a server
    // it has stopped.
    void start(int port = 0) {
        // One request per connection: stop() then never waits for an idle client to go.
        http.set_keep_alive_max_count(1);
        // bind_to_port() only reports success, so its result is turned into the port or -1. That
        // matches what bind_to_any_port() gives, and one check covers both.
        port_ =
            port ? (http.bind_to_port("127.0.0.1", port) ? port : -1) : http.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0) << "cannot bind 127.0.0.1";
        thread_ = std::thread([this] { http.listen_after_bind(); });
        // stop() only ends a loop that has started; a stop before that would leave it running.
        while (!http.is_running())
            std::this_thread::yield();
    }
    void stop() {
        http.stop();
        // Makes a second stop() harmless: a test may stop the server itself, and the destructor
        // stops it again.
        if (thread_.joinable()) thread_.join();
    }
    ~LoopbackServer() { stop(); }
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    std::thread thread_;
};

// Sets the route the client's availability probe asks for. A server with nothing else is enough
// for the client to report the service reachable.
void answerHealth(httplib::Server& http) {
    http.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
}

class HttpBackendTest : public ::testing::Test {
protected:
    void open(const std::string& address, double answerSeconds = 2) {
        BackendSettings settings;
        settings.address = address;
        settings.deviceId = "0123456789abcdef0123456789abcdef";
        settings.answerSeconds = answerSeconds;
        // Probes come a second apart, so the 70 frames used below, about 1.17 s, always take in at
        // least one.
        settings.probeSeconds = 1;
        // The world owns the client, and the plain pointer kept here is valid only as long as the
        // world is. The cast restores the concrete type, which the tests need for settle().
        client = &static_cast<HttpBackendClient&>(
            world.addService<BackendClient>(std::make_unique<HttpBackendClient>(world, settings)));
        client->addAvailabilityListener([this](bool v) { heard.push_back(v); });
    }
    // One frame, then every request made so far is answered and queued for the next.
    void frame() {
        world.step(kFrame);
        ASSERT_TRUE(client->settle(5s)) << "the client did not finish its requests";
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // Members are destroyed in reverse order, so the world and the client in it go before the
    // server they talk to.
    LoopbackServer server;
    World world;
    HttpBackendClient* client = nullptr;
    std::vector<bool> heard;
};

TEST_F(HttpBackendTest, AnswersRunOnTheMainThreadAtTheStartOfAFrame) {
    answerHealth(server.http);
    server.http.Post("/v1/events", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/json"); // echoes the event back
    });
    server.start();
    open(server.address());

    const std::thread::id mainThread = std::this_thread::get_id();
    // Stays empty until the callback runs, which separates "not yet called" from "called on the
    // wrong thread".
    std::optional<std::thread::id> ranOn;
    BackendAnswer answer;
    client->logEvent("SAVE_VALS", {{"SCORE", 7}, {"GAMES", -1}}, [&](const BackendAnswer& a) {
        ranOn = std::this_thread::get_id();
        answer = a;
    });
    // Settles without a step: the answer has arrived, but no frame has started to deliver it.
    ASSERT_TRUE(client->settle(5s));
    EXPECT_FALSE(ranOn) << "the answer waits for the frame, even when it is already there";
    frame();
    ASSERT_TRUE(ranOn);
    EXPECT_EQ(*ranOn, mainThread);
    EXPECT_FALSE(answer.hasErrors) << answer.errors;
    EXPECT_EQ(heard, std::vector<bool>{true}) << "the first answer reports the service reachable";
    EXPECT_TRUE(client->available());
}

TEST_F(HttpBackendTest, ASlowAnswerTimesOutAsUnreachable) {
    // The handler's thread may still be waking from the gate after the test body ends, so the
    // handler owns the gate too.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    auto gate = std::make_shared<Gate>();
    server.http.Get("/v1/leaderboards/best", [gate](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(gate->mutex);
        // Holds the answer for up to 10 s, longer than the 5 s settle() allows, so only the
        // client's own 0.2 s timeout can end the request in time. The predicate covers false
        // wakeups and a gate opened before the wait began.
        gate->released.wait_for(lock, 10s, [&] { return gate->release; });
        res.set_content(R"({"entries":[]})", "application/json");
    });
    server.start();
    open(server.address(), 0.2);

    std::optional<LeaderboardAnswer> answer;
    client->leaderboardData("best", 100, [&](const LeaderboardAnswer& a) { answer = a; });
    ASSERT_TRUE(client->settle(5s)) << "the 0.2 s answer timeout ends the request";
    frame();
    {
        // The flag changes under the mutex; otherwise the handler could test it, miss the notify
        // and sleep on. The gate opens before the checks below, since a failed ASSERT would leave
        // the handler waiting and hold up the server's stop.
        std::lock_guard lock(gate->mutex);
        gate->release = true;
    }
    gate->released.notify_all();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->hasErrors);
    EXPECT_NE(answer->errors.find("unreachable"), std::string::npos) << answer->errors;
    EXPECT_FALSE(client->available());
}

TEST_F(HttpBackendTest, AvailabilityFollowsTheServiceGoingAndComingBack) {
    answerHealth(server.http);
    server.start();
    open(server.address());
    // The first frame sends the probe and settles it, and the second delivers the result to the
    // listener.
    frames(2);
    EXPECT_EQ(heard, std::vector<bool>{true});

    // The client keeps the address it was opened with, so the second server has to come back on
    // this same port.
    const int port = server.port();
    server.stop();
    // 70 frames are about 1.17 s, enough for the next probe to go out, fail and have its result
    // delivered.
    frames(70); // past the next probe
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_FALSE(client->available());

    LoopbackServer again;
    answerHealth(again.http);
    again.start(port);
    frames(70);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true})) << "each change is heard once";
    EXPECT_TRUE(client->available());
}

TEST_F(HttpBackendTest, TheSessionTokenGoesWithRequestsAndIsNeverLogged) {
    const std::string token = "secret-token-value-0123456789";
    std::mutex mutex;
    std::vector<std::string> authorizations;
    answerHealth(server.http);
    server.http.Post("/v1/login", [&](const httplib::Request& req, httplib::Response& res) {
        const auto body = nlohmann::json::parse(req.body);
        EXPECT_EQ(body["deviceId"], "0123456789abcdef0123456789abcdef");
        // The JSON library reads a list of pairs that each start with a string as an object, the
        // nested scriptData included. The null display name has to reach the game as no value, not
        // as empty text.
        res.set_content(nlohmann::json{{"playerId", "42"},
                                       {"token", token},
                                       {"displayName", nullptr},
                                       {"newPlayer", true},
                                       {"scriptData", {{"score", 3}, {"games", 2}}}}
                            .dump(),
                        "application/json");
    });
    int answered = 0;
    server.http.Put("/v1/me/displayName", [&](const httplib::Request& req, httplib::Response& res) {
        // Requests may be served on different server threads, so the lock covers the call counter
        // as well as the list.
        std::lock_guard lock(mutex);
        authorizations.push_back(req.get_header_value("Authorization"));
        // The second call finds the session expired.
        if (answered++ == 0) {
            res.set_content(R"({"displayName":"Saba"})", "application/json");
        } else {
            res.status = 401;
            res.set_content(R"({"error":{"code":"unauthorized","message":"log in again"}})",
                            "application/json");
        }
    });
    server.start();
    open(server.address());

    std::optional<LoginAnswer> login;
    client->authenticateDevice([&](const LoginAnswer& a) { login = a; });
    frames(2);
    ASSERT_TRUE(login);
    ASSERT_FALSE(login->hasErrors) << login->errors;
    EXPECT_EQ(login->userId, "42");
    EXPECT_EQ(login->displayName, std::nullopt);
    EXPECT_TRUE(login->newPlayer);
    EXPECT_EQ(login->scriptData, (std::map<std::string, std::int32_t>{{"score", 3}, {"games", 2}}));
    EXPECT_TRUE(client->authenticated());

    std::vector<BackendAnswer> answers;
    // Both requests are made before a frame runs, while the session still counts as valid. The
    // second therefore carries the token too, and its 401 ends the session only when that answer
    // is handled.
    for (int i = 0; i < 2; ++i)
        client->changeDisplayName("Saba", [&](const BackendAnswer& a) { answers.push_back(a); });
    frames(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].hasErrors);
    EXPECT_TRUE(answers[1].hasErrors);
    EXPECT_NE(answers[1].errors.find("unauthorized"), std::string::npos) << answers[1].errors;
    EXPECT_FALSE(client->authenticated()) << "a refused session no longer counts as logged in";
    EXPECT_EQ(authorizations, (std::vector<std::string>{"Bearer " + token, "Bearer " + token}));
    // Goes through the whole log, so the login, the accepted request and the refused one are all
    // covered.
    for (const LogLine& line : world.log.lines())
        EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
}

TEST_F(HttpBackendTest, AnAddressOffTheMachineOverPlainHttpSendsNothing) {
    open("http://192.0.2.10:8410");
    EXPECT_TRUE(world.log.contains("use https:// for another host"));
    std::optional<BackendAnswer> answer;
    client->logEvent("SAVE_VALS", {{"SCORE", 1}}, [&](const BackendAnswer& a) { answer = a; });
    // Long enough for a probe to come due, so the empty listener list below means that none ran.
    // The event itself still gets its callback, with an error, and is not dropped silently.
    frames(70);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->hasErrors);
    EXPECT_NE(answer->errors.find("no_address"), std::string::npos) << answer->errors;
    EXPECT_FALSE(client->available());
    EXPECT_TRUE(heard.empty()) << "no probe runs without a usable address";
}

} // namespace
} // namespace throng
