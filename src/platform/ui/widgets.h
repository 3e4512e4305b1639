#pragma once
// The screen elements the game fills in: texts, images, buttons, text fields and outlines. They
// only hold what the front end draws; clicks and edits arrive through ScreenInput.

#include "platform/core/world.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace throng {

enum class TextAlignment : std::uint8_t {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
std::span<const char* const> enumNames(TextAlignment);

struct Text : Component {
    static constexpr const char* kindName = "Text";
    std::string text;
    Color color{0.2f, 0.2f, 0.2f, 1.0f};
    int fontSize = 14; // px
    TextAlignment alignment = TextAlignment::UpperLeft;
    bool richText = true;       // colour tags inside `text` are read, not shown
    bool blocksPointer = false; // labels let presses through to what is under them
    // Drawn at full strength whatever alpha `color` has (crowd colours carry 0.7, which would
    // let the panel under the text show through its letters); fades of the element still apply.
    bool opaque = false;

    static void describe(KindBuilder<Text>& k);
};

enum class FillMethod : std::uint8_t {
    None,       // the whole sprite, fillAmount ignored
    Horizontal, // from the left edge
    Vertical,   // from the bottom edge
    Radial,     // clockwise from the top
};
std::span<const char* const> enumNames(FillMethod);

struct Image : Component {
    static constexpr const char* kindName = "Image";
    Sprite sprite; // none draws a plain rect in `color`
    Color color{1.0f};
    float fillAmount = 1; // 0..1 of the sprite shown when a fill method is set
    FillMethod fillMethod = FillMethod::None;
    bool preserveAspect = false;
    bool blocksPointer = true; // panels keep presses from reaching what is under them

    static void describe(KindBuilder<Image>& k);
    void onCreate() override;
};

// A picture that is not a sprite of the interface atlas (an avatar, a render), drawn stretched.
struct RawImage : Component {
    static constexpr const char* kindName = "RawImage";
    Sprite texture;
    Color color{1.0f};
    bool blocksPointer = true;

    static void describe(KindBuilder<RawImage>& k);
};

// Runs scene-bound operations in order; `text` is the argument of those that take the edited text.
void callBindings(const std::vector<OperationBinding>& bindings, const std::string* text);

class Button : public Component {
public:
    static constexpr const char* kindName = "Button";
    bool interactable = true;
    std::vector<OperationBinding> onClick;             // from the scene
    std::vector<std::function<void()>> clickListeners; // added by code at run time

    static void describe(KindBuilder<Button>& k);
    void onCreate() override;

    void addListener(std::function<void()> listener) { clickListeners.push_back(std::move(listener)); }
    void clearListeners() { clickListeners.clear(); }
    // Runs the bound operations, then the listeners; what a completed press does.
    void click();
};

// A one-line text field. The shown text goes to `textView` and the placeholder shows while the
// field is empty, so the front end draws both as ordinary texts.
class TextInput : public Component {
public:
    static constexpr const char* kindName = "TextInput";
    std::string text;
    int characterLimit = 0; // characters (not bytes); 0 = no limit
    Ref<Text> textView;
    Ref<SceneObject> placeholder;
    bool interactable = true;
    std::vector<OperationBinding> onValueChanged; // called with the new text
    std::vector<OperationBinding> onEndEdit;      // called with the final text
    std::vector<std::function<void(const std::string&)>> valueChangedListeners;
    std::vector<std::function<void(const std::string&)>> endEditListeners;

    static void describe(KindBuilder<TextInput>& k);
    void onCreate() override;
    void lateTick() override { refreshViews(); }
    void onDeactivate() override;

    bool isFocused() const;
    void focus();
    // Sets the text as the scene or code would, within the limit, firing nothing.
    void setText(std::string value);

    // Edits as typing does; each fires the change when the text changed.
    void type(std::string_view utf8);
    void backspace();
    // The end of an edit (Return, or focus moving away).
    void submit();

private:
    void changed();
    void refreshViews();
};

// A coloured outline around the element's graphic; switched on and off with the component.
struct Outline : Component {
    static constexpr const char* kindName = "Outline";
    Color effectColor{0.0f, 0.0f, 0.0f, 0.5f};
    glm::vec2 effectDistance{1.0f, -1.0f}; // px
    // Black or white instead of effectColor's own colour (its alpha stays), whichever stands out
    // more against the colour of what it outlines: a text the game tints with a crowd's colour
    // stays readable whatever that colour is.
    bool contrasting = false;

    static void describe(KindBuilder<Outline>& k);
};

// Number of characters (code points) in UTF-8 text.
std::size_t utf8Length(std::string_view text);

// Whether a Button or TextInput on the object takes presses now.
bool takesPointer(const SceneObject& object);

} // namespace throng
