#pragma once
// The game's side of the online leaderboard: logs the device in whenever the backend becomes
// reachable, merges the statistics on the device with the service's copy, pushes them after a
// match, submits the best score, shows the leaderboard with the player's own row, and changes
// the display name. Every answer arrives on the main thread; nothing here blocks.

#include "online/leader_row.h"
#include "online/msg_box.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace throng {

struct BackendAnswer;
struct LoginAnswer;
struct LeaderboardAnswer;
struct PlayerEntriesAnswer;

class Core : public Component {
public:
    static constexpr const char* kindName = "Core";

    static inline Ref<Core> Instance; // the single backend wrapper
    // Backend state: empty text until the first login answer; none when an answer had no id
    std::optional<std::string> userId = std::string();
    // Display name on the backend; none for a player who never chose one
    std::optional<std::string> dname = std::string();
    Ref<MsgBox> msgbox;
    std::string nointernetMsg = "Please Connect To Internet And Try Again";
    std::vector<std::string> myLeaderBoard; // short codes of the own-entry request
    // Leaderboard panel
    Ref<SceneObject> rowPrefab; // template of one row; carries a leaderRow
    Ref<SceneObject> grid;      // holds the rows
    Ref<leaderRow> myleaderrow; // the player's own standing
    Ref<SceneObject> leadrboardUI;
    Ref<SceneObject> lbloading; // shown while the board is on its way
    // Change-name panel
    Ref<SceneObject> changeusernamePanel;
    Ref<Button> btnchangeuname;
    Ref<TextInput> displayname;

    static void describe(KindBuilder<Core>& k);

    // First step: the instance and the resolution request, before the match manager's set-up.
    void onCreate() override;
    // Second step: every scene object exists, so the availability listener goes on.
    void onStart() override;
    void onDestroy() override;

    // --- Login and statistics
    void HandleGameSparksAvailable(bool value);
    void login();
    void saveVals();
    void postScore();

    // --- Leaderboard and display name
    void showLeaderboard();
    void showtasinobartar();
    void reciveleaderbord();
    void changeusername();
    void changeNickName(const std::string& name);
    void hideLeaderboard();
    // Moves the rows by whole pages of the list (negative: back towards the top), never past
    // the first or the last row.
    void scrollLeaderboard(int pages);
    void hideChangeNamePanel();

private:
    void onLogin(const LoginAnswer& answer);
    void onLeaderboard(const LeaderboardAnswer& answer);
    void onOwnEntry(const PlayerEntriesAnswer& answer);
    void onNameRefused(const BackendAnswer& answer);
    void showMessage(const std::string& text);
    void showInputName();

    int availabilityListener_ = 0;
    // Each opening of the board counts up; answers of an older opening are dropped.
    std::uint64_t opening_ = 0;
};

} // namespace throng
