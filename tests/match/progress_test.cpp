// What the manager makes of the stored statistics: the level, the unlock announcement and the
// player's typed name. A bare manager is enough; no match is set up.

#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/widgets.h"
#include "progression/characters_holder.h"

#include <gtest/gtest.h>
#include <string>

namespace throng {
namespace {

// The tests write statistics or a typed name, call one manager method and check the widgets or the
// preferences it wrote. The set-up wires by hand the widgets these methods use, since no scene
// load does it. Each test gets its own world, but the cases inside a test share its preferences,
// so their order can matter.
class ManagerProgress : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        // Added outside a load, so its creation runs now and its set-up never does.
        gm = world.createObject("Match")->add<GameManagers>();
        gm->txtlevel = world.createObject("Level")->add<Text>();
        gm->imglevelprogress = world.createObject("LevelBar")->add<Image>();
        gm->imgunlockchar = world.createObject("UnlockPicture")->add<Image>();
        SceneObject* dialog = world.createObject("Unlock");
        dialog->setActive(false);
        gm->unlockchardialog = dialog->add<PopupPanel>();
        gm->inputname = world.createObject("Name")->add<TextInput>();
    }
    Prefs& prefs() { return preferencesOf(world); }

    World world;
    GameManagers* gm = nullptr;
};

// The level is not a plain division at every edge: 1999 and 2000 both give 19, and 2001 gives 20,
// where it stays. The bar shows the level's share of twenty, so level 19 fills 0.95 of it.
TEST_F(ManagerProgress, TheLevelIsTheTotalScoreInHundredsUpToTwenty) {
    const struct {
        int total;
        int level;
        const char* shows;
    } cases[] = {
        {-5, 1, "1/20"},     {0, 0, "0/20"},      {99, 0, "0/20"},     {100, 1, "1/20"},     {101, 1, "1/20"},
        {1999, 19, "19/20"}, {2000, 19, "19/20"}, {2001, 20, "20/20"}, {50000, 20, "20/20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("total score " + std::to_string(c.total));
        prefs().setInt("totalscore", c.total);
        EXPECT_EQ(gm->calculateLevel(), c.level);
        EXPECT_EQ(gm->txtlevel->text, c.shows);
        EXPECT_FLOAT_EQ(gm->imglevelprogress->fillAmount, float(c.level) / 20.0f);
    }
}

TEST_F(ManagerProgress, OneCallAnnouncesOnlyTheFirstNewlyUnlockedCharacter) {
    SceneObject* holder = world.createObject("Characters");
    // The holder is inactive while the catalogue is filled, which delays the component's creation.
    // Creation records which characters are already unlocked, so the list must be complete before
    // the holder is activated.
    holder->setActive(false);
    auto* catalogue = holder->add<charactersHolder>();
    // Makes a character that unlocks once the given number of games has been played.
    const auto character = [](int games, const char* picture) {
        characterInfo c;
        c.openType = characterInfo::opentyp::GAMES;
        c.countToCollect = games;
        c.imageOfChar = Sprite{picture};
        return c;
    };
    catalogue->characters = {character(0, "open"), character(2, "second"), character(2, "third"),
                             character(9, "far")};
    holder->setActive(true); // creation: the flags as of now
    ASSERT_EQ(charactersHolder::Instance.get(), catalogue);

    gm->check4UnlockChar();
    EXPECT_FALSE(gm->unlockchardialog->isShown()) << "nothing new since the catalogue was made";

    // Two games meet the count of both middle entries but not the 9 of the last. The first in list
    // order is the one announced.
    prefs().setInt("games", 2); // unlocks the second and the third at once
    gm->check4UnlockChar();
    EXPECT_TRUE(gm->unlockchardialog->isShown());
    EXPECT_EQ(gm->imgunlockchar->sprite.name, "second");

    gm->unlockchardialog->hideNow();
    // The earlier call used up the news of both unlocks, so this one finds no change and leaves
    // the picture alone.
    gm->check4UnlockChar();
    EXPECT_FALSE(gm->unlockchardialog->isShown()) << "the third unlocked together and is not announced";
    EXPECT_EQ(gm->imgunlockchar->sprite.name, "second");
}

TEST_F(ManagerProgress, ATypedNameIsKeptFromThreeCharactersOn) {
    // The cases build on each other: the empty text comes after "Joe" and must leave it stored.
    // The four-byte case shows that characters are counted, not bytes.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"Jo", "Player"}, {"سا", "Player"}, // two characters in four bytes
        {"Joe", "Joe"},   {"", "Joe"},      {"Nika", "Nika"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        gm->inputname->setText(c.typed);
        gm->onInputNameChange();
        // "Player" is only the fallback passed here, so in the first two cases it means that no
        // name was stored.
        EXPECT_EQ(prefs().getString("name", "Player"), c.stored);
    }
}

} // namespace
} // namespace throng
