#pragma once
// The match manager: the one component that owns a match. It holds the match lists, the screen
// elements of the match and the tuning other behaviours read; it sets a match up, spawns walkers
// and leaders, runs the clock, handles eliminations and fills the standings. Reached through GM.

#include "crowd/agent.h"
#include "crowd/npc_agent.h"
#include "match/endrank_row.h"
#include "match/nearby_search.h"
#include "match/rank_row.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"

#include <string>
#include <vector>

namespace throng {

class GameManagers : public Component {
public:
    static constexpr const char* kindName = "GameManagers";
    static constexpr int tickOrder = TickOrder::matchManager;

    // Rival colours; entry k colours leader k, entry 0 is never dealt
    std::vector<Color> colors;
    // Clock
    float timer = 0; // s left; set to gameTime by initGame
    Ref<Text> timerUI;
    int gameTime = 60; // s per match
    // When above 0, the match keeps this many people in play (a scale run): half of them in the
    // crowds and the rest walkers, topped up every frame. Set before the first frame, more than
    // kPeopleTheCityHolds also makes the city larger.
    int peopleInPlay = 0;
    static constexpr int kPeopleTheCityHolds = 2000; // on the scene's own ground
    // Templates
    Ref<NpcAgent> npcPrefab;      // neutral walker
    Ref<Agent> playerPrefab;      // unused
    Ref<Agent> playerAiPrefab;    // ordinary rival leader
    Ref<SceneObject> statPrefab;  // unused
    Ref<SceneObject> pointPrefab; // crowd label
    // Scene roots
    Ref<SceneObject> buildingsRoot; // unused
    Ref<SceneObject> playersRoot;   // parent of every leader
    Ref<SceneObject> npcRoot;       // parent of every walker and member
    Ref<SceneObject> statRoot;      // unused
    Ref<SceneObject> pointsRoot;    // parent of the crowd labels; shown only while a match runs
    // Rival tuning
    float maxDistanceToAttack = 10; // units at which a rival notices another leader
    float stopAttackTime = 0;       // s a charge lasts; set in the scene
    float RotationSpeed = 1;        // copied into every leader
    Ref<Camera> cam;                // carries the camera director
    // Match lists
    std::vector<Ref<SceneObject>> players;         // leaders; entry 0 is always the player's
    std::vector<Ref<SceneObject>> playersSpawnPos; // entry k places leader k; at least 9
    std::vector<Ref<SceneObject>> npcWalker;       // neutral walkers only
    std::vector<Ref<SceneObject>> points;          // crowd labels, parallel to players
    std::vector<std::string> names;                // rival names; entry 0 is never dealt
    Ref<SceneObject> bombPrefab;
    static inline thread_local Ref<GameManagers>
        GM; // the single match manager (one per thread: balance runs play worlds side by side)
    SoundClip toMyGroupEffect;  // the player's leader recruits someone
    bool gameisStarted = false; // between startGame and GameOver
    LayerMask NpcLayer;         // unused
    int maxKillOnBomb = 10;     // people and leaders one blast handles
    // Screens
    Ref<SceneObject> hudInGame;
    Ref<SceneObject> hudPreGame; // waiting for the starting touch
    Ref<SceneObject> hudMain;
    // Pop-up panels
    Ref<PopupPanel> touchdiaolg;     // pre-match, until the match starts
    Ref<PopupPanel> youkilleddialog; // the player eliminated a rival
    Ref<PopupPanel> lowtimedialog;
    Ref<PopupPanel> attackedtoyoudialog; // a rival charges at the player
    Ref<PopupPanel> unlockchardialog;
    // Screen elements
    Ref<Text> txtkillcount; // rivals the player eliminated this match
    Ref<Text> txtkillname;  // the rival just eliminated by the player
    Ref<Text> txttimeleft;
    Ref<Text> txtbest; // "x" and the best score
    Ref<Text> txtlevel;
    Ref<Text> txtattackename;    // the charging rival
    Ref<Image> imglevelprogress; // fill 0..1
    Ref<Image> imgunlockchar;
    Ref<TextInput> inputname; // the player's name on the main screen
    // Effects
    Ref<SceneObject> tomygroupEff;        // on a recruited walker
    Ref<SceneObject> fromanothergroupeff; // on a member taken from another crowd
    std::vector<Ref<Agent>> AIs;          // special rival templates; at least one
    float minDistanceToFreez = 70;        // unused
    // Ad offer and bombs
    int addedforAd = 0;    // followers granted by the offer this match; 0 = not taken
    bool canstart = false; // the pre-match screen accepts the starting touch
    Ref<Text> txtbombcount;
    int bombcount = 2; // bombs at the start of a match
    Ref<SceneObject> btnaddfollowersforad;
    Ref<Text> txtaddfollowersforad; // unused
    int currbombcount = 0;          // bombs left this match
    int adFollowersForAd = 5;       // followers the offer grants
    // Standings
    Ref<rankRow> rank1;
    Ref<rankRow> rank2;
    Ref<rankRow> rank3;
    Ref<rankRow> rankforme;      // the player's row
    std::vector<Ref<Agent>> pls; // the leaders of players, in standings order
    int myrank = 0;              // 1-based standing of the player's leader
    // Match end
    Ref<SceneObject> killer;               // the leader that eliminated the player's
    int score = 0;                         // the match that just ended
    std::vector<std::string> removednames; // eliminated leaders, in order of elimination
    std::vector<Color> removedcolors;      // parallel to removednames
    Ref<SceneObject> endgamepanel;         // after time-up
    Ref<SceneObject> endgamekilledpanel;   // after the player's elimination
    Ref<Text> txtkilledby;
    Ref<Text> txtrank;
    std::vector<Ref<endrankRow>> endrows; // at least 9

