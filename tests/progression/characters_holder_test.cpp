// The character catalogue: which characters the stored statistics unlock and the lock texts
// shown for them, the selection screen's preview and confirmation, and the stored choice.

#include "crowd/agent.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "presentation/camera_follow.h"
#include "progression/characters_holder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace throng {

using Kind = characterInfo::opentyp;

// Stores statistics, builds a catalogue with its selection screen from templates, then opens the
// screen and clicks rows the way a player would. The catalogue turns the statistics into unlocked
// flags and lock texts; clicking a row swaps the previewed model and sends the camera to it, and
// confirming stores the character's index. Statistics have to be stored before the scene is built,
// because the unlocked flags are refreshed at creation. Row pointers must be fetched again after
// each opening, since the rows are rebuilt.
struct UnlockCase {
    const char* name;
    Kind kind;
    int threshold;
    // Stored under preference keys of the same names before the catalogue is built.
    int games, tome, tomeanother, kills;
    bool forTest;
    bool unlocked;
    const char* countText;
    const char* description;
    // Count divided by threshold, held to 1: 4 of 10 gives 0.4, while 55 of 50 gives 1 and not
    // 1.1.
    float fill;
};
void PrintTo(const UnlockCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Away from the origin, so a preview that was never moved to the stand is noticed.
constexpr glm::vec3 kStandAt{50, 0, 50};

class CharactersHolderTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // A catalogue of the given characters with its selection screen, a camera director, and
    // statistics already stored.
    void build(std::vector<characterInfo> characters, bool forTest = false) {
        // Creation steps wait for this guard to end, by which time the fields assigned below are
        // in place. The catalogue needs its characters by then to refresh their unlocked flags.
        auto load = world.loading();
        SceneObject* cameraObject = world.createObject("Camera");
        cameraObject->add<Camera>();
        director = cameraObject->add<CameraFollow>();

        // The template from which the catalogue makes its rows. The outline serves as the
        // highlight, and the lock panel and avatar are children of the template.
        SceneObject* rowTemplate = world.createTemplate("Row");
        rowTemplate->add<Outline>();
        auto* row = rowTemplate->add<charRow>();
        row->lockpanel = world.createTemplate("Lock", rowTemplate);
        row->imgavatar = world.createTemplate("Avatar", rowTemplate)->add<Image>();

        // The index goes into the names of the model, the leader and the avatar, so a test can
        // tell from a name which character it is looking at.
        for (std::size_t i = 0; i < characters.size(); ++i) {
            characters[i].charPrefab = world.createTemplate("Model" + std::to_string(i));
            characters[i].charAgent = world.createTemplate("Leader" + std::to_string(i))->add<Agent>();
            characters[i].imageOfChar = Sprite{"avatars/" + std::to_string(i)};
        }

        SceneObject* screen = world.createObject("Screen");
        header = world.createObject("Header", screen);
        SceneObject* panel = world.createObject("CharactersPanel", screen);
        // Starts hidden, so the tests have to open the screen through showCharactersPanel.
        panel->setActive(false);
        SceneObject* holderObject = world.createObject("Catalogue");
        holder = holderObject->add<charactersHolder>();
        // The list is moved from here, so afterwards the characters are reached through the
        // holder.
        holder->characters = std::move(characters);
        holder->isForTest = forTest;
        holder->charactersPanel = panel->add<PopupPanel>();
        holder->charRowPrefab = rowTemplate;
        holder->content = world.createObject("Content", panel);
        holder->charSwamp = world.createObject("Stand");
        holder->charSwamp->localPosition = kStandAt;
        holder->txtcollectcount = world.createObject("Count", panel)->add<Text>();
        holder->txtdes = world.createObject("Description", panel)->add<Text>();
        holder->selectButton = world.createObject("Select", panel)->add<Button>();
        holder->progressbar = world.createObject("Progress", panel)->add<Image>();
        holder->lockinfoPanel = world.createObject("LockInfo", panel);
        holder->headerPanel = header;
        holder->boostpanel = world.createObject("Boost", panel);
    }

    // Sets just the unlock rule; build() adds the model, leader and avatar.
    static characterInfo character(Kind kind, int threshold) {
        characterInfo c;
        c.openType = kind;
        c.countToCollect = threshold;
        return c;
    }

    // A destroyed row stays among the children until the end of the frame. Skipping marked ones
    // lets a test count rows right after the screen is opened again.
    std::vector<charRow*> rows() const {
        std::vector<charRow*> found;
        for (SceneObject* o : holder->content->children())
            if (!o->markedForDestroy()) found.push_back(o->get<charRow>());
        return found;
    }
    static bool highlighted(const charRow& row) { return row.get<Outline>()->enabled(); }
    // True when the preview exists, bears the name of that character's model template and stands
    // exactly on the stand. No preview counts as false.
    bool previewing(int index) const {
        const SceneObject* preview = holder->currcharobj.get();
        return preview && preview->name == "Model" + std::to_string(index) && preview->position() == kStandAt;
    }
    bool selectShown() const { return holder->selectButton->object().activeSelf(); }
    bool lockInfoShown() const { return holder->lockinfoPanel->activeSelf(); }

    World world;
    // Has to be declared after world, because members are initialised in the order of their
    // declaration.
    Prefs& prefs = preferencesOf(world);
    charactersHolder* holder = nullptr;
    CameraFollow* director = nullptr;
    SceneObject* header = nullptr;
};

