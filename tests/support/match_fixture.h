/*
 * Builds the match in dependency order and then drives it frame by frame. load() makes the
 * templates first, then the camera and the catalogue, and last the manager, which takes references
 * to all of them. This happens inside a loading scope, and the pending starts run once it has
 * closed, when the wiring is complete. The world and the plain pointers to its objects are shared
 * by the builders and the tests, so load() must come before startMatch() or any accessor that goes
 * through gm.
 */
#pragma once
// A tiny match built in code: a flat 200 x 200 ground with a navigation mesh, a camera with its
// director, a character catalogue of two playable characters, walker, member, rival and label
// templates, and a match manager wired to every screen element it fills. Loading it runs the
// manager's set-up, so a test starts on the main screen with a match set up behind it.
//
// Nothing in it carries a collider except the player's character mover (optional), so crowds
// never touch unless a test makes them: the match runs its clock undisturbed.

#include "crowd/agent.h"
#include "crowd/npc_agent.h"
#include "game/kinds.h"
#include "match/endrank_row.h"
#include "match/game_managers.h"
#include "match/rank_row.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_mover.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/shakes.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "presentation/camera_follow.h"
#include "presentation/point_update.h"
#include "progression/characters_holder.h"
#include "support/flat_ground.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng::testing_match {

inline constexpr double kFrame = 1.0 / 60.0;
// Names, colours and spawn markers all come in this number. The name table in buildManager() is
// sized by it, so raising it without adding names would leave null entries there.
inline constexpr int kPoolSize = 10;

struct MatchOptions {
    // When false, the world gets no ground mesh at all, for tests of what happens without one.
    bool buildNavMesh = true;
    bool heroHasMover = true; // the only collider of the fixture
};

class MatchFixture : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // Builds the scene; the manager's set-up (initGame) runs before this returns.
    void load(MatchOptions options = {}) {
        // The clock is fixed before anything is built, so the frames a test steps do not depend on
        // real time.
        world.clock.fix();
        if (options.buildNavMesh) {
            const NavBuildReport report = testing_support::buildFlatGround(world, {200, 200});
            ASSERT_TRUE(report.ok) << report.error;
        }
        {
            // The inner block closes the loading scope before runPendingStarts(). The manager's
            // set-up needs the templates, panels and spawn markers assigned by the four builders,
            // so none of them may move below the block.
            auto scope = world.loading();
            buildTemplates(options);
            buildCamera();
            buildCatalogue();
            buildManager();
        }
        world.runPendingStarts();
        // Stops load() here if the set-up did not register a manager. An ASSERT only leaves this
        // function, so a caller that must not go on has to check for a fatal failure itself.
        ASSERT_TRUE(GameManagers::GM) << "the manager registers itself in its second step";
    }

    void stepFrames(int frames) {
        for (int i = 0; i < frames; ++i)
            world.step(kFrame);
    }

    // Play control, the settling time, a touch and the 0.3 s to the start.
    void startMatch() {
        gm->onplayClick();
        // Twenty frames are a third of a second for the screen to settle before the touch.
        stepFrames(20);
        world.input.pointerDown({360, 640});
        stepFrames(1);
        world.input.pointerUp({360, 640});
        // With the frame between press and release this makes 20 frames, about 0.33 s. The start
        // needs 0.3 s, which is 18 frames, so two are left as a margin.
        stepFrames(19);
        ASSERT_TRUE(gm->gameisStarted);
    }

    // at() throws for an index past the last leader, so a wrong number fails the test instead of
    // reading stray memory.
    Agent* leader(std::size_t i) const { return gm->players.at(i)->get<Agent>(); }
    // The user's own leader is expected in the first place of the manager's list.
    Agent* own() const { return leader(0); }
    std::size_t leaderCount() const { return gm->players.size(); }

    // Looks at the object's own switch and not at its parents: something switched on inside a
    // hidden panel still counts as shown. An empty reference counts as not shown.
    static bool shown(const Ref<SceneObject>& o) { return o && o->activeSelf(); }
    template <class C>
    static bool shown(const Ref<C>& c) {
        // A component has no switch of its own here, so its object answers for it.
        return c && c->object().activeSelf();
    }

    // Owns the objects that the pointers below refer to; they are null until load() has run.
    World world;
    GameManagers* gm = nullptr;

    // Templates
    SceneObject* walkerTemplate = nullptr;
    SceneObject* memberTemplate = nullptr;
    SceneObject* heroTemplate = nullptr;
    SceneObject* knightTemplate = nullptr;
    SceneObject* rivalTemplate = nullptr;
    std::vector<SceneObject*> specialTemplates;
    SceneObject* labelTemplate = nullptr;
    // Scene
    SceneObject* cameraObject = nullptr;
    charactersHolder* catalogue = nullptr;
    Ref<SceneObject> adBombControl;

