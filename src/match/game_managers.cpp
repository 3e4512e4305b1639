/*
 * Runs a match from set-up to final standings. initGame() clears the previous match and spawns
 * walkers and leaders behind the main screen; onplayClick(), a short delay and a held touch then
 * lead to startGame(), and tick() counts down to GameOver(). Leaders are in `players`, the
 * player's own at index 0, with their labels in `points` at the same indices. `pls` lists the same
 * leaders for the standings, so a change to `players` must be followed by rebuildStandingsList(),
 * and check4King() sorts that list by crowd size.
 */
#include "match/game_managers.h"

#include "ads/admob_controller.h"
#include "match/match_colors.h"
#include "match/match_settings.h"
#include "online/core.h"
#include "platform/core/codecs.h"
#include "platform/nav/city.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/shakes.h"
#include "presentation/back_key.h"
#include "presentation/camera_follow.h"
#include "presentation/point_update.h"
#include "progression/characters_holder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace throng {

static_assert(kMostPeopleInPlay == Navigation::kMaxAgents,
              "a match keeps at most one person per place in the crowd");

namespace {

constexpr int kStartingWalkers = 100;
constexpr std::size_t kMaxWalkers = 170;
// The largest count the draw in SpawnPlayer() can give; the two have to change together.
constexpr int kLargestLeaderCount = 9;
constexpr float kSpawnSearchDistance = 50; // units from a drawn point to the mesh
constexpr std::uint32_t kAnyArea = 0xffffffffu;
// Redraws before a spawn gives up: with any mesh in reach of the square a hit comes long before.
constexpr int kMaxSpawnRedraws = 1000;
constexpr float kStartingTouchDelay = 0.3f; // s
constexpr float kPlayerMoverRadius = 0.34f;
const char* const kDefaultName = "Player";

std::string storedName(World& world) {
    return preferencesOf(world).getString("name", kDefaultName);
}

void setShown(SceneObject* object, bool shown) {
    if (object) object->setActive(shown);
}

void setText(Text* text, std::string value) {
    if (text) text->text = std::move(value);
}

// Afterwards the shared generator depends on the clock's reading and no longer on earlier draws,
// so a fixed clock makes the leaders' set-up repeatable.
void reseedFromClock(World& world) {
    world.random.seed(std::uint32_t(world.clock.nowTicks()));
}

} // namespace

// --- Set-up and spawning

// Longer than an hour is no match, and a clock at 0 or below would end it at once.
std::string GameManagers::fieldProblem() const {
    if (gameTime < 1 || gameTime > 3600)
        return "gameTime: expected 1..3600 s, found " + std::to_string(gameTime);
    return {};
}

void GameManagers::onStart() {
    world().setSingleInstance(GM, this);
    world().app.onLowMemory(this, [this] { OnLowMemory(); });
    // Overrides are applied before anything reads these fields: fitCityToPeople() works from
    // peopleInPlay, and initGame() copies gameTime into the timer.
    if (const MatchSettings* settings = world().findService<MatchSettings>()) {
        if (settings->matchSeconds) gameTime = *settings->matchSeconds;
        if (settings->peopleInPlay) peopleInPlay = *settings->peopleInPlay;
    }

    // Short pools cap the leader count instead of reading past their ends.
    const auto checkPool = [this](const char* field, std::size_t size) {
        // This only reports. SpawnPlayer() applies the cap itself, from the shortest of the three
        // pools.
        if (size < std::size_t(kLargestLeaderCount))
            log().error("GameManagers " + object().path() + ": " + field + " holds " + std::to_string(size) +
                        " entries but a match can have " + std::to_string(kLargestLeaderCount) +
                        " leaders; fewer leaders will be spawned");
    };
    checkPool("names", names.size());
    checkPool("colors", colors.size());
    checkPool("playersSpawnPos", playersSpawnPos.size());
    if (AIs.empty())
        log().error("GameManagers " + object().path() +
                    ": AIs is empty; the first rivals use playerAiPrefab");

    // Has to come before initGame(), whose spawning draws points up to walkerDrawEnd_, which a
    // larger city moves outwards.
    fitCityToPeople();
    initGame();
}

void GameManagers::fitCityToPeople() {
    CityGenerator* city = world().findFirst<CityGenerator>();
    // Without a generated city, or with few enough people, the scene keeps its size and its draw
    // range.
    if (!city || peopleInPlay <= kPeopleTheCityHolds) return;
    // Growth in half steps keeps start markers placed every two blocks on street crossings; five
    // times the ground each way is as large as one navigation tile builds well.
    constexpr float kLargestGrowth = 5.0f;
    // Area grows with the square of the side, hence the root. Twice the people the city holds
    // gives 1.41, doubled 2.83, rounded up 3, halved 1.5 times the ground each way; four times the
    // people gives exactly 2.
    const float growth = std::min(
        std::ceil(2.0f * std::sqrt(float(peopleInPlay) / float(kPeopleTheCityHolds))) * 0.5f, kLargestGrowth);
    const glm::vec2 before = city->geometry().groundSize;
    const glm::vec2 size = before * growth;
    // A non-empty answer from resize() counts as failure, and the contact grid and the draw range
    // then stay matched to the old ground.
    if (!city->resize(size).empty()) return;
    // The contact grid keeps its margin around the larger ground: people beyond its edge would
    // pile into the edge cells, and every check near them would read through the pile.
    Physics& physics = world().service<Physics>();
    PhysicsSettings covering = physics.settings();
    // Only the upper corner moves, by exactly as much as the ground grew.
    covering.grid.max += size - before;
    physics.configure(covering);
    // One end serves both axes, so the shorter side decides. The end itself is not drawn: a side
    // of 120 gives 118, and the highest coordinate drawn is 117.
    walkerDrawEnd_ = int(std::lround(std::min(size.x, size.y))) - 2;
    log().info("GameManagers: " + std::to_string(peopleInPlay) + " people in play get a city of " +
               std::to_string(int(size.x)) + " x " + std::to_string(int(size.y)) + " m");
}

