// Every text of the main scene stands out from what is drawn under it by a contrast ratio of at
// least 4.5 (sRGB relative luminance), computed from the scene's own colours in each screen a
// player reaches: the colours of the images under the text's middle, blended in drawing order
// over black and over white, or the text's outline where it has one. A text straight on the 3D
// view stands out from the city at its darkest and at its lightest: the ground, the buildings,
// the park and the wall in the front end's light and fog, and the sky. The standings are filled
// with every colour a crowd can wear in every row, on the player's row and on the others.

#include "crowd/agent.h"
#include "match/endrank_row.h"
#include "match/game_managers.h"
#include "match/match_colors.h"
#include "online/msg_box.h"
#include "platform/core/world.h"
#include "platform/ui/contrast.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "progression/characters_holder.h"
#include "support/main_scene.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace throng {
namespace {

constexpr float kLeastContrast = 4.5f;

std::string hex(Color c) {
    std::ostringstream out;
    out << "#" << std::hex;
    for (float channel : {c.x, c.y, c.z}) {
        const int v = int(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255));
        out << (v < 16 ? "0" : "") << v;
    }
    return out.str();
}

void collectDrawn(const SceneObject& o, std::vector<const SceneObject*>& out) {
    if (!o.activeInHierarchy()) return;
    out.push_back(&o);
    for (const SceneObject* child : o.children())
        collectDrawn(*child, out);
}

// Active screen elements in the order the front end draws them.
std::vector<const SceneObject*> drawOrder(const World& world) {
    std::vector<const SceneObject*> order;
    for (const Canvas* c : rootCanvasesInDrawOrder(world))
        collectDrawn(c->object(), order);
    return order;
}

// The darkest and the lightest colour the city shows: the ground's and the buildings' looks, the
// park and the wall, each in the least and the most light a face gets, and each mixed with the
// fog as far as it goes; and the sky, the main camera's background.
std::pair<Color, Color> cityExtremes(const World& world) {
    const Camera* camera = Camera::main(world);
    const Color sky = camera ? camera->backgroundColor : Color(0, 0, 0, 1);
    std::vector<Color> shown{sky};
    std::vector<Renderer*> renderers;
    world.findAll(renderers);
    for (const Renderer* r : renderers) {
        if (r->mesh != "ground" && r->mesh != "box") continue; // the city's surfaces, not its people
        for (const float light : {kAmbientLight, kAmbientLight + kDiffuseLight}) {
            const Color lit = glm::clamp(r->color * light, 0.0f, 1.0f);
            shown.push_back(Color(glm::vec3(lit), 1));
            shown.push_back(Color(glm::mix(glm::vec3(lit), glm::vec3(sky), kMostFog), 1));
        }
    }
    const auto byLuminance = [](Color a, Color b) { return relativeLuminance(a) < relativeLuminance(b); };
    return {*std::min_element(shown.begin(), shown.end(), byLuminance),
            *std::max_element(shown.begin(), shown.end(), byLuminance)};
}

class ScreenContrast : public testing_main_scene::MainSceneFixture {
protected:
    void SetUp() override {
        load(3, 120); // the test ad network has its videos ready by then
        if (HasFatalFailure()) return;
        city = cityExtremes(world);
        // The city's looks are templates the generator copies: the ground and the buildings count.
        ASSERT_GT(relativeLuminance(city.second), 0.5f) << "no light building found: " << hex(city.second);
    }

    void show(const std::string& path) {
        SceneObject* o = world.find(path);
        ASSERT_NE(o, nullptr) << path;
        o->setActive(true);
        frames(40); // pop-ups grow into place
    }

    // Every colour a crowd can wear: the rivals' pool and each character's own.
    std::vector<Color> crowdColours() const {
        std::vector<Color> colours = gm->colors;
        for (const auto& character : charactersHolder::Instance->characters)
            if (const Agent* leader = character.charAgent.get()) colours.push_back(leader->color);
        return colours;
    }

    // Checks every active text; `screen` names the state in the messages. Returns how many texts
    // on a panel it measured.
    int checkTexts(const std::string& screen) {
        const std::vector<const SceneObject*> order = drawOrder(world);
        int measured = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Text* text = order[i]->get<Text>();
            if (!text || !text->enabled()) continue;
            const glm::vec2 middle = screenRectOf(*order[i]).center();
            std::vector<Color> under; // back to front
            for (std::size_t j = 0; j < i; ++j) {
                const SceneObject& below = *order[j];
                if (!screenRectOf(below).contains(middle)) continue;
                const float alpha = effectiveAlpha(below);
                if (const auto* image = below.get<Image>(); image && image->enabled())
                    under.push_back(image->color * Color(1, 1, 1, alpha));
                if (const auto* raw = below.get<RawImage>(); raw && raw->enabled())
                    under.push_back(raw->color * Color(1, 1, 1, alpha));
            }
            const Outline* outline = order[i]->get<Outline>();
            if (outline && !outline->enabled()) outline = nullptr;
            if (text->text.empty()) continue;
            measured += !under.empty();
            // On a panel, the panel over any city; straight on the 3D view, the city itself.
            const std::vector<Color> worlds = under.empty()
                                                  ? std::vector<Color>{city.first, city.second}
                                                  : std::vector<Color>{Color(0, 0, 0, 1), Color(1, 1, 1, 1)};
            const std::vector<TextRun> runs = text->richText
                                                  ? parseRichText(text->text, text->color)
                                                  : std::vector<TextRun>{{text->text, text->color}};
            std::vector<Color> inks{text->color};
            for (const TextRun& run : runs)
                inks.push_back(run.color);
            if (text->opaque)
                for (Color& ink : inks)
                    ink.w = 1;
            for (const Color world : worlds) {
                Color backdrop = world;
                for (const Color& c : under)
                    backdrop = compositeOver(c, backdrop);
                for (const Color& ink : inks) {
                    Color against = backdrop;
                    if (outline) {
                        Color edge = outline->contrasting ? contrastingInk(ink) : outline->effectColor;
                        edge.w = outline->effectColor.w;
                        against = compositeOver(edge, backdrop);
                    }
                    // The glyph is drawn over its outline, or straight over the backdrop.
                    const Color shown =
                        compositeOver(ink * Color(1, 1, 1, effectiveAlpha(*order[i])), against);
                    EXPECT_GE(contrastRatio(shown, against), kLeastContrast)
                        << screen << ": " << order[i]->path() << " \"" << text->text << "\" in " << hex(ink)
                        << " on " << hex(against) << (outline ? " (its outline)" : "") << " over a city at "
                        << hex(world) << " at alpha " << ink.w;
                }
            }
        }
        return measured;
    }

    std::pair<Color, Color> city; // darkest, lightest
};