class UnlockRules : public CharactersHolderTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockRules, StatisticsUnlockTheCharacterAndFillItsLockInformation) {
    const UnlockCase& c = GetParam();
    prefs.setInt("games", c.games);
    prefs.setInt("tome", c.tome);
    prefs.setInt("tomeanother", c.tomeanother);
    prefs.setInt("kills", c.kills);
    // Comes after the statistics are stored; the flags refreshed at creation would otherwise be
    // worked out from empty preferences.
    build({character(c.kind, c.threshold)}, c.forTest);

    // isOpen works the rule out on request, while opened is the flag kept in the catalogue. Both
    // have to agree.
    EXPECT_EQ(holder->isOpen(holder->characters[0]), c.unlocked);
    EXPECT_EQ(holder->characters[0].opened, c.unlocked) << "refreshed at creation";

    holder->showCharactersPanel();
    ASSERT_EQ(rows().size(), 1u);
    charRow& row = *rows()[0];
    EXPECT_EQ(row.lockpanel->activeSelf(), !c.unlocked);

    row.onClick();
    EXPECT_EQ(selectShown(), c.unlocked) << "only an unlocked character can be confirmed";
    EXPECT_EQ(lockInfoShown(), !c.unlocked);

    row.showLockPanel(); // what a locked row shows, asked of every row here
    EXPECT_EQ(holder->txtcollectcount->text, c.countText);
    EXPECT_EQ(holder->txtdes->text, c.description);
    EXPECT_FLOAT_EQ(holder->progressbar->fillAmount, c.fill);
}

