// Renderers' own material colours, animation parameters and the record of played sounds.

#include "platform/view/renderer.h"
#include "platform/view/sound.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

TEST(ViewRenderer, NamedColoursBelongToEachCopyOfTheMaterial) {
    World world;
    SceneObject* tpl = world.createTemplate("Person");
    auto* look = tpl->add<Renderer>();
    look->setColor("_RimColor", {1, 0, 0, 1});
    SceneObject* a = world.clone(*tpl);
    SceneObject* b = world.clone(*tpl);
    a->get<Renderer>()->setColor("_RimColor", {0, 0, 1, 1});
    EXPECT_EQ(a->get<Renderer>()->getColor("_RimColor"), Color(0, 0, 1, 1));
    EXPECT_EQ(b->get<Renderer>()->getColor("_RimColor"), Color(1, 0, 0, 1)) << "a clone keeps its own copy";
    EXPECT_FALSE(b->get<Renderer>()->hasColor("_Glow"));
    EXPECT_EQ(b->get<Renderer>()->getColor("_Glow"), Color(0));
}

TEST(ViewAnimator, BoolParametersReadBackAndUnknownOnesAreFalse) {
    World world;
    auto* anim = world.createObject("Leader")->add<Animator>();
    EXPECT_FALSE(anim->getBool("Run"));
    anim->setBool("Run", true);
    anim->setBool("Idle", true);
    anim->setBool("Idle", false);
    EXPECT_TRUE(anim->getBool("Run"));
    EXPECT_FALSE(anim->getBool("Idle"));
    EXPECT_FALSE(anim->getBool("run")) << "names are case-sensitive";
}

TEST(ViewSound, PlaysAreRecordedWithTheirFrameUnlessMutedOrWithoutAClip) {
    World world;
    SceneObject* o = world.createObject("Leader");
    auto* source = o->add<SoundSource>();
    source->play(); // no clip yet
    world.step(1.0 / 60);
    source->clip = {"sounds/pop"};
    source->volume = 0.5f;
    source->play();
    source->playOneShot({"sounds/join"}, 0.5f);
    source->mute = true;
    source->play();

    auto& sounds = world.service<SoundLog>();
    ASSERT_EQ(sounds.history().size(), 2u);
    EXPECT_EQ(sounds.history()[0].clip, "sounds/pop");
    EXPECT_EQ(sounds.history()[0].frame, 1);
    EXPECT_EQ(sounds.history()[0].volume, 0.5f);
    EXPECT_EQ(sounds.history()[1].clip, "sounds/join");
    EXPECT_EQ(sounds.history()[1].volume, 0.25f);
    EXPECT_EQ(sounds.history()[1].source.get(), o);
    EXPECT_EQ(sounds.takePending().size(), 2u);
    EXPECT_TRUE(sounds.takePending().empty()) << "the front end gets each sound once";
    EXPECT_EQ(sounds.count("sounds/pop"), 1);
}

TEST(ViewSound, SoundsNobodyTakesKeepOnlyTheNewest) {
    SoundLog sounds;
    for (int i = 0; i < 5000; ++i) {
        PlayedSound sound;
        sound.clip = "sounds/" + std::to_string(i);
        sounds.record(sound);
    }
    const std::vector<PlayedSound> pending = sounds.takePending();
    ASSERT_FALSE(pending.empty());
    EXPECT_LE(pending.size(), SoundLog::kHistoryLimit);
    EXPECT_EQ(pending.back().clip, "sounds/4999");
    EXPECT_EQ(pending.front().clip, "sounds/" + std::to_string(5000 - pending.size()))
        << "what is kept is the newest, in order";
    const SoundLog::History history = sounds.history();
    ASSERT_EQ(history.size(), SoundLog::kHistoryLimit);
    for (std::size_t i = 0; i < history.size(); ++i)
        ASSERT_EQ(history[i].clip, "sounds/" + std::to_string(5000 - SoundLog::kHistoryLimit + i))
            << "the history holds the newest, oldest first, at " << i;
    EXPECT_EQ(sounds.count("sounds/4999"), 1);
    EXPECT_EQ(sounds.count("sounds/0"), 0);
}

} // namespace
} // namespace throng
