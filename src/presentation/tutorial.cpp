#include "presentation/tutorial.h"

#include "platform/core/codecs.h"
#include "platform/prefs/prefs.h"

namespace throng {

void tutorial::describe(KindBuilder<tutorial>& k) {
    k.field("prefName", &tutorial::prefName);
    k.field("timeofhide", &tutorial::timeofhide);
    k.operation("hide", &tutorial::hide);
}

void tutorial::onCreate() {
    if (prefName.empty()) {
        // Every unnamed hint would share one flag; show this one and remember nothing.
        log().error("tutorial " + object().path() +
                    ": prefName is empty, so the hint cannot remember that it was shown");
        return;
    }
    Prefs& prefs = preferencesOf(world());
    if (prefs.getInt(prefName, 0) != 0) {
        object().setActive(false);
        return;
    }
    // Counts as shown from now on, even if the game is closed while the hint is up.
    prefs.setInt(prefName, 1);
}

void tutorial::onStart() {
    if (object().activeInHierarchy() && timeofhide > 0) invoke("hide", timeofhide);
}

void tutorial::hide() {
    object().setActive(false);
}

} // namespace throng