// The threshold itself unlocks: 10 of 10 games is enough. TOMYGROUP adds both counters, 30 + 25 =
// 55, whereas TOMEANOTHER takes just the 25. The Kills row sets the other statistics to 20, above
// its threshold of 8, so reading the wrong one would unlock it. The test catalogue unlocks at 0 of
// 8 but still shows the true count.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnlockRules,
    ::testing::Values(
        UnlockCase{"GamesBelowThreshold", Kind::GAMES, 10, 4, 0, 0, 0, false, false,
                   "4/<color=yellow>10</color>", "Play <color=yellow>10</color> games", 0.4f},
        UnlockCase{"GamesReachingThreshold", Kind::GAMES, 10, 10, 0, 0, 0, false, true,
                   "10/<color=yellow>10</color>", "Play <color=yellow>10</color> games", 1},
        UnlockCase{"RecruitsCountBothKindsOfConvert", Kind::TOMYGROUP, 50, 0, 30, 25, 0, false, true,
                   "55/<color=yellow>50</color>", "Convert <color=yellow>50</color>/ characters", 1},
        UnlockCase{"RecruitsStillShort", Kind::TOMYGROUP, 100, 0, 30, 25, 0, false, false,
                   "55/<color=yellow>100</color>", "Convert <color=yellow>100</color>/ characters", 0.55f},
        UnlockCase{"Kills", Kind::KILLS, 8, 20, 20, 20, 2, false, false, "2/<color=yellow>8</color>",
                   "Kill <color=yellow>8</color> players", 0.25f},
        UnlockCase{"TakenFromOthersIgnoresRecruits", Kind::TOMEANOTHER, 30, 0, 40, 25, 0, false, false,
                   "25/<color=yellow>30</color>",
                   "Convert <color=yellow>30</color> characters from an other player", 25.0f / 30.0f},
        UnlockCase{"TestCatalogueUnlocksEverything", Kind::KILLS, 8, 0, 0, 0, 0, true, true,
                   "0/<color=yellow>8</color>", "Kill <color=yellow>8</color> players", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CharactersHolderTest, PreviewingAndConfirmingStoresTheChoice) {
    prefs.setInt("games", 5);
    // With 5 games stored, the thresholds 0, 50 and 5 make the rows unlocked, locked and unlocked.
    build({character(Kind::GAMES, 0), character(Kind::GAMES, 50), character(Kind::GAMES, 5)});

    // A new player: row 0 selected and previewed, the camera flown over to the preview.
    holder->showCharactersPanel();
    std::vector<charRow*> list = rows();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(header->activeSelf());
    EXPECT_TRUE(holder->charactersPanel->isShown());
    EXPECT_TRUE(highlighted(*list[0]));
    EXPECT_FALSE(highlighted(*list[1]));
    EXPECT_TRUE(previewing(0));
    EXPECT_TRUE(selectShown());
    EXPECT_EQ(list[2]->imgavatar->sprite.name, "avatars/2");
    EXPECT_EQ(director->state, CameraFollow::stat::CHARACTER_VIEW);
    EXPECT_EQ(director->character, holder->currcharobj);
    // The line appears three times for three rows, and reads 0 although no choice has been stored
    // yet.
    EXPECT_EQ(std::count_if(world.log.lines().begin(), world.log.lines().end(),
                            [](const LogLine& l) { return l.text == "selectedchar 0"; }),
              3);

    // A locked row previews but cannot be confirmed; an unlocked one can. The camera goes on to
    // each new preview, so a click before it has arrived does not stop it short.
    list[1]->onClick();
    EXPECT_TRUE(previewing(1));
    // Compared after the click because the preview is a new object; a camera still aimed at the
    // previous one would fail here.
    EXPECT_EQ(director->character, holder->currcharobj);
    EXPECT_FALSE(selectShown());
    EXPECT_TRUE(lockInfoShown());
    list[2]->onClick();
    EXPECT_TRUE(previewing(2));
    EXPECT_TRUE(highlighted(*list[2]));
    EXPECT_FALSE(highlighted(*list[1]));
    EXPECT_TRUE(selectShown());
    EXPECT_FALSE(lockInfoShown());

    // Confirming does several things at once: it stores the index, hands out the leader, brings
    // the header back, drops the preview and returns the camera to following.
    holder->selectAsaveCharacter();
    // The fallback of -1 tells a missing entry apart from a stored 0.
    EXPECT_EQ(prefs.getInt("selectedchar", -1), 2);
    // The choice is the leader template, charAgent, and not the model in charPrefab that was
    // previewed.
    EXPECT_EQ(holder->selectedchar, holder->characters[2].charAgent);
    EXPECT_EQ(holder->getcurrChar(), holder->characters[2].charAgent);
    EXPECT_TRUE(header->activeSelf());
    EXPECT_FALSE(holder->currcharobj);
    EXPECT_EQ(director->state, CameraFollow::stat::FOLLOW);
    // Lets the frame end, so that objects marked for destruction are gone before the screen opens
    // again.
    world.step(kFrame);

    // Opening again starts from the stored choice.
    holder->showCharactersPanel();
    // The earlier pointers belong to the first set of rows, so the list is fetched anew.
    list = rows();
    ASSERT_EQ(list.size(), 3u) << "rows are rebuilt, not added to";
    EXPECT_TRUE(highlighted(*list[2]));
    EXPECT_FALSE(highlighted(*list[0]));
    EXPECT_TRUE(previewing(2));
}

TEST_F(CharactersHolderTest, AStoredChoiceOutsideTheCatalogueFallsBackToTheFirstCharacter) {
    build({character(Kind::GAMES, 0), character(Kind::GAMES, 0)});
    // In a catalogue of two the valid indices are 0 and 1: 2 is the first one past the end, 7 lies
    // well beyond it and -1 below the start.
    for (int stored : {2, 7, -1}) {
        SCOPED_TRACE(stored);
        prefs.setInt("selectedchar", stored);
        // Asked before the screen is opened in this pass, so the fallback has to work without the
        // selection screen's help.
        EXPECT_EQ(holder->getcurrChar(), holder->characters[0].charAgent);

        holder->showCharactersPanel();
        const std::vector<charRow*> list = rows();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_TRUE(highlighted(*list[0]));
        EXPECT_TRUE(previewing(0));
        // Closes the screen and finishes the frame, so the next stored value is tried on a freshly
        // opened screen.
        holder->hideCharacyersPanel();
        world.step(kFrame);
    }
}

} // namespace
} // namespace throng
