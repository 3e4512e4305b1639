/*
 * Gathers the registration functions of the platform and the game's areas into one call, which has
 * to run before a scene that uses those kinds is loaded.
 */
#include "game/kinds.h"

#include "ads/ads_kinds.h"
#include "crowd/crowd_kinds.h"
#include "match/match_kinds.h"
#include "online/online_kinds.h"
#include "platform/platform_kinds.h"
#include "presentation/match_view_kinds.h"
#include "presentation/presentation_kinds.h"
#include "progression/progression_kinds.h"

namespace throng {

void registerAllKinds() {
    registerPlatformKinds();
    registerMatchKinds();
    registerCrowdKinds();
    registerMatchViewKinds();
    registerPresentationKinds();
    registerProgressionKinds();
    registerAdsKinds();
    registerOnlineKinds();
}

} // namespace throng