private:
    Text* text(SceneObject* parent, const char* name) {
        return world.createObject(name, parent)->add<Text>();
    }
    Image* image(SceneObject* parent, const char* name) {
        return world.createObject(name, parent)->add<Image>();
    }
    PopupPanel* panel(SceneObject* parent, const char* name) {
        SceneObject* o = world.createObject(name, parent);
        // Dialogs start switched off, so shown() is false for them until the match opens one.
        o->setActive(false);
        return o->add<PopupPanel>();
    }

    // Walkers and crowd members are built alike, from a navigation agent and the crowd behaviour;
    // they differ only in the reference that leads to them.
    SceneObject* person(const char* name) {
        SceneObject* o = world.createTemplate(name);
        o->tag = "Npc";
        o->add<NavAgent>();
        o->add<NpcAgent>();
        return o;
    }

    // Computer-led leaders get a navigation agent, while the user's characters move by a
    // CharacterMover if the options ask for one. The function reads memberTemplate, so that must
    // be built first.
    SceneObject* leaderTemplate(const char* name, bool isAi, bool withMover) {
        SceneObject* o = world.createTemplate(name);
        o->tag = "Player";
        auto* agent = o->add<Agent>();
        agent->isAi = isAi;
        agent->npcPrefab = memberTemplate;
        agent->color = {0.2f, 0.8f, 0.2f, 1.0f};
        // The crown is a child of the template and starts hidden, so a new leader does not wear
        // one until the match gives it.
        SceneObject* crown = world.createTemplate("crown", o);
        crown->setActive(false);
        agent->crown = crown;
        if (isAi) o->add<NavAgent>();
        if (withMover) o->add<CharacterMover>();
        return o;
    }

    void buildTemplates(const MatchOptions& options) {
        walkerTemplate = person("Walker");
        // Has to precede the leader templates below, which copy this pointer into npcPrefab; built
        // later, they would hold null and have no one to add to their crowds.
        memberTemplate = person("Member");
        heroTemplate = leaderTemplate("Hero", false, options.heroHasMover);
        knightTemplate = leaderTemplate("Knight", false, options.heroHasMover);
        rivalTemplate = leaderTemplate("Rival", true, false);
        specialTemplates = {leaderTemplate("SpecialA", true, false), leaderTemplate("SpecialB", true, false)};
        labelTemplate = world.createTemplate("Label");
        // The label's number is a child text named Amount, made from a live object's helper
        // although its parent is a template.
        labelTemplate->add<PointUpdate>();
        text(labelTemplate, "Amount");
    }

    void buildCamera() {
        cameraObject = world.createObject("Camera");
        cameraObject->tag = "MainCamera";
        // Inside the 200 x 200 ground at x = 100, its middle, and 40 units before the line of
        // spawn markers at z = 100.
        cameraObject->setPosition({100, 20, 60});
        cameraObject->add<Camera>();
        cameraObject->add<CameraFollow>();
        cameraObject->add<CameraShake>();
    }

    void buildCatalogue() {
        SceneObject* o = world.createObject("Characters");
        catalogue = o->add<charactersHolder>();
        // The hero keeps the default countToCollect, unlike the knight below, which gives tests
        // one character of each sort.
        characterInfo hero;
        hero.charAgent = heroTemplate->get<Agent>();
        hero.imageOfChar = Sprite{"avatars/hero"};
        characterInfo knight;
        knight.charAgent = knightTemplate->get<Agent>();
        knight.imageOfChar = Sprite{"avatars/knight"};
        knight.countToCollect = 1000; // locked
        // The order counts: the hero is entry 0 and the knight entry 1.
        catalogue->characters = {hero, knight};
    }

    // Fills in by hand the references that a scene file would otherwise supply. The templates, the
    // camera and the catalogue must exist by now, since their components are fetched here.
    void buildManager() {
        SceneObject* root = world.createObject("Match");
        gm = root->add<GameManagers>();
        gm->npcPrefab = walkerTemplate->get<NpcAgent>();
        gm->playerAiPrefab = rivalTemplate->get<Agent>();
        // Two special rivals go into the manager's own list, apart from the ordinary rival
        // template.
        for (SceneObject* t : specialTemplates)
            gm->AIs.push_back(t->get<Agent>());
        gm->pointPrefab = labelTemplate;
        gm->cam = cameraObject->get<Camera>();
        gm->stopAttackTime = 2;

        // Leaders, people and labels each get a parent of their own under the match, so a test can
        // tell them apart by place.
        gm->playersRoot = world.createObject("Players", root);
        gm->npcRoot = world.createObject("People", root);
        gm->pointsRoot = world.createObject("Labels", root);
        static const char* const kNames[kPoolSize] = {"Ash", "Bea", "Cy",  "Dot", "Eve",
                                                      "Fox", "Gus", "Hal", "Ivy", "Jo"};
        for (int k = 0; k < kPoolSize; ++k) {
            gm->names.push_back(kNames[k]);
            // Red rises and blue falls by 0.1 a step, so no two colours are equal: entry 0 is (0,
            // 0.5, 1) and entry 9 is (0.9, 0.5, 0.1).
            gm->colors.push_back({0.1f * float(k), 0.5f, 1.0f - 0.1f * float(k), 1.0f});
            SceneObject* marker = world.createObject("Spawn", root);
            // Markers stand 16 units apart along z = 100, from x = 20 to x = 20 + 16 * 9 = 164,
            // all well inside the ground.
            marker->setPosition({20.0f + 16.0f * float(k), 0.0f, 100.0f});
            gm->playersSpawnPos.push_back(marker);
        }

        SceneObject* hud = world.createObject("Hud", root);
        gm->hudMain = world.createObject("Main", hud);
        gm->hudPreGame = world.createObject("PreGame", hud);
        gm->hudInGame = world.createObject("InGame", hud);
        gm->touchdiaolg = panel(gm->hudPreGame.get(), "Touch");
        gm->youkilleddialog = panel(hud, "YouKilled");
        gm->lowtimedialog = panel(hud, "LowTime");
        gm->attackedtoyoudialog = panel(hud, "Attacked");
        gm->unlockchardialog = panel(hud, "Unlock");

        gm->timerUI = text(gm->hudInGame.get(), "Clock");
        gm->txtkillcount = text(gm->hudInGame.get(), "KillCount");
        // This text hangs below its dialog, so it is hidden and shown with it.
        gm->txtkillname = text(&gm->youkilleddialog->object(), "KillName");
        gm->txttimeleft = text(hud, "TimeLeft");
        gm->txtbest = text(gm->hudMain.get(), "Best");
        gm->txtlevel = text(gm->hudMain.get(), "Level");
        gm->txtattackename = text(hud, "Attacker");
        gm->imglevelprogress = image(gm->hudMain.get(), "LevelBar");
        gm->imgunlockchar = image(hud, "UnlockPicture");
        gm->inputname = world.createObject("Name", gm->hudMain.get())->add<TextInput>();
        gm->btnaddfollowersforad = world.createObject("AdFollowers", gm->hudMain.get());
        gm->btnaddfollowersforad->setActive(false);

        // The bomb count sits two levels below the panel whose second child is the ad-bomb control.
        SceneObject* bombPanel = world.createObject("Bombs", gm->hudInGame.get());
        // Children keep the order they are made in, so creating the throw button first is what
        // makes the ad-bomb control the second child.
        SceneObject* bombButton = world.createObject("Throw", bombPanel);
        adBombControl = world.createObject("AdBomb", bombPanel);
        gm->txtbombcount = text(bombButton, "Count");

        // The table holds the addresses of the manager's four row references, so the assignment at
        // the end of the loop fills the manager's own fields.
        Ref<rankRow>* rows[] = {&gm->rank1, &gm->rank2, &gm->rank3, &gm->rankforme};
        for (Ref<rankRow>* slot : rows) {
            SceneObject* o = world.createObject("Rank", gm->hudInGame.get());
            auto* row = o->add<rankRow>();
            row->txtrank = text(o, "Rank");
            row->txtname = text(o, "Name");
            row->txtcount = text(o, "Count");
            row->imgadamak = image(o, "Icon");
            *slot = row;
        }

        SceneObject* endPanel = world.createObject("End", root);
        // Switched off before its rows are added, so the end screen is hidden when the match
        // begins.
        endPanel->setActive(false);
        gm->endgamepanel = endPanel;
        for (int i = 0; i < 9; ++i) {
            SceneObject* o = world.createObject("Row", endPanel);
            o->add<Image>();
            auto* row = o->add<endrankRow>();
            row->txtrank = text(o, "Rank");
            row->txtname = text(o, "Name");
            row->txtcount = text(o, "Count");
            row->txtkilledcount = text(o, "Killed");
            row->imgadamak = image(o, "Icon");
            row->imgkilled = image(o, "Mark");
            // The rows go in from top to bottom, so a row's index here is its place on the panel.
            gm->endrows.push_back(row);
        }
        SceneObject* killedPanel = world.createObject("Eliminated", root);
        // A separate panel for a player who was eliminated, hidden at first like the end panel.
        killedPanel->setActive(false);
        gm->endgamekilledpanel = killedPanel;
        gm->txtkilledby = text(killedPanel, "KilledBy");
        gm->txtrank = text(killedPanel, "Title");
    }
};

} // namespace throng::testing_match
