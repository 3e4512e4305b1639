/*
 * Drives login, statistics, leaderboard and display name as chains of backend requests, where an
 * answer starts the next step and is ignored if this component is gone by then. Login fills userId
 * and dname and merges the service's statistics with the local preferences. Opening the board runs
 * from showLeaderboard through postScore and reciveleaderbord to onLeaderboard and onOwnEntry, so
 * a changed score is submitted before the board is fetched. The opening counter ties the last two
 * answers to the rows now on screen.
 */
#include "online/core.h"

#include "match/game_managers.h"
#include "platform/backend/backend_client.h"
#include "platform/core/codecs.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/lists.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

namespace throng {

namespace {

// Also marks a name the player has not changed: onLogin replaces it with the service's name, but
// leaves a different stored name alone.
const char* const kDefaultName = "Player";
const char* const kNameTaken = "نام انتخابی تکراری است!";
constexpr std::size_t kShortestName = 3; // characters
constexpr int kBoardSize = 100;

// The statistics the service keeps, as the login answer names them, and the local keys the
// backend's block overwrites when its best score is higher (the total score merges apart).
constexpr std::array<const char*, 7> kScriptData = {"score", "games",      "tome",        "tomeanother",
                                                    "kills", "totalscore", "selectedchar"};

// The whole text must be one number that fits: "120" gives 120, while "120a", "", "+5" and
// "3000000000" give none. from_chars stops at the first foreign character without an error, hence
// the check on end.
std::optional<std::int32_t> parseInt32(const std::string& text) {
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A JSON number read in single precision and truncated towards zero, as the own row shows it.
std::int32_t truncatedNumber(const nlohmann::json& value) {
    const double single = double(value.get<float>());
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined. The negated test also catches NaN. Within the range 7.9 becomes 7 and -7.9
    // becomes -7; 16777217 has already become 16777216 in the float.
    if (!(single > double(INT32_MIN))) return INT32_MIN;
    if (single >= double(INT32_MAX)) return INT32_MAX;
    return std::int32_t(std::trunc(single));
}

void setShown(const Ref<SceneObject>& object, bool shown) {
    if (SceneObject* o = object.get()) o->setActive(shown);
}

} // namespace

// --- Set-up and teardown

void Core::onCreate() {
    world().setSingleInstance(Instance, this);
    world().app.requestResolution(800, 1280, true);
}

// Keeps the listener's id so that onDestroy can detach it; the id stays 0 when the world has no
// backend, and then there is nothing to remove.
void Core::onStart() {
    if (BackendClient* backend = backendOf(world()))
        availabilityListener_ = backend->addAvailabilityListener([self = Ref<Core>(this)](bool value) {
            if (self) self->HandleGameSparksAvailable(value);
        });
}

void Core::onDestroy() {
    if (BackendClient* backend = backendOf(world()); backend && availabilityListener_)
        backend->removeAvailabilityListener(availabilityListener_);
    availabilityListener_ = 0;
}

// --- Login and statistics

void Core::HandleGameSparksAvailable(bool value) {
    if (value) login();
    log().info(std::string("is gamespark avv: ") + (value ? "True" : "False"));
}

// Does nothing without a reachable backend. The result arrives through onLogin, so callers must
// not count on userId being set on return.
void Core::login() {
    BackendClient* backend = backendOf(world());
    if (!backend || !backend->available()) return;
    backend->authenticateDevice([self = Ref<Core>(this)](const LoginAnswer& answer) {
        if (self) self->onLogin(answer);
    });
}

void Core::onLogin(const LoginAnswer& answer) {
    userId = answer.userId;
    if (answer.hasErrors) {
        log().info("Error Authenticating Device..." + answer.errors);
        return;
    }
    // Merging from a partial block would overwrite local statistics with made-up zeros.
    for (const char* key : kScriptData)
        if (!answer.scriptData.contains(key)) {
            log().info(std::string("Error Authenticating Device...{\"error\":\"script data lacks ") + key +
                       "\"}");
            return;
        }
    // Copied as it comes, so a player without a name on the service gets none here, and
    // showLeaderboard then opens the name panel first.
    dname = answer.displayName;
    const bool newPlayer = answer.newPlayer;
    const auto remote = [&](const char* key) { return answer.scriptData.at(key); };

    Prefs& prefs = preferencesOf(world());
    GameManagers* gm = GameManagers::GM.get();
    // The service's "score" is compared with the local "best". With 120 against 90, best becomes
    // 120 and the other five keys are replaced too, even where the local value is higher, so they
    // stay one set. With 90 against 120, or on a tie, the local values are sent up instead.
    if (remote("score") > prefs.getInt("best", 0)) {
        prefs.setInt("best", remote("score"));
        for (const char* key : {"games", "tome", "tomeanother", "kills", "selectedchar"})
            prefs.setInt(key, remote(key));
        if (gm && gm->txtbest) gm->txtbest->text = "x" + std::to_string(prefs.getInt("best", 0));
    } else {
        saveVals();
    }
    // Decided apart from the best score, as a different side may be ahead here. With 500 on the
    // service and 800 locally, 800 stays and is sent; a higher remote total is stored and the
    // level worked out again.
    if (remote("totalscore") > prefs.getInt("totalscore", 0)) {
        prefs.setInt("totalscore", remote("totalscore"));
        if (gm) gm->calculateLevel();
    } else {
        saveVals();
    }

    if (answer.displayName && prefs.getString("name", kDefaultName) == kDefaultName)
        prefs.setString("name", *answer.displayName);
    showInputName();
    if (prefs.getInt("avalin", 0) == 0 && !newPlayer) prefs.setInt("avalin", 1);
    log().info("Device Authenticated...");
}

// Sends the seven values as they stand in the preferences at this moment. Nothing is marked as
// sent, so a failed save is just logged and the next call sends whatever is current then.
void Core::saveVals() {
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    const Prefs& prefs = preferencesOf(world());
    const auto stat = [&](const char* key) { return prefs.getInt(key, 0); };
    EventAttributes attributes = {
        {"SCORE", stat("best")},
        {"GAMES", stat("games")},
        {"TOME", stat("tome")},
        {"TOMEANOTHER", stat("tomeanother")},
        {"KILLS", stat("kills")},
        {"SELECTEDCHAR", stat("selectedchar")},
        {"TOTALSCORE", stat("totalscore")},
    };
    backend->logEvent("SAVE_VALS", std::move(attributes),
                      [self = Ref<Core>(this)](const BackendAnswer& answer) {
                          if (!self) return;
                          if (answer.hasErrors)
                              self->log().info("Error save vals..." + answer.errors);
                          else
                              self->log().info("save vals Posted Successfully...");
                      });
}

void Core::postScore() {
    Prefs& prefs = preferencesOf(world());
    const std::int32_t best = prefs.getInt("best", 0);
    const std::int32_t kills = prefs.getInt("kills", 0);
    // The pair last accepted is kept in the preferences. If both values still match, submitting is
    // skipped and the board fetched at once; a device that has recorded nothing compares 0 with 0
    // and skips too.
    if (best == prefs.getInt("lastscore", 0) && kills == prefs.getInt("lastkilled", 0)) {
        reciveleaderbord();
        return;
    }
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    // The callback carries its own copies of both numbers. If best rises from 90 to 120 while the
    // request is out, 90 is recorded as sent, so the next opening sees the difference and submits
    // 120.
    backend->logEvent("SUMBIT_SCORE", {{"SCORE", best}, {"KILLED", kills}},
                      [self = Ref<Core>(this), best, kills](const BackendAnswer& answer) {
                          if (!self) return;
                          if (answer.hasErrors) {
                              self->log().info("Error Posting Score..." + answer.errors);
                              return;
                          }
                          self->log().info("Score Posted Successfully...");
                          // Only a submission the service took counts as sent: a failed one goes
                          // out again at the next opening.
                          Prefs& store = preferencesOf(self->world());
                          store.setInt("lastscore", best);
                          store.setInt("lastkilled", kills);
                          self->reciveleaderbord();
                      });
}

// --- Leaderboard

void Core::showLeaderboard() {
    BackendClient* backend = backendOf(world());
    if (!backend || !backend->authenticated()) {
        showMessage(nointernetMsg);
        return;
    }
    if (dname)
        showtasinobartar();
    else
        setShown(changeusernamePanel, true);
}

void Core::showtasinobartar() {
    // Empty text means no login answer has supplied an id yet, so this retries the login and
    // closes the board. A userId of none passes, and onLeaderboard then asks for the own entry
    // with empty text.
    if (userId && userId->empty()) {
        login();
        showMessage(nointernetMsg);
        setShown(leadrboardUI, false);
        return;
    }
    setShown(leadrboardUI, true);
    setShown(lbloading, true);
    postScore();
}

void Core::reciveleaderbord() {
    if (SceneObject* rows = grid.get()) {
        // Loops over a copy of the child list, so that destroying rows cannot disturb the loop.
        for (SceneObject* row : std::vector<SceneObject*>(rows->children()))
            world().destroy(row);
        if (auto* list = rows->get<VerticalList>()) list->scroll = 0;
    }
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    // Gives this request a number that its answers must still match. Opened twice in quick
    // succession, the board sends requests 1 and 2; answer 1 then finds opening_ at 2 and is
    // dropped.
    const std::uint64_t opening = ++opening_;
    backend->leaderboardData("best", kBoardSize,
                             [self = Ref<Core>(this), opening](const LeaderboardAnswer& answer) {
                                 // A later opening has cleared the rows and asked again: this
                                 // answer would list every entry a second time.
                                 if (self && opening == self->opening_) self->onLeaderboard(answer);
                             });
}

void Core::onLeaderboard(const LeaderboardAnswer& answer) {
    if (answer.hasErrors) {
        log().info("Error Retrieving Leaderboard Data...");
        return;
    }
    log().info("Found Leaderboard Data...");
    const SceneObject* source = rowPrefab.get();
    SceneObject* rows = grid.get();
    for (const LeaderboardEntry& entry : answer.entries) {
        const auto field = [&](const char* name) -> std::optional<std::int32_t> {
            auto it = entry.fields.find(name);
            return it == entry.fields.end() ? std::nullopt : parseInt32(it->second);
        };
        const std::optional<std::int32_t> score = field("SCORE"), killed = field("KILLED");
        if (!score || !killed) {
            log().info("Unable to parse leaderboard entry of rank " + std::to_string(entry.rank));
            continue;
        }
        if (!source || !rows) continue;
        SceneObject* clone = world().clone(*source, rows);
        if (leaderRow* row = clone->get<leaderRow>())
            row->show(std::int32_t(entry.rank), entry.userName, *score, *killed);
    }
    setShown(lbloading, false);

    myLeaderBoard.clear();
    myLeaderBoard.push_back("best");
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    backend->playerEntries(userId.value_or(std::string()), myLeaderBoard,
                           [self = Ref<Core>(this), opening = opening_](const PlayerEntriesAnswer& own) {
                               if (self && opening == self->opening_) self->onOwnEntry(own);
                           });
}

void Core::onOwnEntry(const PlayerEntriesAnswer& answer) {
    if (answer.hasErrors) {
        log().info("Error retrieving player data");
        return;
    }
    log().info("data: " + answer.json);
    // With exceptions switched off, bad text comes back as a discarded value, which the next check
    // catches.
    const nlohmann::json data = nlohmann::json::parse(answer.json, nullptr, false);
    const auto fail = [this](const std::string& why) { log().info("Unable to parse response: " + why); };
    if (data.is_discarded()) return fail("the answer is not JSON");
    // Each level is checked before it is read: operator[] on a constant JSON object is undefined
    // for a missing key.
    if (!data.is_object() || !data.contains("best") || !data["best"].is_array())
        return fail("no \"best\" list");
    if (data["best"].empty()) return fail("the \"best\" list is empty");
    const nlohmann::json& first = data["best"][0];
    for (const char* key : {"rank", "SCORE", "KILLED"})
        if (!first.is_object() || !first.contains(key) || !first[key].is_number())
            return fail(std::string("\"") + key + "\" is missing or not a number");
    const std::int32_t rank = truncatedNumber(first["rank"]);
    const std::int32_t score = truncatedNumber(first["SCORE"]);
    const std::int32_t killed = truncatedNumber(first["KILLED"]);
    if (leaderRow* row = myleaderrow.get()) row->show(rank, dname.value_or(std::string()), score, killed);
}

void Core::hideLeaderboard() {
    setShown(leadrboardUI, false);
}

void Core::scrollLeaderboard(int pages) {
    SceneObject* rows = grid.get();
    VerticalList* list = rows ? rows->get<VerticalList>() : nullptr;
    if (!list) return;
    // Rows being destroyed still stand in the list until the frame ends; only the live ones count.
    float content = list->paddingTop + list->paddingBottom;
    int live = 0;
    for (const SceneObject* row : rows->children())
        if (row->activeSelf() && !row->markedForDestroy()) {
            const auto* rect = row->get<ScreenRect>();
            content += list->rowHeight > 0 ? list->rowHeight : rect ? rect->sizeDelta.y : 0.0f;
            ++live;
        }
    content += list->spacing * float(std::max(live - 1, 0));
    const float page = screenRectOf(*rows).h;
    // A list shorter than its page would give a negative limit, and clamp needs its upper bound at
    // or above the lower one.
    const float furthest = std::max(0.0f, content - page);
    // With paddings of 5 and 5, ten rows of 50 and a spacing of 10, content is 10 + 500 + 90 =
    // 600. On a page of 200 the furthest scroll is 400: from 200, two pages on would be 600 and
    // stops at 400, while one page back gives 0.
    list->scroll = std::clamp(list->scroll + float(pages) * page, 0.0f, furthest);
}

// --- Display name

void Core::changeusername() {
    TextInput* field = displayname.get();
    const std::string typed = field ? field->text : std::string();
    if (utf8Length(typed) < kShortestName) {
        showMessage("Please Select a Longer Name");
        return;
    }
    if (userId && userId->empty()) {
        login();
        return;
    }
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    // Stops a second press while the request is under way; onNameRefused makes the button usable
    // again.
    if (Button* button = btnchangeuname.get()) button->interactable = false;
    backend->changeDisplayName(typed, [self = Ref<Core>(this)](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.hasErrors) {
            self->onNameRefused(answer);
            return;
        }
        const TextInput* confirmed = self->displayname.get();
        const std::string name = confirmed ? confirmed->text : std::string();
        preferencesOf(self->world()).setString("name", name);
        // Must be set before showLeaderboard, which opens the name panel again while dname is
        // none.
        self->dname = name;
        self->showLeaderboard();
        setShown(self->changeusernamePanel, false);
        self->showInputName();
    });
}

void Core::changeNickName(const std::string& name) {
    // Stored before the service is asked, so the name holds on this device even with no backend or
    // after a refusal.
    preferencesOf(world()).setString("name", name);
    BackendClient* backend = backendOf(world());
    if (!backend) return;
    backend->changeDisplayName(name, [self = Ref<Core>(this), name](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.hasErrors) {
            self->onNameRefused(answer);
            return;
        }
        preferencesOf(self->world()).setString("name", name);
        self->dname = name;
        self->showInputName();
    });
}

