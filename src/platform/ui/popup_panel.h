#pragma once
// A screen panel that pops in when shown and shrinks and fades out when closed, after which its
// object is switched off. It can be shown for a while and then close itself. Every call works on
// a panel whose object has never been active yet: showing it switches the object on and nothing
// in the panel's creation takes that back. Times are game time, so slow motion slows them too.

#include "platform/core/world.h"

#include <cstdint>

namespace throng {

class PopupPanel : public Component {
public:
    static constexpr const char* kindName = "PopupPanel";
    float openDuration = 0.15f;  // s of the pop-in
    float closeDuration = 0.25f; // s of the closing animation
    float closedScale = 0.8f;    // scale the pop-in starts from and the closing ends at

    static void describe(KindBuilder<PopupPanel>& k);
    void onActivate() override;
    void onDeactivate() override;
    void tick() override;

    void show();
    // Shows, then closes itself after that many seconds.
    void showFor(float seconds);
    // Plays the closing animation, then switches the object off. Nothing happens if not shown.
    void close();
    void hideNow();
    // Shown and not closing.
    bool isShown() const { return state_ == State::Shown; }
    bool isClosing() const { return state_ == State::Closing; }

private:
    enum class State : std::uint8_t { Hidden, Shown, Closing };
    static constexpr std::int64_t kNever = INT64_MAX;

    void rememberLook();
    void applyLook(float scale, float alpha);
    float progress(float duration) const;

    State state_ = State::Hidden;
    std::int64_t animationStart_ = 0; // game-time ns
    std::int64_t closeAt_ = kNever;
    bool opening_ = false;
    bool lookKnown_ = false;
    glm::vec3 restScale_{1.0f};
};

} // namespace throng
