#pragma once
// The back key (Escape, a phone's back button) closes what is open, topmost first: each step
// names a panel and the calls that close it. With nothing open it does nothing here; the match
// manager quits from the main screen.

#include "platform/core/world.h"

#include <vector>

namespace throng {

struct BackStep {
    Ref<SceneObject> panel;               // open while active
    std::vector<OperationBinding> onBack; // what closes it

    static void describe(RecordBuilder<BackStep>& r);
};

class BackKey : public Component {
public:
    static constexpr const char* kindName = "BackKey";

    std::vector<BackStep> steps; // bottom to top: the last open one closes first

    static void describe(KindBuilder<BackKey>& k);

    void tick() override;

    // An open panel the back key would close; the match manager does not quit while there is one.
    bool somethingOpen() const;
};

} // namespace throng
