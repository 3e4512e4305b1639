#pragma once
// The online behaviours against the real backend service on 127.0.0.1 (started here on a free
// port, on a fresh SQLite file or PostgreSQL schema): a small scene built in code with the backend
// wrapper, its panels and message box, and a match manager that stays switched off, so only
// the texts and the level it keeps are in play. Other players reach the service the way the
// game does, over HTTP.

#include "game/kinds.h"
#include "match/game_managers.h"
#include "online/core.h"
#include "online/leader_row.h"
#include "online/msg_box.h"
#include "platform/backend/device_id.h"
#include "platform/backend/http_backend.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/widgets.h"
#include "server/service.h"
#include "support/service_fixture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace throng::testing_online {

using namespace std::chrono_literals;
using Json = nlohmann::json;

inline constexpr double kFrame = 1.0 / 60.0;
inline constexpr int kPatience = 600; // frames a test waits for something before it fails

// A player as another device sees the service.
struct RemotePlayer {
    std::string deviceId;
    std::string playerId;
    std::string token;
    bool newPlayer = false;
    Json scriptData;
};

class OnlineFixture : public ::testing::Test {
protected:
    // "sqlite" or "postgresql": where the service keeps its data.
    virtual std::string databaseKind() const { return "sqlite"; }

    void SetUp() override {
        registerAllKinds();
        if (databaseKind() == "postgresql" && server::testing::ScratchDatabase::postgresCluster().empty())
            GTEST_SKIP() << "no PostgreSQL cluster in $THRONG_TEST_POSTGRES_URL (scripts/test starts one)";
        freshDatabase();
        startService();
    }
    void TearDown() override {
        // The game goes before its service, as it does when the program ends.
        world.reset();
        service.reset();
        database.reset();
    }

    // An empty database for the next start of the service.
    void freshDatabase() {
        database.reset();
        database = std::make_unique<server::testing::ScratchDatabase>(databaseKind());
    }
    void startService(int port = 0) {
        server::Options options;
        options.database = database->url();
        options.host = "127.0.0.1";
        options.port = port;
        service = server::Service::start(options);
        address = "http://127.0.0.1:" + std::to_string(service->port());
    }
    void stopService() {
        if (service) service->stop();
        service.reset();
    }

    // --- The game's side

    // Builds the scene on a fresh install (preferences of its own, holding localPrefs); the first
    // probe, the login and its merges follow in the next frames.
    void open() {
        world = std::make_unique<World>();
        World& w = *world;
        w.addService(std::make_unique<Prefs>(w.log, dir.path() / ("prefs" + std::to_string(++installs_))));
        for (const auto& [key, value] : localPrefs) {
            if (const auto* i = std::get_if<std::int32_t>(&value))
                prefs().setInt(key, *i);
            else
                prefs().setString(key, std::get<std::string>(value));
        }
        BackendSettings settings;
        settings.address = address;
        settings.deviceId = deviceId;
        settings.probeSeconds = 0.5;
        client = &static_cast<HttpBackendClient&>(
            w.addService<BackendClient>(std::make_unique<HttpBackendClient>(w, settings)));
        {
            auto scope = w.loading();
            buildScene();
        }
        w.runPendingStarts();
    }

    Prefs& prefs() { return preferencesOf(*world); }