// Runs at start and again from gotoMain() after a match, so whatever a match changes and the next
// one reads has to be put back here.
void GameManagers::initGame() {
    invoke("showAdBtnIfReady", 2);
    for (Ref<PopupPanel>* panel : {&youkilleddialog, &attackedtoyoudialog, &lowtimedialog})
        if (PopupPanel* p = panel->get()) p->hideNow();
    if (CameraFollow* director = CameraFollow::Instanse.get()) director->setToDefPos();

    Prefs& prefs = preferencesOf(world());
    setText(txtbest.get(), "x" + std::to_string(prefs.getInt("best", 0)));
    if (TextInput* field = inputname.get()) field->setText(storedName(world()));

    gameisStarted = false;
    canstart = false;
    // tick() counts this copy down; gameTime itself stays intact for the next match.
    timer = float(gameTime);

    setShown(hudInGame.get(), false);
    setShown(hudPreGame.get(), false);
    setShown(hudMain.get(), true);
    setShown(pointsRoot.get(), false);

    // tick() turns the clock red in the last 30 s, and the colour would otherwise carry over.
    if (Text* clock = timerUI.get()) clock->color = match_colors::white;
    setText(txtkillcount.get(), "0");

    // Destruction waits for the end of the frame, so the children stay listed while we walk them.
    const auto destroyChildren = [this](SceneObject* root) {
        if (!root) return;
        for (SceneObject* child : std::vector<SceneObject*>(root->children()))
            world().destroy(child);
    };
    // The lists are cleared by hand because the old objects still exist until the frame ends, and
    // their handles would mix with the new leaders and walkers spawned below.
    pls.clear();
    destroyChildren(playersRoot.get());
    players.clear();
    destroyChildren(npcRoot.get());
    npcWalker.clear();
    destroyChildren(pointsRoot.get());
    points.clear();
    removedcolors.clear();
    removednames.clear();

    // A set people count is reached by the frame tick's top-up instead.
    for (int i = 0; peopleInPlay <= 0 && i < kStartingWalkers; ++i)
        SpawnNpc();
    SpawnPlayer();
}

// Adds one walker or none. A caller such as topUpPeople() recognises failure by npcWalker not
// having grown.
void GameManagers::SpawnNpc() {
    NpcAgent* walkerTemplate = npcPrefab.get();
    if (!walkerTemplate) {
        // The flag is shared with the failure at the end of the method, so whichever comes first
        // is the one logged.
        if (!walkerSpawnFailureLogged_)
            log().error("GameManagers " + object().path() +
                        ": npcPrefab is not set, so no walkers are spawned");
        walkerSpawnFailureLogged_ = true;
        return;
    }
    const Navigation& navigation = world().service<Navigation>();
    // Counts redraws, not draws: the first point plus up to 1000 more.
    for (int redraws = 0; redraws <= kMaxSpawnRedraws; ++redraws) {
        const int x = random().range(2, walkerDrawEnd_);
        const int z = random().range(2, walkerDrawEnd_);
        const auto onMesh =
            navigation.samplePosition(glm::vec3(float(x), 1.0f, float(z)), kSpawnSearchDistance, kAnyArea);
        if (!onMesh) continue;
        SceneObject* walker =
            world().clone(walkerTemplate->object(), *onMesh, glm::quat(1, 0, 0, 0), npcRoot.get());
        npcWalker.push_back(walker);
        return;
    }
    // The frame tick asks again every frame; one line says it all.
    if (!walkerSpawnFailureLogged_)
        log().error("GameManagers " + object().path() +
                    ": no navigation mesh within 50 units of any point drawn in the 2.." +
                    std::to_string(walkerDrawEnd_ - 1) + " square after " + std::to_string(kMaxSpawnRedraws) +
                    " redraws; walker skipped");
    walkerSpawnFailureLogged_ = true;
}

