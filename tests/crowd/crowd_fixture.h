#pragma once
// A small arena for crowd tests: a flat 100 x 100 ground with a navigation mesh, a main camera
// looking along +z, a floating-text layer, and a bare match manager (no walkers or leaders of its
// own) to which a test adds leaders, members and walkers exactly where it wants them. People and
// leaders carry sphere colliders, so crowds touch as soon as they are placed within reach.
//
// Leaders are made with an empty crowd; a test gives them members with addMembers. The match
// counts as started from the first frame unless a test says otherwise.

#include "crowd/agent.h"
#include "crowd/bomb.h"
#include "crowd/npc_agent.h"
#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"
#include "platform/physics/body.h"
#include "platform/physics/character_mover.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "platform/view/sound.h"
#include "support/flat_ground.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng::testing_crowd {

inline constexpr double kFrame = 1.0 / 60.0;
inline constexpr int kFramesPerSecond = 60;
inline const char* const kJoinSound = "sounds/join";
inline const char* const kBlastSound = "sounds/blast";

class CrowdFixture : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        world.clock.fix();
        const NavBuildReport report = testing_support::buildFlatGround(world, {100, 100});
        ASSERT_TRUE(report.ok) << report.error;
        {
            auto scope = world.loading();
            buildTemplates();
            buildScene();
        }
        world.runPendingStarts();
        ASSERT_TRUE(GameManagers::GM) << "the manager registers itself in its second step";
        gm->gameisStarted = true;
        world.log.clear();
    }

    // --- Building the situation

    // A leader with no members yet, standing still unless `moving`. The player's leader is always
    // players[0], so make it first when a test has one.
    Agent* addLeader(bool isAi, glm::vec3 at, bool moving = false, const char* name = nullptr) {
        SceneObject* source = isAi ? rivalTemplate : heroTemplate;
        SceneObject* o = world.clone(*source, at, glm::quat(1, 0, 0, 0), gm->playersRoot.get());
        if (name) o->name = name;
        gm->players.push_back(o);
        world.runPendingStarts(); // spawns its starting crowd, which the test does not want
        Agent* agent = o->get<Agent>();
        gm->pls.push_back(agent);
        for (const Ref<SceneObject>& follower : agent->npcobj)
            if (follower) world.destroy(follower.get());
        agent->npcobj.clear();
        agent->amount = 1;
        if (NavAgent* nav = agent->agent.get(); nav && !moving) nav->setEnabled(false);
        if (!moving) agent->speed = 0;
        return agent;
    }

    // Members for `leader` at the given points; they stand still unless `moving`.
    std::vector<NpcAgent*> addMembers(Agent& leader, const std::vector<glm::vec3>& at, bool moving = false) {
        std::vector<NpcAgent*> made;
        for (const glm::vec3& p : at) {
            SceneObject* o = world.clone(*memberTemplate, p, glm::quat(1, 0, 0, 0), gm->npcRoot.get());
            auto* member = o->get<NpcAgent>();
            member->currentState = NpcAgent::State::Following;
            member->AddPlayer(&leader.object(), false);
            leader.amount += 1;
            if (!moving) member->agent->setEnabled(false);
            made.push_back(member);
        }
        world.runPendingStarts();
        return made;
    }

    NpcAgent* addWalker(glm::vec3 at, bool moving = false) {
        SceneObject* o = world.clone(*walkerTemplate, at, glm::quat(1, 0, 0, 0), gm->npcRoot.get());
        gm->npcWalker.push_back(o);
        auto* walker = o->get<NpcAgent>();
        if (!moving) walker->agent->setEnabled(false);
        world.runPendingStarts();
        return walker;
    }

    // A bomb of `owner` standing at a point, its countdown started.
    Bomb* placeBomb(Agent& owner, glm::vec3 at, int seconds) {
        SceneObject* o = world.clone(*bombTemplate, at, glm::quat(1, 0, 0, 0));
        o->get<RigidBody>()->isKinematic = true;
        auto* bomb = o->get<Bomb>();
        bomb->addBomb(&owner.object(), seconds);
        return bomb;
    }

    // One frame with the match held, so the starting crowds that addLeader dropped are gone
    // before the test's first frame of play.
    void settle() {
        gm->gameisStarted = false;
        world.step(kFrame);
        gm->gameisStarted = true;
        world.log.clear();
    }

    // --- Reading the outcome

    void stepFrames(int frames) {
        for (int i = 0; i < frames; ++i)
            world.step(kFrame);
    }

    // Members of a crowd as the scene has them now (by their leader handle), not by `amount`.
    int membersOf(const Agent& leader) const {
        int n = 0;
        for (SceneObject* o : gm->npcRoot->children()) {
            const NpcAgent* p = o->get<NpcAgent>();
            if (p && !o->markedForDestroy() && p->player == &leader.object()) ++n;
        }
        return n;
    }
    int peopleAlive() const {
        int n = 0;
        for (SceneObject* o : gm->npcRoot->children())
            if (!o->markedForDestroy() && o->get<NpcAgent>()) ++n;
        return n;
    }
    static bool gone(const Agent& leader) { return leader.object().markedForDestroy(); }
    std::vector<std::string> floatingTexts() const {
        std::vector<std::string> texts;
        for (SceneObject* o : floatingText->object().children())
            if (const Text* t = o->get<Text>()) texts.push_back(t->text);
        return texts;
    }
    int joinSounds() { return world.service<SoundLog>().count(kJoinSound); }
    int stat(const char* key) { return preferencesOf(world).getInt(key, 0); }
    int logCount(std::string_view prefix) const {
        int n = 0;
        for (const LogLine& line : world.log.lines())
            if (line.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    World world;
    GameManagers* gm = nullptr;
    SceneObject* walkerTemplate = nullptr;
    SceneObject* memberTemplate = nullptr;
    SceneObject* heroTemplate = nullptr;
    SceneObject* rivalTemplate = nullptr;
    SceneObject* bombTemplate = nullptr;
    SceneObject* cameraObject = nullptr;
    FloatingText* floatingText = nullptr;

private:
    SceneObject* person(const char* name) {
        SceneObject* o = world.createTemplate(name);
        o->tag = "Npc";
        o->add<SphereCollider>()->radius = 0.3f;
        o->add<Animator>();
        o->add<Renderer>();
        auto* nav = o->add<NavAgent>();
        auto* p = o->add<NpcAgent>();
        p->agent = nav;
        return o;
    }

    SceneObject* leaderTemplate(const char* name, bool isAi) {
        SceneObject* o = world.createTemplate(name);
        o->tag = "Player";
        auto* agent = o->add<Agent>();
        agent->isAi = isAi;
        agent->npcPrefab = memberTemplate;
        agent->color = isAi ? Color{0.9f, 0.2f, 0.2f, 1.0f} : Color{0.2f, 0.4f, 0.9f, 1.0f};
        agent->speed = 5;
        o->add<Animator>();
        o->add<Renderer>();
        o->add<SoundSource>();
        if (isAi) {
            o->add<NavAgent>();
            o->add<SphereCollider>()->radius = 0.5f;
        } else {
            o->add<CharacterMover>();
        }
        SceneObject* crown = world.createTemplate("crown", o);
        crown->add<Renderer>();
        crown->setActive(false);
        agent->crown = crown;
        return o;
    }

    void buildTemplates() {
        walkerTemplate = person("Walker");
        memberTemplate = person("Member");
        heroTemplate = leaderTemplate("Hero", false);
        rivalTemplate = leaderTemplate("Rival", true);

        bombTemplate = world.createTemplate("Bomb");
        auto* bomb = bombTemplate->add<Bomb>();
        bomb->_renderer = bombTemplate->add<Renderer>();
        bombTemplate->add<SphereCollider>()->radius = 0.3f;
        bombTemplate->add<RigidBody>();
        bombTemplate->add<SoundSource>();
        bomb->exploEff = SoundClip{kBlastSound};
        SceneObject* effect = world.createTemplate("Explosion", bombTemplate);
        bomb->destroyEff = effect;
        SceneObject* marker = world.createTemplate("Marker", bombTemplate);
        marker->add<ScreenRect>()->anchorMin = glm::vec2(0.0f);
        marker->get<ScreenRect>()->anchorMax = glm::vec2(0.0f);
        marker->add<Text>();
        bomb->m_icon = marker;
    }

    void buildScene() {
        cameraObject = world.createObject("Camera");
        cameraObject->tag = "MainCamera";
        cameraObject->setPosition({50, 20, 20});
        cameraObject->setRotation(glm::angleAxis(glm::radians(36.0f), glm::vec3(1, 0, 0)));
        cameraObject->add<Camera>();

        SceneObject* canvas = world.createObject("Canvas");
        canvas->add<Canvas>();
        floatingText = world.createObject("FloatingTexts", canvas)->add<FloatingText>();

        SceneObject* root = world.createObject("Match");
        gm = root->add<GameManagers>();
        gm->gameTime = 1000; // the clock never ends a test
        gm->stopAttackTime = 2;
        gm->RotationSpeed = 100;
        gm->toMyGroupEffect = SoundClip{kJoinSound};
        gm->bombPrefab = bombTemplate;
        gm->playersRoot = world.createObject("Players", root);
        gm->npcRoot = world.createObject("People", root);
        SceneObject* warning = world.createObject("Attacked", canvas);
        warning->setActive(false);
        gm->attackedtoyoudialog = warning->add<PopupPanel>();
        gm->txtattackename = world.createObject("Attacker", warning)->add<Text>();
        SceneObject* bombs = world.createObject("Bombs", canvas);
        SceneObject* throwButton = world.createObject("Throw", bombs);
        world.createObject("AdBomb", bombs);
        gm->txtbombcount = world.createObject("Count", throwButton)->add<Text>();
    }
};

} // namespace throng::testing_crowd
