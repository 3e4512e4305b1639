// Crowds told apart at a glance, computed from the main scene's own colours: no rival's colour is
// near any playable character's, the walkers' neutral grey is near no crowd's, and rivals differ
// from each other. Nearness is the CIE 1976 colour difference in L*a*b*.

#include "game/kinds.h"
#include "match/game_managers.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/view/renderer.h"
#include "progression/characters_holder.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

constexpr float kApart = 30;         // colour difference at which two crowds are told apart
constexpr float kNeutralChroma = 12; // the walkers' colour has at most this much colour in it

glm::vec3 lab(const Color& c) {
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const float r = linear(c.x), g = linear(c.y), b = linear(c.z);
    const glm::vec3 xyz{(0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f,
                        0.2126f * r + 0.7152f * g + 0.0722f * b,
                        (0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f};
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    return {116 * f(xyz.y) - 16, 500 * (f(xyz.x) - f(xyz.y)), 200 * (f(xyz.y) - f(xyz.z))};
}

float difference(const Color& a, const Color& b) {
    return glm::length(lab(a) - lab(b));
}

std::string hex(const Color& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(c.x * 255)),
                  int(std::lround(c.y * 255)), int(std::lround(c.z * 255)));
    return text;
}

class CrowdColours : public ::testing::Test {
protected:
    void SetUp() override {
        registerAllKinds();
        const SceneLoadResult loaded = loadScene(world, THRONG_SOURCE_DIR "/assets/scenes/main/main.json");
        ASSERT_TRUE(loaded) << loaded.error;
        const auto* match = world.findFirst<GameManagers>();
        ASSERT_NE(match, nullptr);
        // Entry 0 is never dealt; a match has at most nine leaders.
        ASSERT_GE(match->colors.size(), 9u);
        rivals.assign(match->colors.begin() + 1, match->colors.begin() + 9);
        const auto* catalogue = world.findFirst<charactersHolder>();
        ASSERT_NE(catalogue, nullptr);
        for (const characterInfo& c : catalogue->characters) {
            const Agent* leader = c.charAgent.get();
            ASSERT_NE(leader, nullptr);
            characters.push_back(leader->color);
            // A character's members wear the character's colour.
            const SceneObject* member = leader->npcPrefab.get();
            ASSERT_NE(member, nullptr);
            const Renderer* body = member->get<Renderer>();
            ASSERT_TRUE(body && body->hasColor("_RimColor")) << member->path();
            EXPECT_LT(difference(body->getColor("_RimColor"), leader->color), 1) << member->path();
        }
        const SceneObject* walker = world.find("@Walker");
        ASSERT_NE(walker, nullptr);
        ASSERT_TRUE(walker->get<Renderer>()->hasColor("_RimColor"));
        walkers = walker->get<Renderer>()->getColor("_RimColor");
    }

    World world;
    std::vector<Color> rivals;
    std::vector<Color> characters;
    Color walkers;
};

TEST_F(CrowdColours, NoRivalWearsAColourNearAnyCharactersOrAnotherRivals) {
    for (const Color& rival : rivals) {
        for (const Color& own : characters)
            EXPECT_GE(difference(rival, own), kApart)
                << "rival " << hex(rival) << " near character " << hex(own);
        for (const Color& other : rivals) {
            if (&other == &rival) continue;
            EXPECT_GE(difference(rival, other), kApart) << hex(rival) << " near " << hex(other);
        }
    }
}

TEST_F(CrowdColours, WalkersAreANeutralGreyNoCrowdComesNear) {
    const glm::vec3 w = lab(walkers);
    EXPECT_LE(std::hypot(w.y, w.z), kNeutralChroma) << hex(walkers) << " is not neutral";
    std::vector<Color> crowds = rivals;
    crowds.insert(crowds.end(), characters.begin(), characters.end());
    for (const Color& crowd : crowds)
        EXPECT_GE(difference(walkers, crowd), kApart) << "walkers " << hex(walkers) << " near " << hex(crowd);
}

} // namespace
} // namespace throng