// Creates the leaders of the next match, the player's first, each with its label. It relies on
// initGame() having emptied `players`, `points` and `pls`, since it only appends.
void GameManagers::SpawnPlayer() {
    reseedFromClock(world());
    random().shuffle(names);
    // The upper end is excluded, so a match gets 4 to 9 leaders.
    int leaderCount = random().range(4, 10);
    // A leader's index picks its marker, colour and name alike, so the shortest pool sets the
    // limit: 9 drawn with only 6 colours gives 6 leaders.
    const std::size_t poolLimit = std::min({names.size(), colors.size(), playersSpawnPos.size()});
    leaderCount = std::min(leaderCount, int(poolLimit));

    CameraFollow* director = CameraFollow::Instanse.get();
    for (int k = 0; k < leaderCount; ++k) {
        const std::size_t slot = std::size_t(k);
        SceneObject* marker = playersSpawnPos[slot].get();
        const glm::vec3 at = marker ? marker->position() : glm::vec3(0.0f);
        SceneObject* leader = nullptr;

        // The player's leader has to be created first: hidePlayer(), DestroyPlayer(), GameOver()
        // and the ranking all take players[0] for it.
        if (k == 0) {
            const charactersHolder* catalogue = charactersHolder::Instance.get();
            const Ref<Agent> character = catalogue ? catalogue->getcurrChar() : Ref<Agent>();
            // This happens before anything has been added, so the lists stay empty and tick() sees
            // too few leaders to run a match.
            if (!character) {
                log().error("GameManagers " + object().path() +
                            ": the character catalogue gave no leader template; the match has no leaders");
                return;
            }
            leader = world().clone(character->object(), at,
                                   marker ? marker->rotation() : glm::quat(1, 0, 0, 0), playersRoot.get());
            if (director) {
                director->player = leader;
                director->playerAgent = leader->get<Agent>();
            }
            players.push_back(leader);
            if (auto* mover = leader->get<CharacterMover>()) mover->radius = kPlayerMoverRadius;
            if (auto* agent = leader->get<Agent>()) agent->myname = storedName(world());
        } else {
            const int special = random().range(0, int(AIs.size()));
            // Rivals 1 and 2 are drawn from AIs; the later ones use playerAiPrefab, which also
            // stands in when the drawn entry is empty.
            const Agent* rivalTemplate =
                k <= 2 && !AIs.empty() ? AIs[std::size_t(special)].get() : playerAiPrefab.get();
            if (!rivalTemplate) rivalTemplate = playerAiPrefab.get();
            if (!rivalTemplate) {
                log().error("GameManagers " + object().path() +
                            ": no rival template is set; the match stops at " + std::to_string(k) +
                            " leaders");
                // Unlike the return above, this leaves only the loop, so the leaders placed so far
                // still get their standings and crown.
                break;
            }
            leader = world().clone(rivalTemplate->object(), at, glm::quat(1, 0, 0, 0), playersRoot.get());
            Agent* rival = leader->get<Agent>();
            if (rival) rival->color = colors[slot];
            players.push_back(leader);
            reseedFromClock(world());
            std::string suffix;
            // Two times in three a number from 1 to 999 is appended to the name.
            if (random().range(0, 3) != 0) suffix = std::to_string(random().range(1, 1000));
            if (rival) rival->myname = names[slot] + suffix;
        }

        if (SceneObject* labelTemplate = pointPrefab.get()) {
            SceneObject* label = world().clone(*labelTemplate, pointsRoot.get());
            if (auto* update = label->get<PointUpdate>()) update->player = leader;
            points.push_back(label);
        } else {
            // Keeps points parallel to players even without labels.
            points.push_back(nullptr);
        }
    }

    // Leaders stand still behind the menus until tick() sees the starting touch and sets them
    // running.
    for (const Ref<SceneObject>& leader : players)
        if (SceneObject* o = leader.get())
            if (auto* agent = o->get<Agent>()) agent->setRunning(false);
    // The list has to exist before check4King(), which sorts it and fills the rank rows from it.
    rebuildStandingsList();
    check4King();
}

// Places up to `max` new members near a leader. Each joins through AddPlayer() and is entered in
// both the leader's amount and its member list, which have to grow together.
void GameManagers::SpawnFollowers(Ref<SceneObject> _player, int max) {
    SceneObject* leaderObject = _player.get();
    Agent* leader = leaderObject ? leaderObject->get<Agent>() : nullptr;
    // A missing leader, agent or prefab ends up as a null template here, and the loop below then
    // does not run.
    SceneObject* memberTemplate = leader ? leader->npcPrefab.get() : nullptr;
    if (max > 0 && !memberTemplate)
        log().error("GameManagers: SpawnFollowers needs a leader with an npcPrefab; " +
                    (leaderObject ? leaderObject->path() : std::string("none")) + " gets no followers");

    const Navigation& navigation = world().service<Navigation>();
    int placed = 0;
    int missesInARow = 0;
    while (memberTemplate && placed < max) {
        // The point inside the sphere is drawn before its scale.
        const glm::vec3 direction = random().insideUnitSphere();
        // The scale is a whole number from 3 to 9, so the point is at most 9 units from the leader
        // before it is moved onto the mesh.
        const float reach = float(random().range(3, 10));
        const auto onMesh = navigation.samplePosition(leaderObject->position() + direction * reach,
                                                      kSpawnSearchDistance, kAnyArea);
        if (!onMesh) {
            // Only misses in a row count towards giving up. A hit resets them, so a leader where
            // many points miss still gets its followers, just after more draws.
            if (++missesInARow <= kMaxSpawnRedraws) continue;
            if (!followerSpawnFailureLogged_)
                log().error("GameManagers: no navigation mesh within 50 units around " +
                            leaderObject->path() + "; " + std::to_string(max - placed) +
                            " followers not placed");
            followerSpawnFailureLogged_ = true;
            break;
        }
        missesInARow = 0;
        SceneObject* follower = world().clone(*memberTemplate, *onMesh, glm::quat(1, 0, 0, 0), npcRoot.get());
        if (auto* member = follower->get<NpcAgent>()) {
            member->currentState = NpcAgent::State::Following;
            member->AddPlayer(_player, false);
        }
        leader->amount += 1;
        leader->AddNpcObj(follower);
        ++placed;
    }
    // One crown check and sort serves the whole batch, once the amount has its final value.
    check4King();
}

// Moves the number of people towards peopleInPlay a step at a time, called from each tick(). One
// call feeds at most one crowd and then fills up the walkers.
void GameManagers::topUpPeople() {
    if (players.size() <= 1) return;
    // Crowds first, to half the people, each time the smallest crowd; then walkers.
    const auto count = [this](Agent** smallest) {
        int inCrowds = 0;
        for (const Ref<SceneObject>& leader : players)
            if (SceneObject* o = leader.get())
                if (Agent* agent = o->get<Agent>()) {
                    inCrowds += agent->amount;
                    // On a tie the earlier leader stays the smallest; after its batch it is
                    // larger, so the next call picks another.
                    if (!*smallest || agent->amount < (*smallest)->amount) *smallest = agent;
                }
        return inCrowds;
    };
    Agent* smallest = nullptr;
    const int inCrowds = count(&smallest);
    // With 1000 people and 5 leaders, crowds are to hold 500. If they hold 100 now, the batch is
    // the smaller of 400 missing and a share of 500 / 5 = 100, so the smallest crowd gets 100.
    const int wantedInCrowds = peopleInPlay / 2;
    if (inCrowds < wantedInCrowds && smallest) {
        // Spread over the crowds a batch at a time, so each gets its share.
        const int batch =
            std::max(1, std::min(wantedInCrowds - inCrowds, wantedInCrowds / int(players.size())));
        SpawnFollowers(&smallest->object(), batch);
    }
    // While crowds are below their half, the missing members are not made up with walkers. Once
    // they exceed it, walkers give way: 600 of 1000 in crowds leaves 400 walkers wanted.
    const int wantedWalkers = peopleInPlay - std::max(inCrowds, wantedInCrowds);
    for (int missing = wantedWalkers - int(npcWalker.size()); missing > 0; --missing) {
        const std::size_t before = npcWalker.size();
        SpawnNpc();
        if (npcWalker.size() == before) break; // no place found; the next frame tries again
    }
}

