// A busy match of the main scene played by the player bot, watched frame by frame on the phone's
// screen and on a wide one: an edge marker never lies on a HUD control, counter or pop-up, nor on
// another marker or a label over a leader in view; such a label lies on no HUD rect either; no
// pop-up or hint covers the player's leader or pushes its label aside; and the player's label
// sits just above its leader unless the HUD is in the way.

#include "game/kinds.h"
#include "game/player_bot.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/layout.h"
#include "presentation/marker_layout.h"
#include "presentation/point_update.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace throng {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr float kHighestLabel = 110; // px from the leader's feet to the bottom of its label, at most

// Pop-ups and hints of the match screens; none of them may cover the player's leader.
const char* const kPopUps[] = {"/Canvas/InGame/KilledDialog",
                               "/Canvas/InGame/LowTime",
                               "/Canvas/InGame/Attacked",
                               "/Canvas/InGame/BombHint",
                               "/Canvas/PreGame/TouchDialog/SteerHint",
                               "/Canvas/PreGame/TouchDialog",
                               "/Canvas/UnlockDialog"};

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect grown(const Rect& r, float by) {
    return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

std::string text(const Rect& r) {
    return "[" + std::to_string(int(r.x)) + ", " + std::to_string(int(r.y)) + ", " +
           std::to_string(int(r.w)) + " x " + std::to_string(int(r.h)) + "]";
}

struct Faults {
    int frames = 0;    // frames of running match watched
    int offScreen = 0; // markers seen pinned to the edge
    std::vector<std::string> seen;
    void add(const std::string& what) {
        if (seen.size() < 12) seen.push_back(what);
        ++count;
    }
    int count = 0;
};

struct BusyMatch {
    const char* name;
    std::uint32_t seed;
    glm::vec2 screen; // logical px
    int totalScore;   // the player's, before the match: a higher level starts a larger crowd
};

class BusyMatchScreen : public ::testing::TestWithParam<BusyMatch> {
protected:
    void SetUp() override {
        registerAllKinds();
        world.screen.width = GetParam().screen.x;
        world.screen.height = GetParam().screen.y;
        world.random.seed(GetParam().seed);
        world.clock.fix(LocalClock::defaultFixedStart +
                        std::int64_t(GetParam().seed) * 37 * LocalClock::ticksPerSecond);
        auto prefs = std::make_unique<Prefs>(world.log);
        prefs->setInt("totalscore", GetParam().totalScore);
        world.addService(std::move(prefs));
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
    }

    void watchFrame(Faults& faults) {
        GameManagers* gm = GameManagers::GM.get();
        const Camera* camera = Camera::main(world);
        const MarkerLayout* layout = world.findFirst<MarkerLayout>();
        ASSERT_TRUE(gm && camera && layout);
        ++faults.frames;
        const std::string frame = "frame " + std::to_string(world.time.frameCount()) + ": ";

        std::vector<std::pair<std::string, Rect>> hud;
        for (const Ref<SceneObject>& ref : layout->keepClear)
            if (const SceneObject* o = ref.get(); o && o->activeInHierarchy())
                hud.push_back({o->path(), screenRectOf(*o)});
        std::vector<Rect> labels, markers;
        const SceneObject* own = gm->players.empty() ? nullptr : gm->players[0].get();
        for (const SceneObject* child : layout->object().children()) {
            const PointUpdate* label = child->get<PointUpdate>();
            if (!label || child->markedForDestroy() || label->m_outOfScreen) continue;
            const Rect shown = MarkerLayout::inViewRectOf(*label);
            bool againstHud = false; // moved aside, it stands at a HUD rect's margin
            for (const auto& [path, rect] : hud) {
                if (overlaps(shown, rect)) faults.add(frame + "a label " + text(shown) + " lies on " + path);
                againstHud = againstHud || overlaps(grown(shown, layout->gap + 1), rect);
            }
            labels.push_back(shown);
            if (label->player.get() == own && own)
                for (const char* path : kPopUps)
                    if (const SceneObject* popUp = world.find(path);
                        popUp && popUp->activeInHierarchy() &&
                        overlaps(grown(shown, layout->gap + 1), screenRectOf(*popUp)))
                        faults.add(frame + std::string(path) + " pushes the player's label off its leader");
            if (label->player.get() == own && own && !againstHud) {
                const glm::vec3 feet = camera->worldToScreenPoint(own->position());
                const float above = MarkerLayout::markerRectOf(*label).y - feet.y;
                if (above < -40 || above > kHighestLabel)
                    faults.add(frame + "the player's label stands " + std::to_string(int(above)) +
                               " px above its leader's feet");
            }
        }
        for (const SceneObject* child : layout->object().children()) {
            const PointUpdate* label = child->get<PointUpdate>();
            if (!label || child->markedForDestroy() || !label->m_outOfScreen) continue;
            ++faults.offScreen;
            const Rect marker = MarkerLayout::markerRectOf(*label);
            for (const auto& [path, rect] : hud)
                if (overlaps(marker, rect))
                    faults.add(frame + "a marker " + text(marker) + " lies on " + path);
            for (const Rect& shown : labels)
                if (overlaps(marker, shown))
                    faults.add(frame + "a marker " + text(marker) + " lies on the label " + text(shown));
            for (const Rect& other : markers)
                if (overlaps(marker, other))
                    faults.add(frame + "markers " + text(marker) + " and " + text(other) + " overlap");
            markers.push_back(marker);
        }
        if (own) {
            const glm::vec3 feet = camera->worldToScreenPoint(own->position());
            for (const char* path : kPopUps)
                if (const SceneObject* popUp = world.find(path);
                    popUp && popUp->activeInHierarchy() && screenRectOf(*popUp).contains({feet.x, feet.y}))
                    faults.add(frame + std::string(path) + " covers the player's leader");
        }
    }

    World world;
};

TEST_P(BusyMatchScreen, LabelsAndMarkersKeepOffTheHudAndEachOtherAndNothingCoversTheLeader) {
    PlayerBot bot;
    Faults faults;
    for (int i = 0; i < 90 * 60 && !bot.matchOver(); ++i) {
        bot.beforeFrame(world, world.input);
        world.step(kFrame);
        if (bot.matchStarted() && GameManagers::GM && GameManagers::GM->gameisStarted) watchFrame(faults);
        if (HasFatalFailure()) return;
    }
    ASSERT_GT(faults.frames, 600) << "the bot's match never got going";
    EXPECT_GT(faults.offScreen, 0) << "no marker was ever pinned to the edge, so nothing was tested";
    std::string list;
    for (const std::string& s : faults.seen)
        list += "\n  " + s;
    EXPECT_EQ(faults.count, 0) << faults.count << " faults over " << faults.frames
                               << " frames, first ones:" << list;
}

const BusyMatch kBusyMatches[] = {
    {"Phone", 3, {720, 1280}, 0},
    {"PhoneAgain", 11, {720, 1280}, 0},
    {"Landscape21x9", 5, {2240, 960}, 0},
    // A seasoned player's larger crowd eliminates rivals: the elimination pop-up comes up.
    {"Landscape21x9Seasoned", 5, {2240, 960}, 850}};

INSTANTIATE_TEST_SUITE_P(Matches, BusyMatchScreen, ::testing::ValuesIn(kBusyMatches),
                         [](const ::testing::TestParamInfo<BusyMatch>& match) {
                             return std::string(match.param.name);
                         });

} // namespace
} // namespace throng
