#pragma once
// Spins its object about its own vertical axis.

#include "platform/core/world.h"

namespace throng {

class AutoRotate : public Component {
public:
    static constexpr const char* kindName = "AutoRotate";

    // Tuning
    float speed = 1; // degrees per second of game time

    static void describe(KindBuilder<AutoRotate>& k);
    void tick() override;
};

} // namespace throng