void Core::hideChangeNamePanel() {
    setShown(changeusernamePanel, false);
}

void Core::onNameRefused(const BackendAnswer& answer) {
    if (Button* button = btnchangeuname.get()) button->interactable = true;
    // The reason is told apart by words in the error text: a refusal containing them shows the
    // taken-name message, any other a plain "Error".
    showMessage(answer.errors.find("Is Not Unique") != std::string::npos ? kNameTaken : "Error");
}

// --- Helpers

void Core::showMessage(const std::string& text) {
    if (MsgBox* box = msgbox.get()) box->Show(text, MsgBox::deffontsize);
}

void Core::showInputName() {
    GameManagers* gm = GameManagers::GM.get();
    if (gm && gm->inputname) gm->inputname->setText(preferencesOf(world()).getString("name", kDefaultName));
}

void Core::describe(KindBuilder<Core>& k) {
    k.field("dname", &Core::dname);
    k.needed("msgbox", &Core::msgbox);
    k.needed("rowPrefab", &Core::rowPrefab);
    k.needed("grid", &Core::grid);
    k.needed("myleaderrow", &Core::myleaderrow);
    k.needed("leadrboardUI", &Core::leadrboardUI);
    k.needed("lbloading", &Core::lbloading);
    k.needed("changeusernamePanel", &Core::changeusernamePanel);
    k.needed("btnchangeuname", &Core::btnchangeuname);
    k.needed("displayname", &Core::displayname);
    // Run-time state, for traces
    k.state("userId", &Core::userId);
    k.state("nointernetMsg", &Core::nointernetMsg);
    k.state("myLeaderBoard", &Core::myLeaderBoard);

    // Screen controls
    k.operation("showLeaderboard", &Core::showLeaderboard);
    k.operation("changeusername", &Core::changeusername);
    k.operation("hideLeaderboard", &Core::hideLeaderboard);
    k.operation("scrollLeaderboard", &Core::scrollLeaderboard);
    k.operation("hideChangeNamePanel", &Core::hideChangeNamePanel);
}

} // namespace throng
