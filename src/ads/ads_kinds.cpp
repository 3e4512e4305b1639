/*
 * Makes AdmobController known to the platform by registering its kind.
 */
#include "ads/ads_kinds.h"

#include "ads/admob_controller.h"
#include "platform/core/kind.h"

namespace throng {

void registerAdsKinds() {
    registerKinds<AdmobController>();
}

} // namespace throng