void GameManagers::RemoveNpcFromArray(Ref<SceneObject> _npc) {
    if (!_npc) return; // an absent handle would match the first dead entry
    const auto it = std::find(npcWalker.begin(), npcWalker.end(), _npc);
    if (it != npcWalker.end()) npcWalker.erase(it);
}

// Hides the player's leader and its members when `b` is true and shows them when false. With a new
// character it also puts a clone of that character in the leader's place and destroys the old
// crowd.
void GameManagers::hidePlayer(bool b, Ref<Agent> newplayer) {
    SceneObject* oldLeader = players.empty() ? nullptr : players[0].get();
    if (!oldLeader) return;

    SceneObject* replacement = nullptr;
    if (const Agent* character = newplayer.get()) {
        SceneObject* marker = playersSpawnPos.empty() ? nullptr : playersSpawnPos[0].get();
        replacement = world().clone(character->object(), marker ? marker->position() : glm::vec3(0.0f),
                                    marker ? marker->rotation() : glm::quat(1, 0, 0, 0), playersRoot.get());
    }

    if (Agent* oldAgent = oldLeader->get<Agent>()) {
        for (std::size_t i = 0; i < oldAgent->npcobj.size(); ++i) {
            SceneObject* follower = oldAgent->npcobj[i].get();
            if (!follower) continue; // taken by another crowd since
            follower->setActive(!b);
            if (replacement) {
                // Taken out of the walker list before it is destroyed, so a walker search cannot
                // return an object on its way out.
                RemoveNpcFromArray(follower);
                world().destroy(follower);
            }
        }
    }
    oldLeader->setActive(!b);
    // Without a new character this was a plain hide or show, and the lists need no change.
    if (!replacement) return;

    // The label keeps its place and only changes its target, so `points` stays parallel to
    // `players`.
    for (const Ref<SceneObject>& label : points)
        if (SceneObject* o = label.get())
            if (auto* update = o->get<PointUpdate>(); update && update->player == oldLeader)
                update->player = replacement;

    world().destroy(oldLeader);
    // Replaced in place, so the player's leader stays at index 0. `pls` still names the old agent
    // until it is rebuilt below.
    players[0] = replacement;
    Agent* replacementAgent = replacement->get<Agent>();
    if (CameraFollow* director = CameraFollow::Instanse.get()) {
        director->player = replacement;
        director->playerAgent = replacementAgent;
    }
    if (replacementAgent) replacementAgent->myname = storedName(world());
    rebuildStandingsList();
}

void GameManagers::gotoMain() {
    // Cleared before initGame(), whose delayed showAdBtnIfReady() offers the followers only while
    // this is 0.
    addedforAd = 0;
    if (PopupPanel* panel = touchdiaolg.get()) panel->hideNow();
    setShown(hudMain.get(), true);
    setShown(hudInGame.get(), false);
    setShown(hudPreGame.get(), false);
    initGame();
    if (AdmobController* ads = AdmobController::instance.get()) ads->ShowInterstitial();
}

void GameManagers::OnLowMemory() {
    world().app.releaseUnusedAssets();
}

// --- Ad offer of extra followers

void GameManagers::add4Ad() {
    setShown(btnaddfollowersforad.get(), false);
    // A value above 0 marks the offer as used and keeps the button from coming back until
    // gotoMain() clears it.
    addedforAd = adFollowersForAd;
    if (!players.empty()) SpawnFollowers(players[0], addedforAd);
}

void GameManagers::showAdBtnIfReady() {
    const AdmobController* ads = AdmobController::instance.get();
    if (addedforAd == 0 && ads && ads->isRewardedVideoLoaded()) setShown(btnaddfollowersforad.get(), true);
}

void GameManagers::onAddFollowersForAdClick() {
    if (AdmobController* ads = AdmobController::instance.get())
        ads->RewardBasedVideo(AdmobController::kExtraFollowers, nullptr);
}

// --- Start and end

