#pragma once
// The sound switch: a press mutes every sound of the game and the next brings it back. Its label
// and colour say which it is now. The muting itself is the world's, so a key on the desktop and
// this switch always agree.

#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <string>

namespace throng {

class SoundSwitch : public Component {
public:
    static constexpr const char* kindName = "SoundSwitch";

    // Screen elements
    Ref<Text> label;
    Ref<Image> background;
    // Looks
    std::string onText = "\u266a";
    std::string offText = "off";
    Color onColor{0, 0, 0, 0.5f};
    Color offColor{0.75f, 0.22f, 0.17f, 0.85f};

    static void describe(KindBuilder<SoundSwitch>& k);

    void onStart() override { show(); }
    // The key may have switched the sound since the last frame.
    void tick() override {
        if (shown_ != world().app.muted) show();
    }
    void toggle() {
        world().app.muted = !world().app.muted;
        show();
    }

private:
    void show() {
        shown_ = world().app.muted;
        if (Text* t = label.get()) t->text = shown_ ? offText : onText;
        if (Image* i = background.get()) i->color = shown_ ? offColor : onColor;
    }
    bool shown_ = false;
};

} // namespace throng
