/*
 * Ties each kind of unlock condition to its stored counters and to the wording shown for it. The
 * two switches belong together: the lock panel fills in its texts only when both return a value,
 * so a new kind needs a case in each.
 */
#include "progression/character_info.h"

#include "platform/core/codecs.h"
#include "platform/prefs/prefs.h"

namespace throng {

std::optional<std::int32_t> unlockProgress(characterInfo::opentyp kind, World& world) {
    const Prefs& prefs = preferencesOf(world);
    switch (kind) {
    case characterInfo::opentyp::GAMES:
        return prefs.getInt("games", 0);
    case characterInfo::opentyp::TOMYGROUP:
        // People taken from other crowds count here as well: with 12 under "tome" and 5 under
        // "tomeanother" this kind stands at 17, and TOMEANOTHER at 5.
        return prefs.getInt("tome", 0) + prefs.getInt("tomeanother", 0);
    case characterInfo::opentyp::KILLS:
        return prefs.getInt("kills", 0);
    case characterInfo::opentyp::TOMEANOTHER:
        return prefs.getInt("tomeanother", 0);
    }
    // Reached only by a value outside the enumerators; isOpen then treats the character as locked.
    return std::nullopt;
}

// The views point at string literals, so they stay valid however long the caller keeps them.
std::optional<LockText> lockTextOf(characterInfo::opentyp kind) {
    switch (kind) {
    case characterInfo::opentyp::GAMES:
        return LockText{"Play <color=yellow>", "</color> games"};
    case characterInfo::opentyp::TOMYGROUP:
        return LockText{"Convert <color=yellow>", "</color>/ characters"};
    case characterInfo::opentyp::KILLS:
        return LockText{"Kill <color=yellow>", "</color> players"};
    case characterInfo::opentyp::TOMEANOTHER:
        return LockText{"Convert <color=yellow>", "</color> characters from an other player"};
    }
    return std::nullopt;
}

void characterInfo::describe(RecordBuilder<characterInfo>& r) {
    r.field("openType", &characterInfo::openType);
    r.field("charPrefab", &characterInfo::charPrefab);
    r.field("opened", &characterInfo::opened);
    r.field("countToCollect", &characterInfo::countToCollect);
    r.field("addCoinForAd", &characterInfo::addCoinForAd);
    r.field("imageOfChar", &characterInfo::imageOfChar);
    r.field("charAgent", &characterInfo::charAgent);
}

} // namespace throng