void GameManagers::tick() {
    // Leaders start running at the touch, while the match itself starts 0.3 s later. A touch held
    // over several frames queues startGame() in each of them, until it runs and clears canstart.
    if (input().pointerHeld() && !gameisStarted && canstart) {
        invoke("startGame", kStartingTouchDelay);
        for (const Ref<SceneObject>& leader : players)
            if (SceneObject* o = leader.get())
                if (auto* agent = o->get<Agent>()) agent->setRunning(true);
    }

    // With a people count set, topUpPeople() aims at that total; otherwise one walker is added per
    // frame until there are 170. Both also run before the match starts, so the streets fill behind
    // the menus.
    if (peopleInPlay > 0)
        topUpPeople();
    else if (npcWalker.size() < kMaxWalkers && players.size() > 1)
        SpawnNpc();

    const SceneObject* mainScreen = hudMain.get();
    // On the press, not while held, and never while the back key has a panel to close first.
    if (!gameisStarted && mainScreen && mainScreen->activeInHierarchy() && input().backPressed()) {
        const BackKey* back = world().findFirst<BackKey>();
        if (!back || !back->somethingOpen()) world().app.quit();
    }

    // The match goes on while there is a rival and at least one whole second left; at 0.99 s the
    // last branch ends it. Returning here before the start keeps the clock at its full time.
    if (players.size() > 1 && std::floor(timer) > 0) {
        if (!gameisStarted) return;
        timer -= time().deltaTime();
        // For 95.4 s this gives 1 minute and floor(95.4 - 60) = 35 seconds, shown as 01:35.
        const int minutes = int(std::floor(timer / 60));
        const int seconds = int(std::floor(timer - 60.0f * float(minutes)));
        if (Text* clock = timerUI.get()) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "%02d:%02d", minutes, seconds);
            clock->text = shown;
            if (timer < 30) clock->color = match_colors::red;
        }
        PopupPanel* warning = lowtimedialog.get();
        const int wholeSeconds = int(std::floor(timer));
        // A whole second spans many frames and each would open the warning again. It is shown for
        // 2 s, longer than the second that triggers it, so this check lets it open once.
        if (!warning || warning->isShown()) return;
        if (wholeSeconds == 60) {
            warning->showFor(2);
            if (Text* t = txttimeleft.get()) {
                t->text = "60s";
                t->color = match_colors::white;
            }
        } else if (wholeSeconds == 30) {
            log().info("show30");
            warning->showFor(2);
            if (Text* t = txttimeleft.get()) {
                t->text = "30s";
                t->color = match_colors::red;
            }
        }
    } else if (gameisStarted) {
        // GameOver() clears gameisStarted, so this branch is not taken again for the same match.
        GameOver(false);
    }
}

void GameManagers::onplayClick() {
    setShown(hudMain.get(), false);
    // Until canstart is set a held pointer is ignored, so the press on Play does not count as the
    // starting touch unless it is held on past the delay.
    invoke("delayedstartgame", kStartingTouchDelay);
    setShown(hudPreGame.get(), true);
    if (PopupPanel* panel = touchdiaolg.get()) panel->show();
    if (AdmobController* ads = AdmobController::instance.get()) ads->ShowInterstitial();
}

void GameManagers::delayedstartgame() {
    canstart = true;
}

void GameManagers::startGame() {
    setShown(pointsRoot.get(), true);
    gameisStarted = true;
    setShown(hudInGame.get(), true);
    setShown(hudMain.get(), false);
    if (PopupPanel* panel = touchdiaolg.get()) panel->close();
    // Bombs are restocked at each start, so neither unused nor added ones carry over from the
    // match before.
    currbombcount = bombcount;
    setText(txtbombcount.get(), std::to_string(currbombcount));
    // Stops tick() from queueing another start while the touch is still held.
    canstart = false;
}

// Ends the match and records its score. With `killed` true, DestroyPlayer() has already set
// `killer` and `score`; otherwise the score is taken here from the player's crowd.
void GameManagers::GameOver(bool killed) {
    // A start still queued by a held touch must not restart the match that just ended.
    cancelInvoke("startGame");
    Prefs& prefs = preferencesOf(world());
    prefs.setInt("games", prefs.getInt("games", 0) + 1);
    setShown(pointsRoot.get(), false);
    gameisStarted = false;

    if (killed) {
        setShown(endgamekilledpanel.get(), true);
        setText(txtrank.get(), "GameOver");
        const SceneObject* eliminator = killer.get();
        const Agent* eliminatorAgent = eliminator ? eliminator->get<Agent>() : nullptr;
        setText(txtkilledby.get(), eliminatorAgent ? eliminatorAgent->myname : std::string());
    } else {
        // Time-up, or no rival left with time still on the clock: both score the player's crowd
        // and show the standings, so a won match never records an earlier match's score.
        const SceneObject* own = players.empty() ? nullptr : players[0].get();
        const Agent* ownAgent = own ? own->get<Agent>() : nullptr;
        score = ownAgent ? ownAgent->amount : 0;
        setShown(endgamepanel.get(), true);
        setShown(hudInGame.get(), false);
        fillEndRows();
    }

    // `best` keeps the highest single score, while `totalscore` sums every match and is what
    // calculateLevel() reads. Both are stored before saveVals() is called.
    if (score > prefs.getInt("best", 0)) prefs.setInt("best", score);
    prefs.setInt("totalscore", prefs.getInt("totalscore", 0) + score);
    if (Core* backend = Core::Instance.get()) backend->saveVals();
}

// Fills the rows with the live leaders in the order of `pls`, followed by the eliminated ones in
// the order they went out.
void GameManagers::fillEndRows() {
    const std::string playerName = storedName(world());
    const auto background = [](endrankRow& row) { return row.object().get<Image>(); };
    const auto highlight = [&](endrankRow& row, bool isPlayer) {
        if (Image* image = background(row)) image->color = isPlayer ? match_colors::red : match_colors::white;
    };

    for (std::size_t i = 0; i < endrows.size(); ++i) {
        endrankRow* row = endrows[i].get();
        if (!row) continue;
        // Rows keep what an earlier match wrote, so each is hidden and turned white first, and
        // only those with an entry are shown again.
        row->object().setActive(false);
        highlight(*row, false);
        if (i >= pls.size()) continue;
        row->object().setActive(true);
        row->setRank(pls[i], int(i) + 1);
        const Agent* leader = pls[i].get();
        highlight(*row, leader && leader->myname == playerName);
    }

    const std::size_t filled = pls.size();
    for (std::size_t j = 0; j < removednames.size(); ++j) {
        // The ranks run on without a gap: with 3 leaders alive, the first one eliminated gets
        // index 3 and rank 4.
        const std::size_t index = filled + j;
        endrankRow* row = index < endrows.size() ? endrows[index].get() : nullptr;
        // Entries beyond the last row are left out.
        if (!row) continue;
        row->object().setActive(true);
        const Color colour = j < removedcolors.size() ? removedcolors[j] : match_colors::white;
        row->setRank(removednames[j], colour, int(index) + 1);
        highlight(*row, removednames[j] == playerName);
    }
}

