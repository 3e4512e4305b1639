// Choosing and changing the display name against the real service: the change-name panel, the
// main screen's name field, and the messages for short, taken and refused names.

#include "support/online_fixture.h"

namespace throng::testing_online {
namespace {

// The panel and the main screen's name field both answer a taken name with this text, and it is
// compared exactly.
const char* const kNameTaken = "نام انتخابی تکراری است!";

class DisplayNameTest : public OnEachDatabase {
protected:
    // A new player: no display name yet, so the board asks for one first.
    void openNewPlayer() {
        // A failed ASSERT in this helper ends only the helper, and the calling test runs on.
        openLoggedIn();
        ASSERT_EQ(core->dname, std::nullopt);
        core->showLeaderboard();
        ASSERT_TRUE(namePanel->activeSelf()) << "the panel comes before the board";
        ASSERT_FALSE(board->activeSelf());
    }
    void confirmName(const std::string& name) {
        panelName->setText(name);
        core->changeusername();
        frames(3);
    }
};

TEST_P(DisplayNameTest, ThePanelTakesANameOrSaysWhyNot) {
    // Seeded before the app opens, so the name already belongs to someone else when the panel asks
    // for it.
    seedPlayer("Taken", 1, 0);
    struct Case {
        const char* name;
        std::string typed;
        const char* message; // nullptr: accepted
        bool buttonInteractive;
    };
    // The accepted name must come last: it sets dname and closes the panel, while each refused
    // case expects no name and an open panel. "ab" fails and "abc" passes, so three characters are
    // enough.
    const Case cases[] = {
        {"two characters", "ab", "Please Select a Longer Name", true},
        {"a name another player has", "Taken", kNameTaken, true},
        {"a name the service refuses", std::string(33, 'x'), "Error", true},
        {"three characters", "abc", nullptr, false},
    };
    openNewPlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the previous case's message, so messageShown() speaks for this case alone.
        box->closeMe();
        confirmName(c.typed);
        EXPECT_EQ(confirm->interactable, c.buttonInteractive);
        if (c.message) {
            EXPECT_TRUE(messageShown());
            EXPECT_EQ(message(), c.message);
            EXPECT_TRUE(namePanel->activeSelf());
            EXPECT_EQ(core->dname, std::nullopt);
            EXPECT_EQ(prefs().getString("name", "Player"), "Player");
            continue;
        }
        EXPECT_FALSE(messageShown());
        EXPECT_EQ(core->dname, c.typed);
        // The fallback "?" differs from the typed name, so a name that was not stored fails here.
        EXPECT_EQ(prefs().getString("name", "?"), c.typed);
        EXPECT_EQ(mainName->text, c.typed);
        EXPECT_FALSE(namePanel->activeSelf());
        EXPECT_TRUE(board->activeSelf()) << "an accepted name opens the board";
    }
}

TEST_P(DisplayNameTest, TheMainScreensNameChangesTheDisplayName) {
    // Registers this device with the service before the app opens, so the login finds a known
    // player and brings "Saba" down.
    const RemotePlayer self = remoteLogin(deviceId);
    remoteName(self, "Saba");
    // A score above zero gets the player an entry, which the single row checked at the end depends
    // on.
    localPrefs["best"] = 9;
    openLoggedIn();
    ASSERT_EQ(core->dname, "Saba");

    core->changeNickName("Darya");
    // Read before any frame runs, so the stored name does not wait for the service's answer.
    EXPECT_EQ(prefs().getString("name", "?"), "Darya") << "stored at once";
    frames(3);
    EXPECT_EQ(core->dname, "Darya");
    EXPECT_EQ(mainName->text, "Darya");

    core->showLeaderboard();
    ASSERT_TRUE(until([&] { return logged("data: "); }));
    frames(1);
    EXPECT_EQ(text(own->txtname), "Darya");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(text(rows()[0]->txtname), "Darya") << "the service lists the new name";
}

TEST_P(DisplayNameTest, ATakenNameFromTheMainScreenStaysStoredButNotShownOnline) {
    seedPlayer("Taken", 1, 0);
    const RemotePlayer self = remoteLogin(deviceId);
    remoteName(self, "Saba");
    openLoggedIn();

    core->changeNickName("Taken");
    frames(3);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(message(), kNameTaken);
    // The refusal does not undo the storing, so the device's name and dname now differ.
    EXPECT_EQ(prefs().getString("name", "?"), "Taken");
    EXPECT_EQ(core->dname, "Saba");
}

THRONG_ON_EACH_DATABASE(DisplayNameTest);

} // namespace
} // namespace throng::testing_online