    // One frame; every request made so far is answered and queued for the next.
    void frame() {
        world->step(kFrame);
        ASSERT_TRUE(client->settle(10s)) << "the backend client did not finish its requests";
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Frames until the condition holds; false after kPatience frames.
    bool until(const std::function<bool()>& condition) {
        for (int i = 0; i < kPatience; ++i) {
            if (condition()) return true;
            frame();
            if (::testing::Test::HasFatalFailure()) return false;
        }
        return condition();
    }
    bool logged(std::string_view line) const { return world->log.contains(line); }
    int count(std::string_view line) const {
        return int(std::count_if(world->log.lines().begin(), world->log.lines().end(),
                                 [&](const LogLine& l) { return l.text.find(line) != std::string::npos; }));
    }
    // Logs in and lets the answers of what the login sent come back.
    void openLoggedIn() {
        open();
        ASSERT_TRUE(until([&] { return logged("Device Authenticated..."); }))
            << "no login; the log ends with: " << lastLog();
        frames(2);
    }
    std::string lastLog() const { return world->log.lines().empty() ? "" : world->log.lines().back().text; }

    std::vector<leaderRow*> rows() const {
        std::vector<leaderRow*> out;
        for (SceneObject* child : grid->children())
            if (!child->markedForDestroy())
                if (auto* row = child->get<leaderRow>()) out.push_back(row);
        return out;
    }
    static std::string text(const Ref<Text>& t) { return t ? t->text : "<none>"; }
    bool messageShown() const { return box->object().activeSelf(); }
    std::string message() const { return text(box->txtmatn); }

    // --- Other devices, straight over HTTP

    httplib::Client http() const {
        httplib::Client c(address);
        c.set_tcp_nodelay(true);
        return c;
    }
    static void expectOk(const httplib::Result& r, const char* what) {
        ASSERT_TRUE(r) << what << ": no answer";
        ASSERT_GE(r->status, 200) << what << ": " << r->body;
        ASSERT_LT(r->status, 300) << what << ": " << r->body;
    }
    RemotePlayer remoteLogin(const std::string& device) const {
        RemotePlayer p;
        p.deviceId = device;
        auto r = http().Post("/v1/login", Json{{"deviceId", device}}.dump(), "application/json");
        expectOk(r, "login");
        if (!r) return p;
        const Json body = Json::parse(r->body);
        p.playerId = body["playerId"];
        p.token = body["token"];
        p.newPlayer = body["newPlayer"];
        p.scriptData = body["scriptData"];
        return p;
    }
    void remoteEvent(const RemotePlayer& p, const std::string& key, const Json& attributes) const {
        auto r = http().Post("/v1/events", {{"Authorization", "Bearer " + p.token}},
                             Json{{"key", key}, {"attributes", attributes}}.dump(), "application/json");
        expectOk(r, key.c_str());
    }
    void remoteName(const RemotePlayer& p, const std::string& name) const {
        auto r = http().Put("/v1/me/displayName", {{"Authorization", "Bearer " + p.token}},
                            Json{{"displayName", name}}.dump(), "application/json");
        expectOk(r, "displayName");
    }
    // A player of another device with its statistics, name and best score on the service.
    RemotePlayer seedPlayer(const std::string& name, int score, int killed) const {
        RemotePlayer p = remoteLogin(newDeviceId());
        if (!name.empty()) remoteName(p, name);
        remoteEvent(p, "SUMBIT_SCORE", {{"SCORE", score}, {"KILLED", killed}});
        return p;
    }
    // What the service keeps for this game's own device.
    Json storedStatistics() const { return remoteLogin(deviceId).scriptData; }

    testing_support::TempDir dir{"throng-online"};
    std::unique_ptr<server::Service> service;
    std::string address;
    std::unique_ptr<server::testing::ScratchDatabase> database;
    std::string deviceId = newDeviceId();
    std::map<std::string, Prefs::Value> localPrefs; // written before the scene loads

    std::unique_ptr<World> world;
    HttpBackendClient* client = nullptr;
    Core* core = nullptr;
    MsgBox* box = nullptr;
    GameManagers* gm = nullptr;
    TextInput* mainName = nullptr;  // the main screen's name field
    TextInput* panelName = nullptr; // the change-name panel's field
    Button* confirm = nullptr;
    SceneObject* board = nullptr;
    SceneObject* loading = nullptr;
    SceneObject* namePanel = nullptr;
    SceneObject* grid = nullptr;
    leaderRow* own = nullptr;

private:
    int installs_ = 0;

    Text* addText(SceneObject* parent, const char* name) {
        return world->createObject(name, parent)->add<Text>();
    }
    // A row with its four texts, on a live object or on a template.
    leaderRow* addRow(SceneObject* object, bool isTemplate) {
        auto* row = object->add<leaderRow>();
        const auto part = [&](const char* name) {
            return (isTemplate ? world->createTemplate(name, object) : world->createObject(name, object))
                ->add<Text>();
        };
        row->txtrank = part("Rank");
        row->txtname = part("Name");
        row->txtscore = part("Score");
        row->txtkilled = part("Killed");
        return row;
    }
    TextInput* addField(const char* name) {
        SceneObject* o = world->createObject(name);
        auto* field = o->add<TextInput>();
        field->textView = addText(o, "Text");
        return field;
    }

    void buildScene() {
        World& w = *world;
        // The match manager only keeps texts here: switched off, it runs no match.
        SceneObject* match = w.createObject("Match");
        match->setActive(false);
        gm = match->add<GameManagers>();
        gm->txtbest = addText(w.createObject("Best"), "Value");
        gm->txtlevel = addText(w.createObject("Level"), "Value");
        mainName = addField("MainName");
        gm->inputname = mainName;
        w.setSingleInstance(GameManagers::GM, gm);

        SceneObject* boxObject = w.createObject("MessageBox");
        box = boxObject->add<MsgBox>();
        box->txtmatn = addText(boxObject, "Text");

        SceneObject* rowTemplate = w.createTemplate("Row");
        addRow(rowTemplate, true);

        board = w.createObject("Leaderboard");
        board->setActive(false);
        grid = w.createObject("Rows", board);
        auto* list = grid->add<VerticalList>();
        list->rowHeight = 60;
        list->spacing = 6;
        loading = w.createObject("Loading", board);
        own = addRow(w.createObject("Own", board), false);

        namePanel = w.createObject("ChangeName");
        namePanel->setActive(false);
        panelName = addField("PanelName");
        confirm = w.createObject("Confirm")->add<Button>();

        core = w.createObject("Online")->add<Core>();
        core->msgbox = box;
        core->rowPrefab = rowTemplate;
        core->grid = grid;
        core->myleaderrow = own;
        core->leadrboardUI = board;
        core->lbloading = loading;
        core->changeusernamePanel = namePanel;
        core->btnchangeuname = confirm;
        core->displayname = panelName;
    }
};

// The same cases on each kind of database the service runs on.
class OnEachDatabase : public OnlineFixture, public ::testing::WithParamInterface<std::string> {
protected:
    std::string databaseKind() const override { return GetParam(); }
};

inline std::string databaseName(const ::testing::TestParamInfo<std::string>& kind) {
    return kind.param;
}

} // namespace throng::testing_online

#define THRONG_ON_EACH_DATABASE(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::Values("sqlite", "postgresql"),                    \
                             ::throng::testing_online::databaseName)
