/*
 * Closes open panels one at a time in answer to the back key. Both methods treat a step as open
 * when its panel exists and is active in the hierarchy, so they must keep the same test to agree.
 */
#include "presentation/back_key.h"

#include "platform/core/codecs.h"
#include "platform/ui/widgets.h"

namespace throng {

bool BackKey::somethingOpen() const {
    for (const BackStep& step : steps)
        if (const SceneObject* panel = step.panel.get(); panel && panel->activeInHierarchy()) return true;
    return false;
}

void BackKey::tick() {
    if (!input().backPressed()) return;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const SceneObject* panel = step->panel.get();
        if (!panel || !panel->activeInHierarchy()) continue;
        callBindings(step->onBack, nullptr);
        // One press closes one panel; going on would run the steps beneath it too.
        return;
    }
}

void BackStep::describe(RecordBuilder<BackStep>& r) {
    r.field("panel", &BackStep::panel);
    r.field("onBack", &BackStep::onBack);
}

void BackKey::describe(KindBuilder<BackKey>& k) {
    k.field("steps", &BackKey::steps);
}

} // namespace throng
