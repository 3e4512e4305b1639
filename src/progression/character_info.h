#pragma once
// One playable character of the catalogue: its preview model, its leader template and the
// statistic whose threshold unlocks it.

#include "crowd/agent.h"
#include "platform/core/world.h"

#include <optional>
#include <span>
#include <string_view>

namespace throng {

struct characterInfo {
    // Which statistic unlocks the character.
    enum class opentyp : std::int32_t {
        GAMES = 0,
        TOMYGROUP = 1, // walkers recruited plus people taken from other crowds
        KILLS = 2,
        TOMEANOTHER = 3, // people taken from other crowds
    };
    friend std::span<const char* const> enumNames(opentyp) {
        static constexpr const char* names[] = {"GAMES", "TOMYGROUP", "KILLS", "TOMEANOTHER"};
        return names;
    }

    opentyp openType = opentyp::GAMES;
    Ref<SceneObject> charPrefab; // preview model on the selection screen
    bool opened = false;         // unlock state as of the last refresh
    int countToCollect = 0;      // threshold the statistic must reach
    int addCoinForAd = 5;        // added to the statistic per rewarded video
    Sprite imageOfChar;          // avatar on the row and in the unlock pop-up
    Ref<Agent> charAgent;        // leader template played with this character

    static void describe(RecordBuilder<characterInfo>& r);
};

// How far the player has come towards unlocking characters of a kind, from the stored
// statistics; none for a kind the game does not know.
std::optional<std::int32_t> unlockProgress(characterInfo::opentyp kind, World& world);

// The lock description around the threshold: prefix, threshold, suffix.
struct LockText {
    std::string_view prefix;
    std::string_view suffix;
};
std::optional<LockText> lockTextOf(characterInfo::opentyp kind);

} // namespace throng