// Eliminates a leader, with two outcomes: a rival is taken out of the lists and play goes on,
// while the player's own leader stays in place and the match ends. Without an eliminator the
// victim still goes out, and nobody is credited.
void GameManagers::DestroyPlayer(Ref<SceneObject> Owner, Ref<SceneObject> _player) {
    SceneObject* victim = _player.get();
    Agent* victimAgent = victim ? victim->get<Agent>() : nullptr;
    // A leader already eliminated this frame is not eliminated twice.
    if (!victimAgent || victim->markedForDestroy()) return;
    SceneObject* eliminator = Owner.get();
    Agent* eliminatorAgent = eliminator ? eliminator->get<Agent>() : nullptr;

    if (eliminatorAgent) eliminatorAgent->killed += 1;
    // Name and colour are copied because the object will not last until the standings are shown.
    // Both lists grow together, so entry j of one belongs to entry j of the other.
    removednames.push_back(victimAgent->myname);
    removedcolors.push_back(victimAgent->color);

    if (victimAgent->isAi) {
        // The popup and the kill counter belong to the player, so eliminations among rivals pass
        // without them.
        if (eliminatorAgent && !players.empty() && players[0] == eliminator) {
            if (PopupPanel* panel = youkilleddialog.get()) panel->showFor(3);
            setText(txtkillcount.get(), std::to_string(eliminatorAgent->killed));
            if (Text* t = txtkillname.get()) {
                t->text = victimAgent->myname;
                t->color = victimAgent->color;
            }
        }
        const auto listed = std::find(players.begin(), players.end(), victim);
        world().destroy(victim);
        if (listed == players.end()) return;
        // The index is kept because the label at the same place in `points` has to go too.
        // Removing only one of the two would pair the later leaders with the wrong labels.
        const std::size_t i = std::size_t(listed - players.begin());
        players.erase(listed);
        rebuildStandingsList();
        if (i < points.size()) {
            if (SceneObject* label = points[i].get()) world().destroy(label);
            points.erase(points.begin() + std::ptrdiff_t(i));
        }
        return;
    }

    // The player's leader stays as players[0]; the match ends around it.
    CameraShake* shake = nullptr;
    // The shake on the assigned camera is preferred; if there is none, one found in the scene is
    // used.
    if (const Camera* camera = cam.get()) shake = camera->object().get<CameraShake>();
    if (!shake) shake = world().findFirst<CameraShake>();
    if (shake) shake->shake(1, 1);
    // Both values have to be set before GameOver(true), which shows the eliminator's name and
    // records the score.
    killer = Owner;
    score = victimAgent->amount;
    GameOver(true);
}

// --- Standings and crown

void GameManagers::rebuildStandingsList() {
    pls.clear();
    // Dead handles are dropped, but a leader without an agent adds an empty entry, which
    // sortPlayersRank() puts last.
    for (const Ref<SceneObject>& leader : players)
        if (SceneObject* o = leader.get()) pls.push_back(o->get<Agent>());
}

Ref<SceneObject> GameManagers::maxGroup() {
    if (players.empty()) return nullptr;
    // The first entry wins ties, so the player's leader keeps the crown among equals.
    SceneObject* best = players[0].get();
    const Agent* bestAgent = best ? best->get<Agent>() : nullptr;
    // INT_MIN stands for no crowd at all, so any leader with an agent beats a first entry without
    // one.
    int bestSize = bestAgent ? bestAgent->amount : INT_MIN;
    for (const Ref<SceneObject>& leader : players) {
        SceneObject* o = leader.get();
        const Agent* agent = o ? o->get<Agent>() : nullptr;
        if (agent && agent->amount > bestSize) best = o, bestSize = agent->amount;
    }
    return best;
}

// Refreshes everything that depends on crowd sizes, the crown first and then the ranking, so it
// has to be called after amounts change.
void GameManagers::check4King() {
    const SceneObject* king = maxGroup().get();
    for (const Ref<SceneObject>& leader : players) {
        SceneObject* o = leader.get();
        const Agent* agent = o ? o->get<Agent>() : nullptr;
        // Set on each leader and not only on the largest, so that the previous holder loses its
        // crown.
        if (agent && agent->crown) agent->crown->setActive(o == king);
    }
    sortPlayersRank();
}

void GameManagers::sortPlayersRank() {
    rankRow* topRows[] = {rank1.get(), rank2.get(), rank3.get()};
    for (rankRow* row : topRows)
        if (row) row->object().setActive(false);

    // An empty entry counts as the smallest possible crowd and goes to the end.
    const auto size = [](const Ref<Agent>& a) { return a ? a->amount : INT_MIN; };
    // The stable sort leaves equal crowds in the order they had, so tied leaders do not swap rows
    // from one call to the next.
    std::stable_sort(pls.begin(), pls.end(),
                     [&](const Ref<Agent>& x, const Ref<Agent>& y) { return size(x) > size(y); });

    const SceneObject* own = players.empty() ? nullptr : players[0].get();
    bool ownInTopRows = false;
    for (std::size_t i = 0; i < pls.size(); ++i) {
        const Agent* agent = pls[i].get();
        const bool isOwn = agent && own && &agent->object() == own;
        // Ranks start at 1. If the player's leader is not in the list, the last known rank stays.
        if (isOwn) myrank = int(i) + 1;
        if (i < 3) {
            if (rankRow* row = topRows[i]) {
                row->object().setActive(true);
                row->changePlayer(pls[i], -1);
            }
            ownInTopRows = ownInTopRows || isOwn;
        }
    }

    rankRow* ownRow = rankforme.get();
    if (!ownRow) return;
    // The extra row appears only when the player is outside the top three: at rank 5 the display
    // shows ranks 1, 2, 3 and this row.
    ownRow->object().setActive(!ownInTopRows);
    if (!ownInTopRows && own) ownRow->changePlayer(own->get<Agent>(), myrank);
}

