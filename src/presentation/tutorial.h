#pragma once
// A one-shot hint panel: shown the first time its object is switched on, never again after
// that (the preferences remember it under `prefName`), and optionally hidden after a delay.

#include "platform/core/world.h"

#include <string>

namespace throng {

class tutorial : public Component {
public:
    static constexpr const char* kindName = "tutorial";

    // Tuning
    std::string prefName;  // preferences key of this hint's shown flag (0 or absent: not shown yet)
    float timeofhide = -1; // s until the hint hides itself; 0 or less: it stays until hide()

    static void describe(KindBuilder<tutorial>& k);
    void onCreate() override;
    void onStart() override;

    // Hides the hint; scenes bind close buttons to it.
    void hide();
};

} // namespace throng
