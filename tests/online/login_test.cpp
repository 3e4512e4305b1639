// Device login against the real service: the merges of the statistics on the device with the
// service's copy, the name and first-run rules, and logins again when the service comes back.

#include "support/online_fixture.h"

namespace throng::testing_online {
namespace {

struct Stats {
    int best = 0, games = 0, tome = 0, tomeanother = 0, kills = 0, totalscore = 0, selectedchar = 0;
};

void writeLocal(std::map<std::string, Prefs::Value>& prefs, const Stats& s) {
    prefs["best"] = s.best, prefs["games"] = s.games, prefs["tome"] = s.tome;
    prefs["tomeanother"] = s.tomeanother, prefs["kills"] = s.kills, prefs["totalscore"] = s.totalscore;
    prefs["selectedchar"] = s.selectedchar;
}

Json saveVals(const Stats& s) {
    return {{"SCORE", s.best},
            {"GAMES", s.games},
            {"TOME", s.tome},
            {"TOMEANOTHER", s.tomeanother},
            {"KILLS", s.kills},
            {"SELECTEDCHAR", s.selectedchar},
            {"TOTALSCORE", s.totalscore}};
}

class LoginTest : public OnEachDatabase {
protected:
    Stats localStats() {
        const auto get = [&](const char* key) { return prefs().getInt(key, 0); };
        return {get("best"),  get("games"),      get("tome"),        get("tomeanother"),
                get("kills"), get("totalscore"), get("selectedchar")};
    }
    static Stats stored(const Json& data) {
        return {data["score"], data["games"],      data["tome"],        data["tomeanother"],
                data["kills"], data["totalscore"], data["selectedchar"]};
    }
};

#define EXPECT_STATS(actual, expected)                                                                       \
    do {                                                                                                     \
        const Stats a_ = (actual), e_ = (expected);                                                          \
        EXPECT_EQ(a_.best, e_.best) << "best";                                                               \
        EXPECT_EQ(a_.games, e_.games) << "games";                                                            \
        EXPECT_EQ(a_.tome, e_.tome) << "tome";                                                               \
        EXPECT_EQ(a_.tomeanother, e_.tomeanother) << "tomeanother";                                          \
        EXPECT_EQ(a_.kills, e_.kills) << "kills";                                                            \
        EXPECT_EQ(a_.totalscore, e_.totalscore) << "totalscore";                                             \
        EXPECT_EQ(a_.selectedchar, e_.selectedchar) << "selectedchar";                                       \
    } while (0)

TEST_P(LoginTest, MergesTheStatisticsWithTheServicesCopy) {
    struct Case {
        const char* name;
        Stats local, remote;
        Stats merged;      // on the device after the login
        int pushes;        // "SAVE_VALS" the login sent
        Stats stored;      // on the service afterwards: what the pushes carried, never lowered
        const char* level; // the level text, when the total score changed
    };
    const Stats local{10, 5, 100, 20, 3, 50, 1};
    const Case cases[] = {
        // Equal best: the device's values win and go out, once per merge that kept them.
        {"equal score", local, {10, 9, 40, 30, 8, 40, 2}, local, 2, {10, 9, 100, 30, 8, 50, 1}, nullptr},
        // A higher best brings the service's block; the higher local total stays and is pushed
        // with the merged block (tome 40, not the device's old 100).
        {"higher score, lower total",
         local,
         {20, 9, 40, 30, 8, 30, 2},
         {20, 9, 40, 30, 8, 50, 2},
         1,
         {20, 9, 40, 30, 8, 50, 2},
         nullptr},
        // Only the total is higher: it alone comes down, with the level; the block goes up.
        {"higher total only",
         local,
         {5, 9, 40, 30, 8, 250, 2},
         {10, 5, 100, 20, 3, 250, 1},
         1,
         {10, 9, 100, 30, 8, 250, 1},
         "2/20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deviceId = newDeviceId();
        const RemotePlayer known = remoteLogin(deviceId);
        remoteEvent(known, "SAVE_VALS", saveVals(c.remote));
        writeLocal(localPrefs, c.local);

        openLoggedIn();
        EXPECT_STATS(localStats(), c.merged);
        EXPECT_EQ(count("save vals Posted Successfully..."), c.pushes);
        EXPECT_EQ(count("Error save vals..."), 0) << lastLog();
        EXPECT_STATS(stored(storedStatistics()), c.stored);
        EXPECT_EQ(gm->txtbest->text, c.merged.best > c.local.best ? "x" + std::to_string(c.merged.best) : "");
        if (c.level) {
            EXPECT_EQ(gm->txtlevel->text, c.level);
        }
        EXPECT_EQ(core->userId, known.playerId);
    }
}

TEST_P(LoginTest, AKnownPlayersNameComesDownOnlyOverTheDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> localName;   // none: never typed
        std::optional<std::string> displayName; // on the service
        std::string expected;
    };
    const Case cases[] = {
        {"default name takes the display name", std::nullopt, "Saba", "Saba"},
        {"typed \"Player\" counts as the default", "Player", "Saba2", "Saba2"},
        {"a chosen name stays", "Kian", "Saba3", "Kian"},
        {"no display name", std::nullopt, std::nullopt, "Player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deviceId = newDeviceId();
        const RemotePlayer known = remoteLogin(deviceId);
        if (c.displayName) remoteName(known, *c.displayName);
        localPrefs.clear();
        if (c.localName) localPrefs["name"] = *c.localName;

        openLoggedIn();
        EXPECT_EQ(prefs().getString("name", "Player"), c.expected);
        EXPECT_EQ(mainName->text, c.expected) << "the name field shows the stored name";
        EXPECT_EQ(core->dname, c.displayName);
    }
}

TEST_P(LoginTest, AKnownPlayerOnAFreshDeviceSkipsTheFirstRun) {
    openLoggedIn();
    EXPECT_FALSE(prefs().hasKey("avalin")) << "a new player keeps the first-run flag at its 0";

    // The same device again, as after a reinstall: the service knows it now.
    localPrefs.clear();
    openLoggedIn();
    EXPECT_EQ(prefs().getInt("avalin", -1), 1);
}

TEST_P(LoginTest, LogsInAgainEachTimeTheServiceComesBack) {
    openLoggedIn();
    EXPECT_TRUE(logged("is gamespark avv: True"));
    const int port = service->port();

    stopService();
    ASSERT_TRUE(until([&] { return logged("is gamespark avv: False"); }));
    EXPECT_EQ(count("Device Authenticated..."), 1);

    startService(port);
    ASSERT_TRUE(until([&] { return count("Device Authenticated...") == 2; })) << lastLog();
    EXPECT_EQ(count("is gamespark avv: True"), 2);
    EXPECT_EQ(count("is gamespark avv: False"), 1) << "one report per change";
}

TEST_P(LoginTest, ARefusedLoginLeavesEverythingAsItWas) {
    deviceId = "short"; // the service takes 32 to 128 characters
    writeLocal(localPrefs, {10, 5, 100, 20, 3, 50, 1});
    localPrefs["name"] = std::string("Kian");
    open();
    ASSERT_TRUE(until([&] { return logged("Error Authenticating Device..."); })) << lastLog();
    frames(2);
    EXPECT_STATS(localStats(), (Stats{10, 5, 100, 20, 3, 50, 1}));
    EXPECT_EQ(core->userId, std::nullopt) << "the failed answer's missing id is kept";
    EXPECT_EQ(core->dname, "") << "the name stays the scene's";
    EXPECT_EQ(count("save vals"), 0);
    EXPECT_FALSE(logged("Device Authenticated..."));
}

THRONG_ON_EACH_DATABASE(LoginTest);

} // namespace
} // namespace throng::testing_online