// --- Queries for rival steering

namespace {

// The rule of firstThenNearer() through the list's grid, filed afresh when the list or a
// candidate's place has changed.
SceneObject* searchThrough(NearbyIndex& index, const std::vector<Ref<SceneObject>>& list,
                           const SceneObject& man, float reach) {
    if (!index.current(list)) index.rebuild(list, reach);
    return index.firstThenNearer(man, reach);
}

} // namespace

Ref<SceneObject> GameManagers::getNearnestWalker(const SceneObject& man) {
    constexpr float kWalkerSearchRadius = 8;
    // Walkers and leaders each have an index of their own, so searching them in turn does not
    // force a refiling every time.
    return searchThrough(walkerIndex_, npcWalker, man, kWalkerSearchRadius);
}

Ref<Agent> GameManagers::getNearnestPlayer(const SceneObject& man) {
    SceneObject* found = searchThrough(leaderIndex_, players, man, maxDistanceToAttack);
    return found ? found->get<Agent>() : nullptr;
}

// --- Bombs

void GameManagers::onBomb() {
    AdmobController* ads = AdmobController::instance.get();
    // With no bomb left the control asks for a rewarded video instead, and nothing is dropped or
    // counted.
    if (currbombcount <= 0) {
        if (ads) ads->RewardBasedVideo(AdmobController::kExtraBomb, nullptr);
        return;
    }
    currbombcount -= 1;
    setText(txtbombcount.get(), std::to_string(currbombcount));
    if (SceneObject* own = players.empty() ? nullptr : players[0].get())
        if (auto* agent = own->get<Agent>()) agent->createBomb();

    // The ad-bomb control sits two levels above the count, as that parent's second child.
    Text* count = txtbombcount.get();
    SceneObject* holder = count && count->object().parent() ? count->object().parent()->parent() : nullptr;
    const bool rewardedVideoLoaded = ads && ads->isRewardedVideoLoaded();
    // Shown only when that was the last bomb and a rewarded video is ready; otherwise it is hidden
    // again.
    if (SceneObject* adBomb = holder ? holder->child(1) : nullptr)
        adBomb->setActive(currbombcount == 0 && rewardedVideoLoaded);
}

void GameManagers::addBomb() {
    currbombcount += 1;
    setText(txtbombcount.get(), std::to_string(currbombcount));
}

bool GameManagers::IsDoubleTap(const Input& input) {
    // Judged from the current touch data alone, with no memory of earlier taps: a single finger
    // that has just gone down, with a time step between 0 and 1 s and less than 1 unit of
    // movement.
    if (input.touchCount() != 1) return false;
    const Touch& touch = input.touches().front();
    return touch.phase == TouchPhase::Began && touch.deltaTime > 0 && touch.deltaTime < 1 &&
           glm::length(touch.deltaPosition) < 1;
}

// --- Level, unlocks and name

int GameManagers::calculateLevel() {
    constexpr int kTopLevel = 20;
    const int total = preferencesOf(world()).getInt("totalscore", 0);
    // This value survives only for a total below 0, because the bands in the loop cover 0 to 2000
    // without a gap.
    int level = 1;
    // Both bounds inclusive: a score on a step's boundary takes the higher step.
    for (int i = 0; i < kTopLevel; ++i)
        if (i * 100 <= total && total <= (i + 1) * 100) level = i;
    // A total of 350 gives level 3, and 200 fits two bands and takes the later one, 2. Exactly
    // 2000 fits just the last band and gives 19, so level 20 begins at 2001.
    if (total > 2000) level = kTopLevel;
    setText(txtlevel.get(), std::to_string(level) + "/20");
    if (Image* bar = imglevelprogress.get()) bar->fillAmount = float(level) / float(kTopLevel);
    return level;
}

void GameManagers::check4UnlockChar() {
    charactersHolder* catalogue = charactersHolder::Instance.get();
    if (!catalogue) return;
    // The refresh after the first announcement marks every character unlocked by now as opened,
    // so one call announces at most one.
    for (std::size_t i = 0; i < catalogue->characters.size(); ++i) {
        const characterInfo& character = catalogue->characters[i];
        // `opened` is the state at the last refresh and isOpen() the state now, so a character
        // passes only if it was unlocked in between.
        if (character.opened || !catalogue->isOpen(character)) continue;
        if (Image* picture = imgunlockchar.get()) picture->sprite = character.imageOfChar;
        if (PopupPanel* panel = unlockchardialog.get()) panel->showFor(3);
        catalogue->loadOpendedChars();
    }
}

void GameManagers::onInputNameChange() {
    const TextInput* field = inputname.get();
    if (!field) return;
    const std::string& typed = field->text;
    // Names of one or two characters are not stored, and the previous name stays in force. The
    // length counts characters and not bytes, so accented letters count once.
    if (utf8Length(typed) <= 2) return;
    preferencesOf(world()).setString("name", typed);
    // The match set up behind the main screen is the next one played: its leader takes the name now.
    if (SceneObject* own = players.empty() ? nullptr : players[0].get()) {
        if (Agent* leader = own->get<Agent>()) leader->myname = typed;
        // Entry 0 of `points` is the label of players[0], the player's leader.
        const SceneObject* label = points.empty() ? nullptr : points[0].get();
        const PointUpdate* update = label ? label->get<PointUpdate>() : nullptr;
        if (Text* name = update ? update->txtname.get() : nullptr) name->text = typed;
    }
    if (Core* backend = Core::Instance.get()) backend->changeNickName(typed);
}

