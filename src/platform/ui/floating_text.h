#pragma once
// Texts that appear over a scene object ("+1" over a new crowd member), rise on the screen, fade
// and go away by themselves. One FloatingText sits in a screen tree and makes them; each text it
// makes is a child object carrying a FloatingTextItem, and a copy of the maker's Outline if it
// has one.

#include "platform/core/world.h"

#include <string>

namespace throng {

class FloatingText : public Component {
public:
    static constexpr const char* kindName = "FloatingText";
    // What every text made here does
    float lifetime = 1.0f; // s of game time on screen
    float riseSpeed = 120; // px per s upwards
    float fadeTime = 0.5f; // s at the end of the lifetime over which it fades out
    // Defaults for show() without them
    int fontSize = 40; // px
    Color color{1.0f};
    float verticalOffset = 0; // world units above the anchor

    static void describe(KindBuilder<FloatingText>& k);

    // A text over `anchor`, `verticalOffset` world units above its position; returns its object.
    SceneObject* show(SceneObject& anchor, std::string text, int size, Color textColor, float offsetUp);
    SceneObject* show(SceneObject& anchor, std::string text);
};

class FloatingTextItem : public Component {
public:
    static constexpr const char* kindName = "FloatingTextItem";
    Ref<SceneObject> anchor;
    glm::vec3 anchorPosition{0.0f}; // last known; kept when the anchor goes away
    float verticalOffset = 0;
    float lifetime = 1;
    float riseSpeed = 120;
    float fadeTime = 0.5f;
    float age = 0; // s of game time

    static void describe(KindBuilder<FloatingTextItem>& k);
    void tick() override;
    // Puts the text over its anchor as the main camera sees it now.
    void place();
};

} // namespace throng