    static void describe(KindBuilder<GameManagers>& k);

    // Second step: the camera director and the character catalogue exist by then.
    std::string fieldProblem() const override;
    void onStart() override;
    // Start on touch, walker top-up, countdown, end on time-up.
    void tick() override;

    // --- Set-up and spawning
    void initGame();
    void SpawnNpc();
    void SpawnPlayer();
    void SpawnFollowers(Ref<SceneObject> _player, int max);
    void RemoveNpcFromArray(Ref<SceneObject> _npc);
    // newplayer none: only hide or show the player's crowd.
    void hidePlayer(bool b, Ref<Agent> newplayer);
    void gotoMain();
    void OnLowMemory();

    // --- Ad offer of extra followers
    void add4Ad();
    void showAdBtnIfReady();
    void onAddFollowersForAdClick();

    // --- Start and end
    void onplayClick();
    void delayedstartgame();
    void startGame();
    void GameOver(bool killed);
    void DestroyPlayer(Ref<SceneObject> Owner, Ref<SceneObject> _player);

    // --- Standings and crown
    void check4King();
    void sortPlayersRank();
    Ref<SceneObject> maxGroup();

    // --- Queries for rival steering; man is the searching leader
    Ref<SceneObject> getNearnestWalker(const SceneObject& man);
    Ref<Agent> getNearnestPlayer(const SceneObject& man);

    // --- Bombs
    void onBomb();
    void addBomb();
    static bool IsDoubleTap(const Input& input);

    // --- Level, unlocks and name
    int calculateLevel();
    void check4UnlockChar();
    void onInputNameChange();

private:
    // End-of-match rows: leaders still in play by standing, then the eliminated in order.
    void fillEndRows();
    // Leaders' Agents in players order (standings are re-sorted by check4King).
    void rebuildStandingsList();

    // Spawns walkers and followers until peopleInPlay people are in play.
    void topUpPeople();
    // Gives a match that keeps more people in play than the scene's city holds a larger city,
    // with as much ground for each person.
    void fitCityToPeople();

    int walkerDrawEnd_ = 198; // walkers are drawn at whole x and z in [2, this)

    bool walkerSpawnFailureLogged_ = false;
    bool followerSpawnFailureLogged_ = false;
    // The searches' grids over npcWalker and players.
    NearbyIndex walkerIndex_;
    NearbyIndex leaderIndex_;
};

} // namespace throng