void GameManagers::describe(KindBuilder<GameManagers>& k) {
    k.field("colors", &GameManagers::colors);
    k.needed("timerUI", &GameManagers::timerUI);
    k.field("gameTime", &GameManagers::gameTime);
    k.needed("npcPrefab", &GameManagers::npcPrefab);
    k.field("playerPrefab", &GameManagers::playerPrefab);
    k.needed("playerAiPrefab", &GameManagers::playerAiPrefab);
    k.field("statPrefab", &GameManagers::statPrefab);
    k.needed("pointPrefab", &GameManagers::pointPrefab);
    k.field("buildingsRoot", &GameManagers::buildingsRoot);
    k.needed("playersRoot", &GameManagers::playersRoot);
    k.needed("npcRoot", &GameManagers::npcRoot);
    k.field("statRoot", &GameManagers::statRoot);
    k.needed("pointsRoot", &GameManagers::pointsRoot);
    k.field("maxDistanceToAttack", &GameManagers::maxDistanceToAttack);
    k.field("stopAttackTime", &GameManagers::stopAttackTime);
    k.field("RotationSpeed", &GameManagers::RotationSpeed);
    k.needed("cam", &GameManagers::cam);
    k.field("playersSpawnPos", &GameManagers::playersSpawnPos);
    k.field("names", &GameManagers::names);
    k.needed("bombPrefab", &GameManagers::bombPrefab);
    k.field("toMyGroupEffect", &GameManagers::toMyGroupEffect);
    k.field("NpcLayer", &GameManagers::NpcLayer);
    k.field("maxKillOnBomb", &GameManagers::maxKillOnBomb);
    k.needed("hudInGame", &GameManagers::hudInGame);
    k.needed("hudPreGame", &GameManagers::hudPreGame);
    k.needed("hudMain", &GameManagers::hudMain);
    k.needed("touchdiaolg", &GameManagers::touchdiaolg);
    k.needed("youkilleddialog", &GameManagers::youkilleddialog);
    k.needed("lowtimedialog", &GameManagers::lowtimedialog);
    k.needed("attackedtoyoudialog", &GameManagers::attackedtoyoudialog);
    k.needed("unlockchardialog", &GameManagers::unlockchardialog);
    k.needed("txtkillcount", &GameManagers::txtkillcount);
    k.needed("txtkillname", &GameManagers::txtkillname);
    k.needed("txttimeleft", &GameManagers::txttimeleft);
    k.needed("txtbest", &GameManagers::txtbest);
    k.needed("txtlevel", &GameManagers::txtlevel);
    k.needed("txtattackename", &GameManagers::txtattackename);
    k.needed("imglevelprogress", &GameManagers::imglevelprogress);
    k.needed("imgunlockchar", &GameManagers::imgunlockchar);
    k.needed("inputname", &GameManagers::inputname);
    k.needed("tomygroupEff", &GameManagers::tomygroupEff);
    k.needed("fromanothergroupeff", &GameManagers::fromanothergroupeff);
    k.field("AIs", &GameManagers::AIs);
    k.field("minDistanceToFreez", &GameManagers::minDistanceToFreez);
    k.needed("txtbombcount", &GameManagers::txtbombcount);
    k.field("bombcount", &GameManagers::bombcount);
    k.needed("btnaddfollowersforad", &GameManagers::btnaddfollowersforad);
    k.field("txtaddfollowersforad", &GameManagers::txtaddfollowersforad);
    k.field("adFollowersForAd", &GameManagers::adFollowersForAd);
    k.needed("rank1", &GameManagers::rank1);
    k.needed("rank2", &GameManagers::rank2);
    k.needed("rank3", &GameManagers::rank3);
    k.needed("rankforme", &GameManagers::rankforme);
    k.needed("endgamepanel", &GameManagers::endgamepanel);
    k.needed("endgamekilledpanel", &GameManagers::endgamekilledpanel);
    k.needed("txtkilledby", &GameManagers::txtkilledby);
    k.needed("txtrank", &GameManagers::txtrank);
    k.field("endrows", &GameManagers::endrows);
    // Run-time state, for traces
    k.state("timer", &GameManagers::timer);
    k.state("players", &GameManagers::players);
    k.state("npcWalker", &GameManagers::npcWalker);
    k.state("points", &GameManagers::points);
    k.state("pls", &GameManagers::pls);
    k.state("gameisStarted", &GameManagers::gameisStarted);
    k.state("canstart", &GameManagers::canstart);
    k.state("addedforAd", &GameManagers::addedforAd);
    k.state("currbombcount", &GameManagers::currbombcount);
    k.state("myrank", &GameManagers::myrank);
    k.state("killer", &GameManagers::killer);
    k.state("score", &GameManagers::score);
    k.state("removednames", &GameManagers::removednames);
    k.state("removedcolors", &GameManagers::removedcolors);

    // Timed calls
    k.operation("startGame", &GameManagers::startGame);
    // invoke() and cancelInvoke() use these same strings, so a renamed operation has to be renamed
    // there too.
    k.operation("delayedstartgame", &GameManagers::delayedstartgame);
    k.operation("showAdBtnIfReady", &GameManagers::showAdBtnIfReady);
    // Screen controls
    k.operation("onplayClick", &GameManagers::onplayClick);
    k.operation("gotoMain", &GameManagers::gotoMain);
    k.operation("onAddFollowersForAdClick", &GameManagers::onAddFollowersForAdClick);
    k.operation("onBomb", &GameManagers::onBomb);
    k.operation("onInputNameChange", &GameManagers::onInputNameChange);
}

} // namespace throng