TEST_F(ScreenContrast, EveryPanelOfTheMenusReadsClearly) {
    struct Case {
        const char* screen;
        std::function<void()> reach;
    };
    const std::vector<Case> cases = {
        {"main screen", [] {}},
        {"main screen with the sound off", [&] { click("/Canvas/Main/Mute"); }},
        {"character screen on the free character",
         [&] {
             click("/Canvas/Main/CharactersButton");
             frames(60);
         }},
        {"character screen on a locked one, with the video offer",
         [&] {
             click("/Canvas/CharactersPanel/List/CharRow[2]");
             frames(10);
             ASSERT_TRUE(world.find("/Canvas/CharactersPanel/LockInfo/Boost")->activeInHierarchy());
         }},
        {"leaderboard",
         [&] {
             charactersHolder::Instance->hideCharacyersPanel();
             show("/Canvas/Leaderboard");
         }},
        {"name panel",
         [&] {
             world.find("/Canvas/Leaderboard")->setActive(false);
             show("/Canvas/ChangeName");
         }},
        {"message box",
         [&] {
             world.find("/Canvas/ChangeName")->setActive(false);
             world.find("/Canvas/MessageBox")->get<MsgBox>()->Show("No connection", 38);
             frames(40);
         }},
        {"new character pop-up",
         [&] {
             world.find("/Canvas/MessageBox")->get<MsgBox>()->closeMe();
             world.find("/Canvas/UnlockDialog")->get<PopupPanel>()->show();
             frames(40);
         }},
    };
    for (const Case& c : cases) {
        c.reach();
        if (HasFatalFailure()) return;
        EXPECT_GT(checkTexts(c.screen), 0) << c.screen << ": no text on a panel measured";
    }
}

TEST_F(ScreenContrast, TheMatchsPanelsReadClearlyInEveryCrowdsColour) {
    click("/Canvas/Main/Play");
    frames(60);
    checkTexts("pre-match screen");
    world.input.pointerDown({360, 640});
    frames(150);
    world.input.pointerUp({360, 640});
    frames(2);
    ASSERT_TRUE(gm->gameisStarted);
    // A "+1" rises over the player's leader, as over every walker it takes.
    FloatingText* rising = world.findFirst<FloatingText>();
    ASSERT_NE(rising, nullptr);
    SceneObject* plusOne = rising->show(*gm->players.at(0), "+1");
    frames(1);
    checkTexts("match under way");
    world.destroy(plusOne); // it fades as it rises; the checks below want the match's own texts

    // The pop-ups that name a crowd do it in that crowd's colour.
    for (const char* dialog :
         {"/Canvas/InGame/KilledDialog", "/Canvas/InGame/Attacked", "/Canvas/InGame/LowTime"}) {
        world.find(dialog)->get<PopupPanel>()->show();
        frames(40);
        for (const Color& colour : crowdColours()) {
            world.find(std::string(dialog) + "/Value")->get<Text>()->color = colour;
            checkTexts(std::string(dialog) + " naming a crowd in " + hex(colour));
        }
        world.find(dialog)->get<PopupPanel>()->hideNow();
    }
    show("/Canvas/EndKilled");
    checkTexts("eliminated screen over the match");
}

TEST_F(ScreenContrast, TheStandingsReadClearlyInEveryCrowdsColourOnEveryRow) {
    show("/Canvas/EndGame");
    Agent* player = gm->players.at(0)->get<Agent>();
    ASSERT_NE(player, nullptr);
    const std::size_t rows = gm->endrows.size();
    ASSERT_GE(rows, 9u);
    for (const Color& colour : crowdColours())
        for (bool playersRow : {false, true})
            for (bool eliminated : {false, true}) {
                for (std::size_t i = 0; i < rows; ++i) {
                    endrankRow* row = gm->endrows[i].get();
                    row->object().get<Image>()->color = playersRow ? match_colors::red : match_colors::white;
                    if (eliminated) {
                        row->setRank("Rival", colour, int(i) + 1);
                    } else {
                        player->color = colour;
                        row->setRank(player, int(i) + 1);
                    }
                }
                checkTexts(std::string(eliminated ? "eliminated" : "ranked") + " leaders in " + hex(colour) +
                           (playersRow ? " on the player's red rows" : " on white rows"));
            }
}

} // namespace
} // namespace throng
